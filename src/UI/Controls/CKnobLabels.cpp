/*
 * Keeps one caption child per text of the scale list and places the captions on an arc by setting
 * their outer borders. Building and placing both happen in layoutLabels, and m_isRebuildNeeded
 * tells them apart. onScaleValuesChange sets the flag, so list changes create, release and retitle
 * captions, while an area update normally only measures and places those that exist. The settings
 * read by init have to be there before the first layout, which initChilds triggers once the scale
 * link is made.
 */
#include "UI/Controls/CKnobLabels.h"

#include "Core/CError.h"
#include "Core/CObjectClassInfo.h"
#include "Other/GfxRound.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CCaption.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCKnobLabelsSourcePath = "UI/Controls/CKnobLabels";
constexpr double kLabelsPi = 3.14159265358979323846;

} // namespace

CKnobLabels::~CKnobLabels()
{
    m_scale.reset();
}

void CKnobLabels::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addEvent<&CKnobLabels::onScaleValuesChange>("scale-values-change");
}

CError* CKnobLabels::init()
{
    if (CError* err = CPicture::init()) {
        return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
    }
    if (const CView* knob = getParentView()) {
        m_centerFractionX = knob->getAttrDouble("center-x");
        m_centerFractionY = knob->getAttrDouble("center-y");
    }
    m_labelRadius = getAttrDouble("label-radius");
    m_isUseSmallCircles = getAttrBool("use-small-circles");
    return nullptr;
}

CError* CKnobLabels::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
    }
    m_scale.init(this, CString(".scale"));
    m_scale.setLogMissing(true);
    m_scale.listen(CString("values-changed"), CString("scale-values-change"));
    // Called directly, so the first captions do not depend on the list announcing a change.
    if (CError* err = onScaleValuesChange()) {
        return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnobLabels::onScaleValuesChange()
{
    m_isRebuildNeeded = true;
    if (CError* err = layoutLabels()) {
        return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnobLabels::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CPicture::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
    }
    if (CError* err = layoutLabels()) {
        return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CKnobLabels::draw(CSector* sector)
{
    if (!m_isUseSmallCircles) {
        CPicture::draw(sector);
    }
}

CError* CKnobLabels::layoutLabels()
{
    CValueList* scale = m_scale.resolve();
    const CView* knob = getParentView();
    // Returning before the flag is looked at keeps a requested rebuild pending until a later call
    // finds both the list and the knob.
    if (scale == nullptr || knob == nullptr) {
        return nullptr;
    }
    const std::int32_t n = scale->count();
    if (m_isRebuildNeeded) {
        // Cleared before the work, so a rebuild that fails halfway is not retried by the next area
        // update, only by the next change of the values.
        m_isRebuildNeeded = false;
        // Surplus entries go from the end, so the remaining indices still match their values. A
        // null entry is a position without a caption and has nothing to release.
        while (m_labels.count() > n) {
            if (CCaption* surplus = m_labels[m_labels.count() - 1]) {
                surplus->releaseBridged();
            }
            m_labels.setCount(m_labels.count() - 1);
        }
        while (m_labels.count() < n) {
            const std::int32_t i = m_labels.count();
            CCaption* label = nullptr;
            // Skipped positions still add a null entry below, which keeps index and value in step:
            // with small circles and 7 values, captions exist at 0, 3 and 6.
            if (!m_isUseSmallCircles || i % 3 == 0) {
                if (CError* err = createChild(label, getAttrString("label-tag"), CString("label"), true)) {
                    // A caption that failed in its phases stays a child; keep it with its position.
                    if (label != nullptr) {
                        m_labels.add(label);
                    }
                    return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
                }
            }
            m_labels.add(label);
        }
        for (std::int32_t i = 0; i < m_labels.count(); ++i) {
            if (m_labels[i] != nullptr) {
                if (CError* err = m_labels[i]->setAttribute(CString("title"), *scale->getValues()[i], true)) {
                    return makeError(err, kCKnobLabelsSourcePath, __LINE__, getFullName());
                }
            }
        }
    }

    const std::int32_t positions = m_labels.count();
    if (positions == 0) {
        return nullptr;
    }
    const CRectD& parent = knob->getTotalRect();
    const CRectD& own = getTotalRect();
    // The centre is a fraction of the knob, but borders count from this view's own corner, hence
    // the difference of the two origins. With the knob at x 100, 80 wide, fraction 0.5 and this
    // view at x 90, cx is 40 + 100 - 90 = 50.
    const double cx = static_cast<double>(snapToPixel(parent.width * m_centerFractionX + parent.x - own.x));
    const double cy = static_cast<double>(snapToPixel(parent.height * m_centerFractionY + parent.y - own.y));
    const double radius = m_labelRadius * windowScale();
    for (std::int32_t i = 0; i < positions; ++i) {
        CCaption* label = m_labels[i];
        // A skipped position still counts in the spacing, so the other captions keep their angles.
        if (label == nullptr || label->getArea() == nullptr) {
            continue;
        }
        // One position (also one left by a failed rebuild) goes straight above the centre.
        const double f = n == 1 || positions == 1 ? 0.5 : static_cast<double>(i) / (positions - 1);
        // f from 0 to 1 covers 0.15 to 0.85 of a turn, less a quarter turn: -36 to 216 degrees.
        // The offsets are subtracted from the centre below, so f = 0 lies at the lower left, 0.5
        // (90 degrees) straight above and 1 at the lower right.
        const double theta = (f * 0.7 + 0.15) * 2.0 * kLabelsPi - kLabelsPi / 2.0;
        double w = 0.0;
        double h = 0.0;
        label->measureText(w, h, true);
        // Half the text size is part of the offset because the borders place the caption's top
        // left corner. At the top of the arc a text 20 wide gets lx = 10 and so starts 10 left of
        // the centre.
        const double lx = static_cast<double>(snapToPixel(std::cos(theta) * radius + w * 0.5));
        const double ly = static_cast<double>(snapToPixel(std::sin(theta) * radius + h * 0.5));
        label->getArea()->setOuterBorderLeft(cx - lx);
        label->getArea()->setOuterBorderTop(cy - ly);
    }
    return nullptr;
}

} // namespace kep
