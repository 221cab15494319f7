/*
 * Drops the cached item states before announcing the change, so listeners that read states during
 * the event get fresh ones.
 */
#include "UI/CDynListObject.h"

namespace kep {

namespace {
constexpr const char* kCDynListObjectSourcePath = "UI/CDynListObject";
} // namespace

CError* CDynListObject::notifyListUpdated()
{
    clearItemStates();
    if (CError* err = sendEvent(CString("dynamic-list-updated"), false)) {
        return makeError(err, kCDynListObjectSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
