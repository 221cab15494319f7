#pragma once
// The node that hosts DSP modules (CAudioModule): one module for all channels ("is-terminal-whole")
// or one per input channel, made and retired when the input channels change. The terminal binds
// the node's parameter slots once, routes each slot change to the modules that read the changed
// group, and runs their update before their process in the same block. With "is-smooth-update"
// (on the definition or on a changed slot definition) a change makes a fresh module copy that takes
// the new values, and the node crossfades from the old copy to it along a raised cosine over
// "xfade-length" seconds (after the new copy's extra latency, during which the old one plays on).
// Its output format is the modules' output channels, slot by slot.
//
// Implementation notes:
// - Audio thread inside the node's block (modules are made there at a format change and when a
//   crossfade starts), or the building thread for init. No lock.
// - Copies are recycled: a module taken out of service goes to the retired list, and the next copy
//   comes from there, so steady crossfading makes no new objects. A reused copy is reset first.
// - Limits: 16 per-channel modules (channel numbers 0 to 15), 32 output channels per module and
//   per node; channels beyond 32 are left out of the output format (one log record).

#include "Audio/CAudioModule.h"
#include "Audio/CAudioModuleSlot.h"
#include "Audio/CAudioProcessBase.h"
#include "Core/CArray.h"

#include <cstdint>

namespace kep {

class CAudioParamStorage;

class CAudioProcessTerminalBase : public CAudioProcessBase {
public:
    static constexpr double kMinCrossfadeSeconds = 1e-4;

    CAudioProcessTerminalBase();
    // Deletes every module (current, crossfading and retired) and the slot table; subscriptions go
    // with the base.
    ~CAudioProcessTerminalBase() override;

    // Building thread: binds one slot per slot definition of the definition and reads
    // "xfade-length", "is-smooth-update" and "is-terminal-whole". Returns no error.
    CError* init() override;
    // Audio thread, processing stopped: link delays, timers, every module's history; running
    // crossfades end at once.
    void reset() override;
    // Audio thread, from runUpdate: format changes rebuild the modules, slot changes update them
    // (or start crossfades), finished crossfades retire their old copies.
    void update() override;
    // Audio thread: one block of every module, crossfades mixed, outputs handed to the links.
    void process() override;

    // Terminal's thread: a new module of the node's class.
    virtual CAudioModule* createModule() = 0;

    // The value source bound for slot index, or null (second: whether the node has that slot).
    bool findSlotSource(std::int32_t slotIndex, const CAudioParamStorage*& source) const noexcept;

    // For modules that read a second port. Fills out[0..n) with channel slots of the port with
    // portKey (all null when there is none). n = 1: the slot whose channel number and group equal
    // descriptors[0]'s, else the last slot of that group, else null; n > 1: per descriptor the slot
    // with equal channel number and group, else null.
    void getPortBuffers(CAudioChannelFormat* const** out, const CAudioChannelFormat* descriptors,
                        std::int32_t n, std::int32_t portKey) const noexcept;

    // Observers (tests, benchmarks).
    std::int32_t crossfadeLength() const noexcept { return crossfadeLength_; }
    double crossfadeSeconds() const noexcept { return crossfadeSeconds_; }
    std::int32_t moduleSlotCount() const noexcept { return slots_.count(); }
    const CAudioModuleSlot& moduleSlot(std::int32_t i) const noexcept { return *slots_[i]; }
    std::int32_t retiredCount() const noexcept { return retired_.count(); }
    std::int32_t crossfadingCount() const noexcept { return crossfading_.count(); }
    std::int32_t largestSlotIndex() const noexcept { return largestSlot_; }

private:
    // One bound parameter slot; the table is addressed by slot index.
    struct ParamSlot {
        std::int32_t index = -1; // -1: no slot definition of this index
        std::uint32_t mask = 0;
        bool smooth = false;
        bool allGroups = false;
        const CAudioParamStorage* source = nullptr;
    };

    void endCrossfade(CAudioModuleSlot& slot) noexcept;
    void retire(CAudioModule* module);
    void rebuildModules();
    CAudioModule* acquireModule();
    // True when a crossfade started.
    bool startModuleCrossfade(CAudioModuleSlot& slot);
    void mixModuleCrossfade(CAudioModuleSlot& slot) noexcept;
    void distributeOutputs() noexcept;
    void updateOutputFormats();
    void rebuildOutputRecords() noexcept;
    void rebuildRunList();
    void routeSlotChanges(bool& changed, bool& smooth) noexcept;
    void dropCrossfades() noexcept;
    // Updates every current module that needs it, then clears every changed flag.
    void runModuleUpdates();

    CAudioChannelFormat* outputRecords_[kMaxOutputChannels] = {};
    std::int32_t outputRecordCount_ = 0;
    // Some module outputs found no record (more than 32 in all): each block gives their buffers back.
    bool outputsLeftOut_ = false;
    bool outputFormatsChanged_ = false;
    bool outputListChanged_ = false;
    bool modulesChanged_ = false;
    CArray<CAudioModuleSlot*> slots_;       // owned, with their modules
    CArray<CAudioModule*> runList_;         // null-terminated
    CArray<CAudioModule*> retired_;         // owned, most recently retired last
    CArray<CAudioModuleSlot*> crossfading_; // in start order
    std::int32_t crossfadeLength_ = 0;
    double crossfadeSeconds_ = kMinCrossfadeSeconds;
    bool smoothUpdate_ = false;
    bool whole_ = false;
    std::int32_t largestSlot_ = -1;
    ParamSlot* paramSlots_ = nullptr; // largestSlot_ + 1 records, fixed once bound
};

} // namespace kep
