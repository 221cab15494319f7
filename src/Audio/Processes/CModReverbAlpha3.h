#pragma once
// The true-stereo reverb node: two input channels to two output channels through four reverb
// kernels, one per input-output pair, summed per output (output 0 = input 0 -> output 0 plus
// input 1 -> output 0, output 1 likewise). It produces the wet signal only.
//
// The node sits directly on the process node base: it has no module and no crossfade of its own;
// changes stay smooth through the kernels' ramps. A change of complexity (unit count) or of the
// input format rebuilds the kernels and clears the tail; damping changes apply at once; the
// structure parameters ramp to the newly drawn delays and gains while the routing changes at once.
// Complexity changes rebuild at most once per kMinRebuildSeconds of output: one that comes sooner
// after the last such rebuild waits until that much has played, and then the value current at that
// moment applies (a format change still rebuilds at once). Each rebuild clears the tail, so closer
// ones cannot be heard apart, and clearing the lines is the costly part of a rebuild: host
// automation of complexity at many points per block would otherwise spend most of the block's time
// on it. A reset ends that count: the tail is gone and nothing has played since, so the first
// change after it (a host that stops, starts and loads a state again) is built before the first
// block instead of clearing that block's tail once the spacing has played.
//
// Implementation notes:
// - The four kernels run side by side as one kernel group (one kernel per vector lane where the CPU
//   has AVX2), which gives each kernel's output bit for bit; the group is chosen over four kernels
//   run one after the other only for speed.
// - Audio thread: update, process and reset. The steady state allocates nothing and takes no lock:
//   output and scratch buffers come from the node's buffer pool. The kernels' buffers are sized for
//   the top complexity's units whatever the complexity in use, from the first update on, which runs
//   in the silent block that starts processing (off the audio thread); so is the update after a
//   sample rate change. A complexity change while playing therefore takes no memory; only a unit
//   count beyond kReservedUnits (a slot driven past the parameter's range) still grows them.

#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CReverbKernelGroup.h"

#include <cstdint>
#include <memory>

namespace kep {

class CAudioParamStorage;

class CModReverbAlpha3 : public CAudioProcessBase {
public:
    // Parameter slots, by the index of the definition's param-alloc.
    enum Slot : std::int32_t {
        kDampLo = 0,    // Hz
        kDampHi = 1,    // Hz
        kRoomSize = 2,  // fraction 0 to 1
        kAmbience = 3,  // fraction 0 to 1
        kDampMode = 4,  // 0, 1, 2 after rounding: lines damped 1, 2, 3
        kFbMode = 5,    // 0 chain, anything else exchange, after rounding
        kPredelay = 6,  // seconds; the structure's jitter is half of it
        kVariation = 7, // integer after rounding: the structure's seed
        kComplexity = 8, // index after rounding: 2 x index + 4 units per kernel
        kSlotCount = 9,
    };
    // The value a slot reads while its source holds no values.
    static constexpr double kSlotDefaults[kSlotCount] = {100, 10000, 1, 0.5, 1, 0, 0, 1, 6};
    // Units per kernel the kernels' buffers always hold room for: those of the complexity
    // parameter's top value (index 6).
    static constexpr std::int32_t kReservedUnits = 16;
    // The shortest time between two rebuilds of the kernels by a complexity change.
    static constexpr double kMinRebuildSeconds = 0.02;

    // Building thread. The kernels hold no buffers until the first update.
    CModReverbAlpha3();
    // Gives the kernels' buffers back to the node's pool.
    ~CModReverbAlpha3() override;

    // Audio thread, processing stopped: the base's reset, then every kernel cleared; a complexity
    // change from then on rebuilds at its first block.
    void reset() override;
    // Audio thread, from the block cycle: format, kernels, damping, structure, damping mode, in
    // that order, each only when what it depends on changed.
    void update() override;
    // Audio thread: one block through the four kernels.
    void process() override;
    // Building thread: binds slots 0 to 8 in index order.
    void registerParams() override;

    // Building thread or between blocks: points slot at source (null: the slot's default) and
    // marks it changed, so the next block updates from it. For driving the node without a
    // parameter collector (tests, benchmarks).
    void setSlotSource(std::int32_t slot, const CAudioParamStorage* source);
    // Any thread: the value slot reads now; its default while the source holds no values or holds
    // a value that is not a finite number.
    double slotValue(std::int32_t slot) const noexcept;

    // Building thread or between blocks: runs the kernels on path (tests and benchmarks compare
    // the paths); false, and nothing changed, when this CPU cannot run it. The CPU's own choice by
    // default.
    bool setKernelPath(KernelGroupPath path) noexcept;
    KernelGroupPath kernelPath() const noexcept { return path_; }

    // Any thread: the path nodes made from now on start with (a whole instance built by the frame
    // runs on it; tests and benchmarks compare the paths this way). False, and nothing changed,
    // when this CPU cannot run it. The CPU's own choice until then.
    static bool setPathForNewNodes(KernelGroupPath path) noexcept;
    static KernelGroupPath pathForNewNodes() noexcept;

    // The kernels, in lane order LL, RL, LR, RR (inspection).
    const CReverbKernelGroup& kernels() const noexcept { return *group_; }
    // Input channel records feeding input 0 and input 1 (indices into port 0's records).
    // A complexity change waits for its rebuild.
    bool isRebuildWaiting() const noexcept { return rebuildWaiting_; }
    std::int32_t input0Channel() const noexcept { return input0_; }
    std::int32_t input1Channel() const noexcept { return input1_; }

private:
    struct ParamSlot {
        const CAudioParamStorage* source = nullptr;
        std::uint32_t mask = 0; // non-zero: changed since the last update
    };

    void formatChannels();
    bool changed(std::int32_t slot) const noexcept { return isFullUpdate() || slots_[slot].mask != 0; }

    ParamSlot slots_[kSlotCount];
    std::unique_ptr<CReverbKernelGroup> group_;
    KernelGroupPath path_;
    std::int32_t input0_ = 0;
    std::int32_t input1_ = 0;
    // Output samples since a complexity change last rebuilt the kernels; kNoRecentRebuild when none
    // has since the node was made or reset.
    static constexpr std::int64_t kNoRecentRebuild = std::int64_t{1} << 62;
    std::int64_t samplesSinceComplexityRebuild_ = kNoRecentRebuild;
    bool rebuildWaiting_ = false;
    // The kernels' layout waits for a block outside the frame's initialisation.
    bool layoutWaiting_ = false;
};

} // namespace kep
