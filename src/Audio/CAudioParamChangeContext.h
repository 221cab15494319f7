#pragma once
// What every parameter write carries beside its change: where undo images go, where the copy for
// the audio thread goes, and whether the process side is written at once. Built by the caller on
// its stack.

namespace kep {

class CAudioParamChangeList;
class CAudioParamUndoRecorder;

struct CAudioParamChangeContext {
    CAudioParamUndoRecorder* undo = nullptr;      // before and after images of storable parameters, or none
    CAudioParamChangeList* changeList = nullptr;  // copies for the audio thread; none: the collector's queue
    bool immediate = false; // without a change list: write the process side at once on this thread
};

} // namespace kep
