#pragma once
// The common base of dynamic lists that are objects of the tree: a CObject that is also a
// CDynList. Implementations call notifyListUpdated whenever their items change, so that whoever
// shows the list fetches the items again.
//
// Main thread only.

#include "Core/CObject.h"
#include "UI/CDynList.h"

namespace kep {

class CDynListObject : public CObject, public CDynList {
public:
    // Both bases bring the pool new and delete; objects of the tree use CObject's.
    using CObject::operator new;
    using CObject::operator delete;

    CDynListObject() = default;

    // Empties the whole item-state cache, then sends "dynamic-list-updated" (no arguments); a
    // listener's error is returned with a trace line.
    CError* notifyListUpdated();
};

} // namespace kep
