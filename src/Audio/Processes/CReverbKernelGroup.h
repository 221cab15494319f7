#pragma once
// The four reverb kernels of the true-stereo reverb run side by side: one kernel per lane, the
// lanes stepped together through the same unit of all four kernels. The kernels share their shape
// (sample rate, unit count, fb mode, damping mode); delays, taps, gains and routing differ per lane.
// Each lane gives, bit for bit, what processKernelBlock gives for a kernel set up by the same
// calls: every lane does the single kernel's operations in its order.
//
// Implementation notes:
// - Set-up runs D1's own kernel functions on the lane records (lanes[]), whose buffers lie inside
//   the group's. Between set-up calls the per-sample state lives in the lane-interleaved records
//   below (units[], ramps[], the per-lane registers), which the sample path reads four lanes at a
//   time: every set-up call copies that state into the lane records first and back afterwards. The
//   lane records are stale while blocks run; change them only through the functions here.
// - The sample path exists twice from one source (ReverbKernelLanes.h): over 4 x 64-bit AVX2
//   vectors (a unit built with -mavx2, no FMA, no contraction) and over plain doubles. One is chosen
//   once per process from the CPU's features.
// - Every function runs on the host's audio thread (the reverb node's update and process), except
//   where its comment says otherwise. Only allocKernelGroup takes memory, from the node's pool, and
//   only when the buffers held are too small.

#include "Audio/Processes/CReverbKernel.h"

#include <cstdint>

namespace kep {

class CAudioBufferPool;

// One unit of each of the four kernels; field[l] (or field[i][l]) belongs to lane l.
struct alignas(32) CReverbUnitLanes {
    double erGain[4];
    double outGain[4][4];       // [line][lane]
    double lineGain[4][4];      // [line][lane]
    double dampCoef[6][4];
    double dampState[6][4];
    double lfo[4];
    double lfoPrev[4];
    double lfoOffset[4];
    double lfoCoef[4];
    std::int64_t bypassDamp1[4];  // all bits set: line 1 not damped; else 0
    std::int64_t bypassDamp2[4];  // all bits set: line 2 not damped; else 0
    std::int64_t exchangeMode[4]; // all bits set: exchange mode; 0: chain mode
    std::int32_t tap[4];          // samples
    std::int32_t delay[4][4];     // [line][lane], samples
    std::int32_t exchangeRead[4];
    std::int32_t exchangeWrite[4];
};

// The ramp of one unit in the four kernels (read every 8 samples while a ramp runs).
struct alignas(32) CReverbRampLanes {
    double erGainStart[4], erGainDelta[4], erGainTarget[4];
    double outGainStart[4][4], outGainDelta[4][4], outGainTarget[4][4];
    double lineGainStart[4][4], lineGainDelta[4][4], lineGainTarget[4][4];
    std::int32_t tapStart[4], tapDelta[4], tapTarget[4];
    std::int32_t delayStart[4][4], delayDelta[4][4], delayTarget[4][4];
};

// What a ramp step moves, of one unit of the four kernels, as it stands over one segment of a span
// (the fields and their layout as in CReverbUnitLanes).
struct alignas(32) CReverbRampedLanes {
    double erGain[4];
    double outGain[4][4];  // [line][lane]
    double lineGain[4][4]; // [line][lane]
    std::int32_t tap[4];
    std::int32_t delay[4][4]; // [line][lane]
};

// Lines 0 and 1 of the unit pairs over a span of samples (see ReverbKernelSpans.h): rows of
// [lane], lanes 0-3 the first unit's kernels and 4-7 the second's, so that the vectors over two
// units load and store them whole. A pair's row 0 holds the sample before the span (what the
// coupling carries over), rows 1 to S the span's samples.
struct alignas(64) CReverbSpanLines {
    // Longer spans read each line in longer runs and pay a span's fixed costs less often, for
    // larger span buffers: 128 ran the whole instance about 10 % faster than 64 (complexity 0 and
    // Default, blocks of 512 on the AVX-512 path); 256 gained nothing more, 32 lost.
    static constexpr std::int32_t kMaxSpan = 128;
    // The buffers hold spans of kMaxSpan for this many units (the complexity parameter's top);
    // more units, which only a slot driven past the parameter's range gives, run spans as much
    // shorter as their rows need.
    static constexpr std::int32_t kFullSpanUnits = 16;
    static constexpr std::int32_t kLine0Rows = kFullSpanUnits / 2 * (kMaxSpan + 1);
    // Line 0 after damping, what a unit writes to its exchange slot, which any unit may hear:
    // pair p's rows from p spanRows on.
    double line0[kLine0Rows][8];
    // Line 1 as coupled (damped or not), which only the unit itself and the next one hear: the
    // pairs by turns in slots 0 and 1, the last pair (whose line 1 the first unit hears) in 2.
    double line1[3][kMaxSpan + 1][8];
};

// The kernels' values per sample of a span that do not belong to one unit.
struct alignas(64) CReverbSpanInput {
    double input[CReverbSpanLines::kMaxSpan][4]; // the damped input (the ring's newest sample)
    // [sample]: the line outputs summed over the units (0-3) and the early-reflection taps (4-7),
    // side by side so that both sums go in one access.
    double sums[CReverbSpanLines::kMaxSpan][8];
    double passed[CReverbKernel::kMaxUnits][4];  // exchange mode: what each unit passed on last
    // What one or two units write to their four lines over 8 samples of the span, [line][sample %
    // 8][lane of the unit pair], before it goes to the lines lane after lane.
    double writes[4][8][8];
    // The second pass's reads of one or two units, [sample][lane of the unit pair]: line 2 as
    // mixed, line 3's interpolated modulated read and the tap's input sample.
    double line2[CReverbSpanLines::kMaxSpan][8];
    double line3[CReverbSpanLines::kMaxSpan][8];
    double tap[CReverbSpanLines::kMaxSpan][8];
};

// Several of the set-up calls below, as one (setUpKernelGroup): each lane takes the chosen ones in
// the order of the fields (damping, network, damping flags, reset), which gives what the separate
// calls in that order give, bit for bit, while the lanes' state is copied out and back once
// instead of per call.
struct CKernelGroupSetUp {
    bool damping = false;
    double dampLo = 0;
    double dampHi = 0;
    bool network = false;
    std::int32_t fbMode = 0;
    std::int32_t variation = 1;
    double roomSize = 0;
    double ambience = 0;
    double jitter = 0;
    bool dampFlags = false;
    std::int32_t bypassDamp1 = 0;
    std::int32_t bypassDamp2 = 0;
    bool reset = false;
};

// The samples of a line or ring that may be other than zero since it was last cleared: count
// positions from `from` counting down, wrapping at the length (the way the write position moves);
// a count of the length or more stands for all of them.
struct CReverbWrittenRange {
    std::int32_t from = 0;
    std::int32_t count = 0;
};

// About 0.55 MB of records (the lines and rings are pooled): hold it inside a heap object such as
// the node, never on a stack.
struct CReverbKernelGroup {
    static constexpr int kLanes = 4;
    static constexpr std::int32_t kMaxUnits = CReverbKernel::kMaxUnits;

    // The node's kernels in lane order: lane l runs lanes[l]. Their channels default to the node's
    // order (input 0 to output 0, input 1 to output 0, input 0 to output 1, input 1 to output 1); the
    // caller may change them before allocKernelGroup.
    CReverbKernel lanes[kLanes];

    // Lane-interleaved state (valid while no set-up call runs).
    CReverbUnitLanes units[kMaxUnits] = {};
    CReverbRampLanes ramps[kMaxUnits] = {};
    alignas(32) double exchange[kMaxUnits][kLanes] = {};
    alignas(32) double inputLowCoef[kLanes] = {};
    alignas(32) double inputHighCoef[kLanes] = {};
    alignas(32) double inputLowState[kLanes] = {};
    alignas(32) double inputHighState[kLanes] = {};
    alignas(32) double prevLine1Out[kLanes] = {};
    alignas(32) double prevLine0Out[kLanes] = {};
    alignas(32) double prevPrevLine0Out[kLanes] = {};
    alignas(16) std::int32_t laneLineOffset[kLanes] = {}; // doubles from lane 0's line store to lane l's
    alignas(16) std::int32_t laneRingOffset[kLanes] = {}; // doubles from lane 0's input ring to lane l's
    // The same for vectors over two units (lane l + 4 is lane l of the next unit): the line
    // offsets of the second unit lie one unit's four lines further.
    alignas(32) std::int32_t pairLineOffset[2 * kLanes] = {};
    alignas(32) std::int32_t pairRingOffset[2 * kLanes] = {};

    double* inputDelay = nullptr; // pooled: the four input rings one after the other
    double* lineStore = nullptr;  // pooled: the four line stores one after the other
    std::int32_t unitCount = 0;   // units per kernel
    std::int32_t lineLength = 0;  // samples per line
    std::int32_t inputDelayLength = 0; // samples per input ring
    std::int32_t inputDelayIndex = 0;  // common write position of the rings; counts down
    std::int32_t writeIndex = 0;       // common write position of every line; counts down
    bool isRamping = false;       // the lanes' ramps run in step: one control for all four
    bool isRampPending = false;
    std::int32_t rampSteps = 0;
    std::int32_t rampRemaining = 0;
    std::int32_t rampSubCounter = 0;
    bool prefetch = false;        // the lines outgrow the core's cache: read ahead
    // Span paths: the longest span the structure allows until the next set-up call (see
    // ReverbKernelSpans.h), and a cap below kMaxSpan for tests (forced short spans). Below kMinSpan
    // the span paths run sample by sample.
    static constexpr std::int32_t kMaxSpan = CReverbSpanLines::kMaxSpan;
    static constexpr std::int32_t kMinSpan = 8;
    std::int32_t spanLimit = 0;
    std::int32_t spanCap = kMaxSpan;
    // The span buffers below are written before they are read and are not cleared: the pages the
    // unit count in use leaves untouched take no memory.
    std::int32_t spanRows = kMaxSpan + 1; // rows of each pair in spanLines.line0 at this unit count
    CReverbSpanLines spanLines;
    CReverbSpanInput spanInput;
    // A span runs through the ramp's steps in segments, each from one step to the next (at most 8
    // samples, the first and last shorter): segment s covers samples segmentStart[s] to
    // segmentStart[s + 1] - 1 of the span with the values of unit j at segments[s unitCount + j].
    // Outside a ramp a span is one segment that reads units[] itself.
    static constexpr std::int32_t kMaxSegments = kMaxSpan / 8 + 1;
    static constexpr std::int32_t kSegmentSlots = kMaxSegments * CReverbSpanLines::kFullSpanUnits;
    std::int32_t segmentStart[kMaxSegments + 1] = {};
    CReverbRampedLanes segments[kSegmentSlots];
    // The routing and damping that every unit of every lane shares (the group's set-up calls give
    // all lanes the same ones), found after each set-up call; the sample path then leaves out the
    // other choices' arithmetic. Results are the same either way.
    std::int8_t sharedRouting = kMixed; // kChain, kExchange (each unit writes its own slot), kMixed
    std::int8_t sharedDamping = kMixed; // bit 0: line 1 damped, bit 1: line 2 damped; or kMixed
    static constexpr std::int8_t kMixed = -1;
    static constexpr std::int8_t kChain = 0;
    static constexpr std::int8_t kExchange = 1;
    bool hasStorage = false;      // false: inert, silent, set-up calls do nothing
    // What the blocks wrote since each part was last cleared, so that a reset clears only that
    // (clearing the whole lines is most of a rebuild's cost). Line block b is the four lines at
    // 4 b lineLength doubles into the line store, whatever the layout: lane l's unit j is block
    // l unitCount + j. The four input rings share one range.
    static constexpr std::int32_t kLineBlocks = kLanes * kMaxUnits;
    CReverbWrittenRange lineWritten[kLineBlocks] = {};
    CReverbWrittenRange ringWritten = {};
    // The unit count whose line blocks and ring are all written the whole way round (0: none), so
    // that the blocks stop noting what cannot grow any more; the ranges' owners reset it.
    std::int32_t wholeWrittenUnits = 0;
    // A structure drawn while a ramp ran, whose gains wait until its ramp starts (or a reset
    // takes the targets): the set-up it was drawn by (buildKernelNetworkPending).
    bool gainsPending = false;
    CKernelGroupSetUp pendingNetwork;

    CReverbKernelGroup();
};

// The ways to run the lanes: sample by sample over plain doubles or AVX2 vectors, or in spans of
// samples over plain doubles, AVX2 vectors (one unit of the four kernels) or AVX-512F vectors (two
// units). All give the same output bit for bit.
enum class KernelGroupPath { Scalar, Avx2, SpanScalar, SpanAvx2, SpanAvx512 };
inline constexpr KernelGroupPath kKernelGroupPaths[] = {KernelGroupPath::Scalar, KernelGroupPath::Avx2,
                                                        KernelGroupPath::SpanScalar, KernelGroupPath::SpanAvx2,
                                                        KernelGroupPath::SpanAvx512};

// The path's name as tests and benchmarks label it ("Scalar", "Avx2", "SpanScalar" ...). Any thread.
const char* kernelGroupPathName(KernelGroupPath path);

// Sizes the group's buffers for sampleRate (Hz) and the larger of unitCount and reserveUnits (each
// kept within 2 to kMaxUnits), reusing them when large enough, and lays the four kernels out for
// unitCount as allocKernel does; the layout never depends on the room held beyond it. A buffer taken
// here is zeroed through once, so that its pages are in memory before a later, larger unit count
// uses them. Returns false when the rate is unusable or the pool refused a buffer: one record goes
// to the audio-thread log queue and the group stays silent until a later allocKernelGroup succeeds.
// Audio thread; takes memory only when the buffers held are too small (reserve the largest unit
// count while processing starts, and a later rise takes none).
bool allocKernelGroup(CReverbKernelGroup& group, CAudioBufferPool& pool, double sampleRate,
                      std::int32_t unitCount, std::int32_t reserveUnits = 0);

// Gives both buffers back to their pool; the group becomes inert. Audio thread, or the thread that
// destroys the node while no block runs.
void freeKernelGroup(CReverbKernelGroup& group);

// setKernelDamping on every lane. Audio thread.
void setKernelGroupDamping(CReverbKernelGroup& group, double dampLo, double dampHi);

// buildKernelNetwork on every lane with the same arguments (the lanes' channels give each its own
// seed). Audio thread.
void buildKernelGroupNetwork(CReverbKernelGroup& group, std::int32_t fbMode, std::int32_t variation,
                             double roomSize, double ambience, double jitter);

// Sets the damping flags of lines 1 and 2 (non-zero: not damped) in every unit of every lane.
// Audio thread.
void setKernelGroupDampFlags(CReverbKernelGroup& group, std::int32_t bypassDamp1, std::int32_t bypassDamp2);

// resetKernel on every lane. Audio thread.
void resetKernelGroup(CReverbKernelGroup& group);

// The set-up calls setUp chooses (see CKernelGroupSetUp). Audio thread.
void setUpKernelGroup(CReverbKernelGroup& group, const CKernelGroupSetUp& setUp);

// Runs n samples through the four lanes: out[l][i] is lane l's output for in[l][i]. An output
// buffer may be any of the input buffers (each sample's inputs are read before its outputs are
// written). Uses the path chosen for this CPU. Audio thread.
void processKernelGroupBlock(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                             std::int32_t n);

// The path processKernelGroupBlock uses on this CPU. Any thread.
KernelGroupPath kernelGroupPath();

// Whether this CPU can run path. Any thread.
bool kernelGroupPathAvailable(KernelGroupPath path);

// processKernelGroupBlock on a given path, which must be available (tests and benchmarks compare
// the paths). Audio thread.
void processKernelGroupBlockOn(KernelGroupPath path, CReverbKernelGroup& group, const double* const in[4],
                               double* const out[4], std::int32_t n);

// One ramp step of every lane (every 8 samples while a ramp runs); the sample paths call it.
void kernelGroupRampStep(CReverbKernelGroup& group);

// The span paths' ramp over the next S samples, while a ramp runs: takes every step that falls
// inside them, as the per-sample path would, and lays the samples out in segments between the steps
// (group.segmentStart, with each segment's values in group.segments). Returns the segment count.
std::int32_t planRampSegments(CReverbKernelGroup& group, std::int32_t S);

// The block loops of the paths (ReverbKernelLanes.h, ReverbKernelSpans.h); the group has storage.
void processKernelGroupScalar(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                              std::int32_t n);
void processKernelGroupAvx2(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                            std::int32_t n);
void processKernelGroupSpanScalar(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                                  std::int32_t n);
void processKernelGroupSpanAvx2(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                                std::int32_t n);
void processKernelGroupSpanAvx512(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                                  std::int32_t n);

} // namespace kep
