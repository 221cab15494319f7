/*
 * Flips the frame's "placement" attribute on each pointer entry, once the base class has handled
 * the entry.
 */
#include "UI/Controls/CStatusLineController.h"

#include "Core/CError.h"

namespace kep {

namespace {

constexpr const char* kCStatusLineControllerSourcePath = "UI/Controls/CStatusLineController";

} // namespace

CError* CStatusLineController::onMouseEnter()
{
    // The base handling may destroy this frame, so the mark is checked before any member,
    // getFullName included, is used again.
    CAliveMark mark(*this);
    if (CError* err = CFrame::onMouseEnter()) {
        return mark.alive() ? makeError(err, kCStatusLineControllerSourcePath, __LINE__, getFullName()) : err;
    }
    if (!mark.alive()) {
        return nullptr;
    }
    static const CString placement("placement");
    const bool atBottom = getAttrString(placement) == "bottom";
    if (CError* err = setAttribute(placement, CString(atBottom ? "top" : "bottom"), true)) {
        return makeError(err, kCStatusLineControllerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
