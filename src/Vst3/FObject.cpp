/*
 * Counts references atomically, starting from the creator's one, and deletes the object when the
 * last is released.
 */
#include "Vst3/FObject.h"

namespace Steinberg {

tresult FObject::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<FUnknown*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 FObject::addRef()
{
    return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 FObject::release()
{
    const uint32 count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete this;
    }
    // Returns the local copy, since refCount_ no longer exists after the delete.
    return count;
}

} // namespace Steinberg
