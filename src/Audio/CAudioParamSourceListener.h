#pragma once
// What a parameter entry calls on each parameter filter that reads it: after every write of the
// entry, and once per group when the filter is attached. The filter class implements it.

namespace kep {

class CAudioParamEntry;
class CAudioParamLock;
struct CAudioParamChange;
struct CAudioParamChangeContext;

class CAudioParamSourceListener {
public:
    virtual ~CAudioParamSourceListener() = default;

    // The writing thread, with lock (the lock of the written entry) held: change was written to
    // the entry's current values.
    virtual void onSourceChange(CAudioParamLock& lock, const CAudioParamChange& change,
                                CAudioParamChangeContext& context) = 0;
    // The audio thread, without any lock: change was written to entry's process-side values
    // (CAudioParamEntry::applyProcessWrite); a filter that can recomputes its destinations' process
    // sides from its sources' at once. Nothing by default: the main thread's write brings them.
    virtual void onProcessSourceChange(CAudioParamEntry& /*entry*/, const CAudioParamChange& /*change*/) {}
};

} // namespace kep
