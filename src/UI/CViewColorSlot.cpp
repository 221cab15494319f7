/*
 * Turns the attributes of a child object into one image slot name in its parent view's colour set,
 * once, at init. The set resolves that name to a colour later, when it next updates.
 */
#include "UI/CViewColorSlot.h"

#include "UI/CView.h"
#include "UI/CViewColorSet.h"

namespace kep {

namespace {

constexpr const char* kCViewColorSlotSourcePath = "UI/CViewColorSlot";

} // namespace

CError* CViewColorSlot::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCViewColorSlotSourcePath, __LINE__, getFullName());
    }
    m_view = dynamic_cast<CView*>(getParent());
    if (m_view == nullptr) {
        return makeError(nullptr, kCViewColorSlotSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewColorSlot_init_InvalidParent Parent object is not a view.");
    }
    const std::int32_t index = getAttrInt("slot-index");
    if (index < 0) {
        return makeError(nullptr, kCViewColorSlotSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewColorSlot_init_NegativeIndex Invalid slot index %1.",
                         CString::initInt(index));
    }
    // The leading "/" is the mark fullName looks for: "accent" becomes "/accent" and is then
    // looked up without the base name.
    CString name(getAttrBool("is-color-abs-path") ? "/" : "");
    name.append(getAttrString("color"));
    // A view without a colour set is no error; the name is simply not recorded.
    if (CViewColorSet* set = m_view->getColorSet()) {
        set->setImageSlotName(index, name);
    }
    return nullptr;
}

} // namespace kep
