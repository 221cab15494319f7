/*
 * Connects a caption's attributes to the glyph run that measures, places and draws its text.
 * Attribute handlers store a value in the run, measure again if the text's size can change, and
 * then invalidate the view. handleViewAreaUpdate passes in the rectangle and the window scale, and
 * a new scale queues another measurement through the expression network. Drawing goes through
 * prepareDraw, which lays the glyphs out, and then draw.
 */
#include "UI/Controls/CCaption.h"

#include "Core/CError.h"
#include "UI/CExprNetwork.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Resources/CFontObject.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCCaptionSourcePath = "UI/Controls/CCaption";

// The comparison is exact: any other text, an empty one included, counts as a fixed size.
bool isCompact(const CString& size)
{
    return size == "compact";
}

} // namespace

// The index -1 means that no colour slot is assigned yet; initChilds assigns them. For the
// alignments -1 is left and top, the same value the attribute handlers fall back to.
CCaption::CCaption()
{
    m_run.textColourIndex = -1;
    m_run.shadowColourIndex = -1;
    m_run.alignH = -1;
    m_run.alignV = -1;
    m_run.scale = 0.0;
}

void CCaption::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CCaption::attrFontName>("font-name");
    info.addAttr<&CCaption::attrTextAlignment>("text-alignment");
    info.addAttr<&CCaption::attrTextAlignmentV>("text-alignment-v");
    info.addAttr<&CCaption::attrTextColor>("text-color");
    info.addAttr<&CCaption::attrTitle>("title");
}

CError* CCaption::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
    }
    m_run.owner = this;
    m_run.rightSideGap = getAttrDouble("right-side-gap");
    return nullptr;
}

CError* CCaption::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
    }
    const CString& width = getAttrString("width");
    // A fixed size is copied as text: a "width" of "120" also becomes the "compact-width". A
    // "compact" one is skipped here, because updateCompactSize works it out from the measured
    // text.
    if (!isCompact(width)) {
        if (CError* err = setAttribute(CString("compact-width"), width, true)) {
            return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
        }
    }
    const CString& height = getAttrString("height");
    if (!isCompact(height)) {
        if (CError* err = setAttribute(CString("compact-height"), height, true)) {
            return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
        }
    }
    setColorSlot(0, getAttrString("text-color"));
    m_run.textColourIndex = 0;
    const CString& shadow = getAttrString("shadow-color");
    // Without a shadow colour the index stays at -1 and slot 1 is left alone.
    if (!shadow.isEmpty()) {
        setColorSlot(1, shadow);
        m_run.shadowColourIndex = 1;
    }
    return nullptr;
}

void CCaption::setColorSlot(std::int32_t i, const CString& name)
{
    if (CViewColorSet* set = getColorSet()) {
        set->setColorSlotName(i, name);
    }
}

// Any missing link, be it the root view, its area or the scale, gives 0. updateCompactSize takes
// that as "no size can be computed yet".
double CCaption::rootWindowScale() const
{
    const CView* root = getRootView();
    const CViewArea* area = root != nullptr ? root->getArea() : nullptr;
    return area != nullptr && area->scale() != nullptr ? area->scale()->windowScale : 0.0;
}

CError* CCaption::attrFontName(const CAttrValue& value)
{
    const CString name = value.getString();
    if (name.isEmpty()) {
        return makeError(nullptr, kCCaptionSourcePath, __LINE__, getFullName(),
                         "@kepstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    }
    const CFontObject* font = CObject::castObject<CFontObject>(findObject(name));
    if (font == nullptr) {
        return makeError(nullptr, kCCaptionSourcePath, __LINE__, getFullName(),
                         "@kepstr_CCaption_attrFontName_NoFont Font '%1' not found.", name);
    }
    // Both checks above return before the run is touched, so after a bad name the caption keeps
    // the font it had.
    if (font == m_run.font) {
        return nullptr;
    }
    m_run.font = font;
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
    }
    invalidate();
    return nullptr;
}

CError* CCaption::attrTextAlignment(const CAttrValue& value)
{
    const CString text = value.getString();
    // The test is case-sensitive, so "Right" gives -1, which is left. Alignment moves the text
    // without changing its size, so a redraw is enough and nothing is measured.
    const std::int32_t align = text == "right" ? 1 : (text == "center" ? 0 : -1);
    if (align != m_run.alignH) {
        m_run.alignH = align;
        invalidate();
    }
    return nullptr;
}

CError* CCaption::attrTextAlignmentV(const CAttrValue& value)
{
    const CString text = value.getString();
    const std::int32_t align = text == "bottom" ? 1 : (text == "center" ? 0 : -1);
    if (align != m_run.alignV) {
        m_run.alignV = align;
        invalidate();
    }
    return nullptr;
}

CError* CCaption::attrTextColor(const CAttrValue& value)
{
    setColorSlot(0, value.getString());
    invalidate();
    return nullptr;
}

CError* CCaption::attrTitle(const CAttrValue& value)
{
    const CString text = value.getString();
    if (text == m_run.text) {
        return nullptr;
    }
    // The order matters: the text is stored before it is measured, and the event goes out last, so
    // a listener finds the new title and compact size in place. If measuring fails, the new text
    // stays but no event is sent.
    m_run.text = text;
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
    }
    invalidate();
    if (CError* err = sendEvent(CString("title-changed"), false)) {
        return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CCaption::updateCompactSize()
{
    m_run.measure(m_run.measuredWidth, m_run.measuredHeight, false);
    // Before the window has a scale there is no size in points to report (and dividing would
    // write NaN or infinity into the layout).
    const double scale = rootWindowScale();
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (!(scale > 0.0)) {
        return nullptr;
    }
    // The measured size is in pixels and the attributes are in points, hence the division. At
    // scale 2 a text of 101 by 12.4 pixels gives a width of 50.5 and, with the height first
    // rounded up to 13, a height of 6.5.
    if (isCompact(getAttrString("width"))) {
        if (CError* err = setAttrDouble(CString("compact-width"), m_run.measuredWidth / scale, true)) {
            return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
        }
    }
    if (isCompact(getAttrString("height"))) {
        if (CError* err = setAttrDouble(CString("compact-height"), std::ceil(m_run.measuredHeight) / scale, true)) {
            return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CCaption::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCCaptionSourcePath, __LINE__, getFullName());
    }
    CViewArea* area = getArea();
    if (area == nullptr) {
        return nullptr;
    }
    // The run gets the full rectangle and not the clipped one, so the text keeps its place when
    // part of the view is covered.
    m_run.originX = total.x;
    m_run.originY = total.y;
    m_run.availWidth = total.width;
    m_run.availHeight = total.height;
    m_run.rightInset = area->cellValue(CViewArea::innerBorderRight);
    const double scale = rootWindowScale();
    // The compact sizes depend on the scale, so a new one needs a new measurement. It is queued
    // and not done here, and the scale is stored first so that later updates at the same scale
    // queue nothing more.
    if (scale != m_run.scale) {
        m_run.scale = scale;
        if (CExprNetwork* network = area->network()) {
            network->queueCompactSizeUpdate(area);
        }
    }
    return nullptr;
}

bool CCaption::prepareDraw()
{
    return m_run.layout();
}

void CCaption::draw(CSector* sector)
{
    m_run.draw(sector);
}

void CCaption::measureText(double& width, double& height, bool precise)
{
    m_run.measure(width, height, precise);
}

} // namespace kep
