/*
 * Turns a scale picked from a list, or the scale already held in an attribute, into a stored
 * setting and a re-scaling of the open windows. Both ways meet in applyScale, which checks the
 * links and the number, then places the write of the shared attribute between two passes over the
 * windows. The drop-down button is kept in step separately: updateButton runs when a scale
 * attribute changes, and applyScale itself does not touch the button. The links made in initChilds
 * must exist before either can do anything.
 */
#include "UI/Controls/CSelectorScale.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CSharedAttribute.h"
#include "Core/RoundHalfAway.h"
#include "UI/CDynList.h"
#include "UI/CValueList.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"
#include "UI/UIScale.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCSelectorScaleSourcePath = "UI/Controls/CSelectorScale";

// Rounded half away from zero; kept to a range where the whole number is exact (0 beyond it).
std::int64_t roundAway(double x) noexcept
{
    return std::fabs(x) > 1e15 ? 0 : roundToInt64(x);
}

} // namespace

CSelectorScale::~CSelectorScale()
{
    m_sharedAttribute2.reset();
    m_sharedAttribute.reset();
    m_dropdownButton.reset();
}

void CSelectorScale::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CSelectorScale::attrScale>("scale");
    info.addAttr<&CSelectorScale::attrScale2>("scale2");
    info.addAttr<&CSelectorScale::attrScaleUsesr>("scale-usesr");
    info.addEvent<&CSelectorScale::onSelectScale>("select-scale");
}

CError* CSelectorScale::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    m_isSecondPair = false;
    return nullptr;
}

CError* CSelectorScale::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    // The links come before updateButton, which resolves the first of them and would otherwise
    // find no button to fill.
    m_dropdownButton.init(this, emptyString, emptyString, nullptr, CString("dropdown-button-path"));
    m_sharedAttribute.init(this, emptyString, emptyString, nullptr, CString("shared-attribute"));
    m_sharedAttribute2.init(this, emptyString, emptyString, nullptr, CString("shared-attribute2"));
    if (CError* err = updateButton()) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::attrScale(const CAttrValue&)
{
    if (CError* err = updateButton()) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::attrScale2(const CAttrValue&)
{
    if (CError* err = updateButton()) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::attrScaleUsesr(const CAttrValue&)
{
    m_isSecondPair = false;
    if (CError* err = updateButton()) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    // Takes the same path as a choice from the list, so the scale is written back in its
    // four-decimal form and the windows go through both passes again.
    if (CError* err = applyScale(currentScale())) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& args)
{
    CStringList parts;
    // An item such as "125%;1.25" gives the parts "125%" and "1.25", and only the second is used.
    // Text with another number of parts, or with a second part that is no number, is dropped
    // without an error.
    args.getString("text").split(parts, U';', false, true);
    if (parts.count() != 2) {
        return nullptr;
    }
    bool ok = false;
    const double scale = parseDouble(*parts[1], &ok);
    if (!ok) {
        return nullptr;
    }
    if (CError* err = applyScale(scale)) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

double CSelectorScale::currentScale() const
{
    return getAttrDouble(m_isSecondPair ? "scale2" : "scale");
}

CError* CSelectorScale::updateButton()
{
    CButton* button = m_dropdownButton.resolve();
    if (button == nullptr) {
        return nullptr;
    }
    // A scale of 1.25 becomes "125%". The list search below compares this exact text, so the shown
    // part of an item must be written the same way, percent sign included.
    CString percent = CString::initInt64(roundAway(currentScale() * 100.0));
    percent.appendText("%");
    if (CError* err = button->setAttribute(CString("title"), percent, true)) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    auto* titles = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (titles == nullptr) {
        return nullptr;
    }
    const CString separator(";");
    const CStringList& items = titles->getValues();
    for (std::int32_t i = 0; i < items.count(); ++i) {
        const CString& item = *items[i];
        // Cuts at the last separator: "125%;1.25" has it at 4, which leaves "125%". The test for a
        // negative cut has to come first, since an item without a separator has no such part.
        const int cut = item.findLast(separator);
        if (cut < 0 || !(CString::initSubstring(item, 0, cut) == percent)) {
            continue;
        }
        // The first matching item wins. When none matches, as with a scale that is not in the
        // list, "selected-item" keeps its earlier value and only the title shows the new scale.
        if (CError* err = button->setAttrInt(CString("selected-item"), i, true)) {
            return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
        }
        break;
    }
    return nullptr;
}

CError* CSelectorScale::updateWindows(std::int32_t mode)
{
    auto* shared = dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
    if (shared == nullptr) {
        return nullptr;
    }
    // A copy: a window's handling may change the registry.
    CStringList paths;
    for (std::int32_t i = 0; i < shared->getWindowList().count(); ++i) {
        paths.add(*shared->getWindowList()[i]);
    }
    for (std::int32_t i = 0; i < paths.count(); ++i) {
        auto* renderer = dynamic_cast<CWindowRenderer*>(findObject(*paths[i]));
        // A window whose close ran has given up its native view.
        if (renderer == nullptr || renderer->getContentView() == 0) {
            continue;
        }
        // Built anew for each window, so nothing a handler puts into the map reaches the next one.
        // The first failing window ends the pass and those after it are not told.
        CAttrMap args;
        args.setInt("mode", mode);
        if (CError* err = renderer->runEvent(CString("update-window-scale"), args)) {
            return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CSelectorScale::applyScale(double scale)
{
    CSharedAttribute* first = m_sharedAttribute.resolve();
    CSharedAttribute* second = m_sharedAttribute2.resolve();
    if (first == nullptr || second == nullptr) {
        return nullptr;
    }
    // A scale the windows would refuse (or shrink to nothing with) is never stored.
    if (!isUsableUIScale(scale)) {
        return nullptr;
    }
    const double visual = getRoot()->getAttrDouble("VisualScale");
    // A "VisualScale" that is zero or not finite counts as not imposed. When one is imposed, both
    // window passes are skipped but the chosen scale is still stored below.
    const bool imposed = std::isfinite(visual) && visual != 0.0;
    if (!imposed) {
        // Has to run before the new value is stored, while the windows still stand at the old
        // scale; the pass with mode 2 follows the write. A failure here returns with the setting
        // unchanged.
        if (CError* err = updateWindows(1)) {
            return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
        }
    }
    CSharedAttribute* current = m_isSecondPair ? second : first;
    // The scale is handed over as a count of ten-thousandths: 1.25 gives 12500 and is stored as
    // "1.2500", and 1.33333 gives 13333, stored as "1.3333".
    if (CError* err = current->setValue(CString::initFixed(roundAway(scale * 10000.0), 4))) {
        return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
    }
    if (!imposed) {
        if (CError* err = updateWindows(2)) {
            return makeError(err, kCSelectorScaleSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

} // namespace kep
