#pragma once
// One input-to-output path of the true-stereo reverb: a bank of reverb units, each four delay lines
// mixed by a 4x4 sum/difference matrix, with damping filters, a slowly modulated read on line 3 and
// an early-reflection tap on the kernel's input ring. The structure (delays, gains, routing) is
// drawn by a seeded generator from a geometric room model, so one seed gives one room everywhere.
//
// Implementation notes:
// - Results are meant to be bit-reproducible: the operation order and grouping below are the
//   kernel's definition, and its unit is compiled with -ffp-contract=off and without fast-math
//   (a fused multiply-add changes the output).
// - Every function runs on the host's audio thread (the reverb node's update and process). Only
//   allocKernel takes memory, from the node's buffer pool; the rest never allocates or waits.
// - Ramped quantities exist four times (current, start, delta, target); the sample path reads the
//   current value and moves it from start to target in steps of 8 samples.

#include <cmath>
#include <cstdint>

namespace kep {

class CAudioBufferPool;

struct CReverbUnit {
    // Read by every sample.
    double erGain = 0;        // gain of the early-reflection tap
    double outGain[4] = {};   // gain of each line's mixed value towards the kernel output
    const double* inputDelay = nullptr; // the kernel's input ring
    std::int32_t inputDelayLength = 0;  // its length in samples
    std::int32_t tap = 0;     // delay of the early-reflection tap on the input ring, samples
    double lineGain[4] = {};  // feedback gain of each line
    double* line[4] = {};     // start of each line inside the kernel's line store
    std::int32_t lineLength = 0;        // samples per line
    std::int32_t delay[4] = {};         // read delays of lines 0-2 and the depth of line 3, samples
    std::int32_t writeIndex = 0;        // common write position of the four lines; counts down
    double dampCoef[6] = {};  // low and high one-pole coefficients of lines 0, 1 and 2
    std::int32_t bypassDamp1 = 0;       // non-zero: line 1 is not damped
    std::int32_t bypassDamp2 = 0;       // non-zero: line 2 is not damped
    double dampState[6] = {}; // states belonging to dampCoef
    double lfo = 0;           // line-3 sine oscillator, current value
    double lfoPrev = 0;       // and previous value
    double lfoOffset = 0;     // 0.005
    double lfoCoef = 0;       // 2 cos(w) of the oscillator recursion
    std::int32_t exchangeWrite = 0;     // exchange slot this unit writes
    std::int32_t exchangeRead = 0;      // and reads
    double* exchange = nullptr;         // the kernel's exchange slots
    std::int32_t exchangeMode = 0;      // 0: chain mode; otherwise exchange mode

    // Structure as drawn, and the ramp towards it.
    double lineTime[4] = {};  // drawn time of each line, seconds
    double erGainStart = 0, erGainDelta = 0, erGainTarget = 0;
    double outGainStart[4] = {}, outGainDelta[4] = {}, outGainTarget[4] = {};
    double lineGainStart[4] = {}, lineGainDelta[4] = {}, lineGainTarget[4] = {};
    std::int32_t tapStart = 0, tapDelta = 0, tapTarget = 0;
    std::int32_t delayStart[4] = {}, delayDelta[4] = {}, delayTarget[4] = {};
};

struct CReverbKernel {
    static constexpr std::int32_t kMaxUnits = 64;

    std::int32_t inChannel = 0;   // input channel of the path: 0 or 1
    std::int32_t outChannel = 0;  // output channel of the path: 0 or 1
    std::int32_t unitCount = 4;   // units in use; allocKernel keeps it within 2 to kMaxUnits
    double sampleRate = 0;        // Hz
    CReverbUnit units[kMaxUnits];
    double* inputDelay = nullptr; // pooled ring of filtered input samples, 0.22 s
    double* lineStore = nullptr;  // pooled storage of all unit lines, 4 x unitCount x lineLength
    std::int32_t inputDelayLength = 0; // samples
    std::int32_t inputDelayIndex = 0;  // write position in inputDelay; counts down
    bool isRamping = false;       // a structure ramp runs
    bool isRampPending = false;   // new targets arrived during the ramp
    std::int32_t rampSteps = 0;   // steps of one ramp (one step every 8 samples)
    std::int32_t rampRemaining = 0;
    std::int32_t rampSubCounter = 0; // samples since the last ramp step
    double inputLowCoef = 0, inputHighCoef = 0;   // input damping filter
    double inputLowState = 0, inputHighState = 0;
    double prevLine1Out = 0, prevLine0Out = 0, prevPrevLine0Out = 0; // chain registers
    double exchange[kMaxUnits] = {}; // slots through which units pass line 0 in exchange mode

    // Set by a successful allocKernel; a kernel without it is inert: silent, and its set-up calls
    // do nothing.
    bool hasStorage = false;
};

// Round half away from zero: floor(x + 0.5) for x >= 0, -floor(0.5 - x) otherwise.
inline double roundHalfAway(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// Sizes the buffers for sampleRate (Hz), reusing them when they are large enough, and lays the
// kernel out: ring and line lengths, ramp steps, unit pointers; current values, targets and any ramp
// are cleared, so the structure must be drawn again and resetKernel must clear the lines, whose
// contents are undefined, before the first sample (the caller has set inChannel, outChannel and
// unitCount first; unitCount is kept within 2 to kMaxUnits). Returns false when the rate is unusable
// or the pool could not give a buffer: one record goes to the audio-thread log queue and the kernel
// holds no buffer and stays silent until a later allocKernel succeeds. Audio thread.
bool allocKernel(CReverbKernel& kernel, CAudioBufferPool& pool, double sampleRate);

// What allocKernel does once it holds its buffers: lays the kernel out for sampleRate over
// kernel.inputDelay and kernel.lineStore, which the caller owns and which hold at least the sizes
// kernelBufferSizes gives (for owners that keep several kernels' buffers together; freeKernel must
// then not be called). False, and an inert kernel, when the rate is unusable or a buffer is missing.
// Audio thread.
bool layoutKernel(CReverbKernel& kernel, double sampleRate);

// Gives both buffers back to their pool (line store first, then the input ring); the kernel becomes
// inert. Audio thread, or the thread that destroys the node while no block runs.
void freeKernel(CReverbKernel& kernel);

// Buffer sizes in doubles that a kernel of unitCount units needs at sampleRate; false when the
// rate is not a finite positive number or the sizes do not fit the kernel's 32-bit indices.
bool kernelBufferSizes(std::int32_t unitCount, double sampleRate, std::int64_t& inputDelaySize,
                       std::int64_t& lineStoreSize);

// Damping coefficients from the low (Hz) and high (Hz) damping frequencies. Audio thread.
void setKernelDamping(CReverbKernel& kernel, double dampLo, double dampHi);

// Draws the structure (delays, gains, routing) and starts a ramp to it, or leaves it pending when a
// ramp runs; routing changes at once. roomSize and ambience are fractions 0-1, jitter in seconds.
// Audio thread.
void buildKernelNetwork(CReverbKernel& kernel, std::int32_t fbMode, std::int32_t variation,
                        double roomSize, double ambience, double jitter);

// buildKernelNetwork for a kernel whose ramp runs, where the new targets only wait for that ramp's
// end: draws the delays, taps and routing and sets isRampPending, but leaves the targets' gains
// (the costly, transcendental part) to finishKernelNetworkGains, which the owner must run with the
// same arguments before the pending ramp starts or anything else takes the targets. Does nothing
// and returns false when no ramp runs (buildKernelNetwork is then the call). Audio thread.
bool buildKernelNetworkPending(CReverbKernel& kernel, std::int32_t fbMode, std::int32_t variation,
                               double roomSize, double ambience, double jitter);

// The targets' gains of the structure buildKernelNetworkPending drew with these arguments, exactly
// as buildKernelNetwork gives them; changes no other field. Audio thread.
void finishKernelNetworkGains(CReverbKernel& kernel, std::int32_t fbMode, std::int32_t variation,
                              double roomSize, double ambience, double jitter);

// Clears all signal memory, takes every target at once and restarts the oscillators. Audio thread.
void resetKernel(CReverbKernel& kernel);

// resetKernel but for the lines and the input ring, which the caller clears itself (an owner that
// knows which of their samples can be other than zero). Audio thread.
void resetKernelState(CReverbKernel& kernel);

// The kernel's output for one input sample. Audio thread.
double processKernelSample(CReverbKernel& kernel, double x);

// Runs n samples: out[i] = processKernelSample(kernel, in[i]). in and out may be the same buffer.
// Audio thread.
void processKernelBlock(CReverbKernel& kernel, const double* in, double* out, std::int32_t n);

} // namespace kep
