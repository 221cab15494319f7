#pragma once
// The state record of one view: its view commands by event, its active and registered states, the
// attribute values that a return to the plain view restores, and the looks and value morphs in
// progress. Owned by the view (CViewBaseState), made on first need, destroyed with the view.
//
// Main thread only; painting threads read the looks and the morph factor while the main thread
// waits.

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "UI/CViewLook.h"
#include "UI/CViewValueMorph.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CViewCommand;
class CViewState;

class CViewStateSet {
public:
    // The commands of one event in registration order. While a run of the event is in progress
    // (runDepth > 0) a removed command leaves a null entry; the outermost run compacts the list.
    struct CCommandList {
        CArray<CViewCommand*, 4> items;
        std::int32_t runDepth = 0;
    };

    enum ValueMorphIndex : std::int32_t { kOpacity = 0, kWidth = 1, kHeight = 2 };

    CViewStateSet() = default;
    CViewStateSet(const CViewStateSet&) = delete;
    CViewStateSet& operator=(const CViewStateSet&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    bool isActive(const CString& name) const { return activeStates.find(name) != nullptr; }
    bool isMorphRunning() const noexcept { return lookMorphRunning != 0 || valueMorphRunning != 0; }

    CMap<CString, CCommandList> commands;
    CMap<CString, std::uint8_t> activeStates;
    CViewLook baseLook;
    CAttrMap defaults;
    std::uint8_t lookMorphRunning = 0;
    std::uint8_t valueMorphRunning = 0;
    CViewLook currentLook;
    double morphFactor = 0.0;   // weight of the target look while a look morph runs, 0 to 1
    CViewLook targetLook;
    CViewLook queuedLook;
    double queuedMorphDuration = 0.0; // s
    double morphStartTime = 0.0;      // s of the view's clock
    double morphEndTime = 0.0;        // s
    CViewValueMorph valueMorphs[3];   // "opacity", "width", "height"
    CMap<CString, CViewState*> registeredStates;
};

} // namespace kep
