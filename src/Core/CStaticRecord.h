#pragma once
// Storage for a process-wide record whose life is explicit: start-up fills it and the teardown
// empties it, so it needs no static destructor, and must not have one. In the module, the start-up
// unit is constructed first and therefore destroyed last: a static destructor of any other unit
// runs at unload before the teardown, which would then find the record already destroyed (a string
// freed twice, a descriptor gone while the shared tree still points to it).
//
//     constinit CStaticRecord<CMap<CString, CString>> propertiesRecord;
//     CMap<CString, CString>& properties = propertiesRecord.value;
//
// T must be constant-initialisable by its default constructor.

#include <new>

namespace kep {

template <typename T>
union CStaticRecord {
    constexpr CStaticRecord() : value() {}
    // Deliberately empty: the owner's teardown empties value.
    ~CStaticRecord() {}
    // Destroys value and makes it afresh, so that it gives back every block it holds (an emptied
    // string keeps its block otherwise, which would dangle once the pools are released).
    void reset() noexcept
    {
        value.~T();
        new (&value) T();
    }

    CStaticRecord(const CStaticRecord&) = delete;
    CStaticRecord& operator=(const CStaticRecord&) = delete;

    T value;
};

} // namespace kep
