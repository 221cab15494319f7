#pragma once
// CAudioCCTable ("audio:cctable"): maps MIDI continuous-controller numbers 0 to 127 to objects of
// the instance that implement CAudioParam. One per instance, the object "plugin.cctable"; it fills
// itself once, when its children are initialised, from the item "ccmap" of the local application
// data store. A later change of that item has no effect on a living instance.
//
// "ccmap" is an "adat" block holding, little-endian: int32 count (0 or less: none), then count
// times int32 controller number and the object path (stream string), resolved from the table
// object. A later entry for the same controller replaces an earlier one; a path that finds no
// CAudioParam empties the slot; a controller number outside 0 to 127 is skipped.

#include "Audio/CAudioParam.h"
#include "Core/CAppDataListener.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"
#include "Platform/RecursiveMutex.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CAudioCCTable : public CObject, public CAppDataListener<CObject> {
public:
    static constexpr std::int32_t kSlotCount = 128;

    CAudioCCTable();
    // Stops listening before the slots go.
    ~CAudioCCTable() override;

    // Both bases are pool classes; the table is one pool block.
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Main thread. Listens to "ccmap" and loads it; a load error is logged and does not fail.
    CError* initChilds() override;
    // Main thread. Stops listening, then CObject::deinit.
    CError* deinit() override;
    // Main thread. Empties every slot and fills them from "ccmap". A stream error ends the load
    // with that error; the slots filled before it stay.
    CError* load();

    // Any thread. The object of controller number cc, or null (also for numbers outside 0..127).
    CAudioParam* getSlot(std::int32_t cc);

    // A change of "ccmap" while the instance lives is not taken over.
    void notify(const CUpdateRecord* update) override;

private:
    platform::RecursiveMutex m_tableMutex; // guards m_slots
    CAudioParam* m_slots[kSlotCount] = {};
};

} // namespace kep
