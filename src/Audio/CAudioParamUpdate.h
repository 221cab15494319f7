#pragma once
// The record the parameter collector's update listeners receive for each write of the entry they
// listen to (change id = the entry's address), on the writing thread, under the entry lock.

#include "Core/CUpdateNotifier.h"

namespace kep {

class CAudioParamEntry;
class CAudioParamLock;
struct CAudioParamChange;
struct CAudioParamChangeContext;

struct CAudioParamUpdate : CUpdateRecord {
    CAudioParamEntry* entry = nullptr;
    const CAudioParamChange* change = nullptr;   // as applied
    CAudioParamLock* lock = nullptr;             // a listener that writes this entry nests in it
    CAudioParamChangeContext* context = nullptr; // the write's context
};

} // namespace kep
