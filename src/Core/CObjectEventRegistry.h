#pragma once
// The event registry of one object tree: made together with the tree's root and owned by it (the
// root's destructor frees it); every object of the tree points to it. The shared tree has none.
//
// It hands out the tree's object ids: a counter that starts at 0, taken under a short spin lock so
// that any thread may attach objects. The root takes id 0 and every object attached later the next
// one; ids are never reused within a tree, so an id tells a live object from a later one that took
// over its full name. It also carries the registry's own number (getId), by which code outside the
// tree addresses it.
//
// Extension point: the listener records, per-sender call queues and the number assigned from the
// process-wide registry map belong to the events layer, which adds them to this class.

#include "Core/CMemPool.h"
#include "Platform/SpinLock.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CObjectEventRegistry {
public:
    CObjectEventRegistry() = default;
    CObjectEventRegistry(const CObjectEventRegistry&) = delete;
    CObjectEventRegistry& operator=(const CObjectEventRegistry&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // The registry's number (0 until one is assigned). Any thread.
    std::int32_t getId() const noexcept { return m_id; }

    // The next object id of the tree. Any thread.
    std::int32_t takeObjectId() noexcept
    {
        platform::SpinLockGuard guard(m_idLock);
        return m_objectIdCounter++;
    }

private:
    std::int32_t m_id = 0;
    platform::SpinLock m_idLock;          // guards the counter
    std::int32_t m_objectIdCounter = 0;   // next object id
};

} // namespace kep
