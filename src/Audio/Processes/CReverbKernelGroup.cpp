#include "Audio/Processes/CReverbKernelGroup.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/Processes/ReverbKernelLanes.h"
#include "Audio/Processes/ReverbKernelSpans.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kep {

namespace {

// The plain path: the same operations lane after lane.
struct ScalarLanes : OneUnitLanes<ScalarLanes> {
    struct D {
        double v[4];
    };
    struct I {
        std::int32_t v[4];
    };

    static D load(const double* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store(double* p, const D& a)
    {
        for (int l = 0; l < 4; ++l) {
            p[l] = a.v[l];
        }
    }
    static D set1(double a) { return {{a, a, a, a}}; }
    static D set(double a, double b, double c, double d) { return {{a, b, c, d}}; }
    static D add(const D& a, const D& b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
    static D sub(const D& a, const D& b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
    static D mul(const D& a, const D& b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
    static D blend(const D& a, const D& b, const std::int64_t* mask)
    {
        D r;
        for (int l = 0; l < 4; ++l) {
            r.v[l] = mask[l] != 0 ? b.v[l] : a.v[l];
        }
        return r;
    }
    static D finiteOrZero(const D& x)
    {
        D r;
        for (int l = 0; l < 4; ++l) {
            r.v[l] = std::isfinite(x.v[l]) ? x.v[l] : 0.0;
        }
        return r;
    }

    static I loadi(const std::int32_t* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void storei(std::int32_t* p, const I& a)
    {
        for (int l = 0; l < 4; ++l) {
            p[l] = a.v[l];
        }
    }
    static I addi(const I& a, std::int32_t b) { return {{a.v[0] + b, a.v[1] + b, a.v[2] + b, a.v[3] + b}}; }
    static I addv(const I& a, const I& b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
    static I wrap(const I& a, std::int32_t length)
    {
        I r;
        for (int l = 0; l < 4; ++l) {
            r.v[l] = a.v[l] >= length ? a.v[l] - length : a.v[l];
        }
        return r;
    }
    static D toDouble(const I& a)
    {
        return {{static_cast<double>(a.v[0]), static_cast<double>(a.v[1]), static_cast<double>(a.v[2]),
                 static_cast<double>(a.v[3])}};
    }
    static I truncate(const D& a)
    {
        return {{static_cast<std::int32_t>(a.v[0]), static_cast<std::int32_t>(a.v[1]),
                 static_cast<std::int32_t>(a.v[2]), static_cast<std::int32_t>(a.v[3])}};
    }
    static D gather(const double* base, const I& index)
    {
        return {{base[index.v[0]], base[index.v[1]], base[index.v[2]], base[index.v[3]]}};
    }
    static I slotIndex(const I& slot)
    {
        return {{slot.v[0] * 4, slot.v[1] * 4 + 1, slot.v[2] * 4 + 2, slot.v[3] * 4 + 3}};
    }
    static void scatter(double* p, const std::int32_t* offset, const D& a)
    {
        for (int l = 0; l < 4; ++l) {
            p[offset[l]] = a.v[l];
        }
    }
    static void scatterSlots(double* slots, const I& slot, const D& a) { scatter(slots, slotIndex(slot).v, a); }
    static void scatterOut(double* const out[4], std::int32_t i, const D& a)
    {
        for (int l = 0; l < 4; ++l) {
            out[l][i] = a.v[l];
        }
    }
    // rows[r][l] = base[from[l] - i + 7 - r] for r = 0 to 7.
    static void readRows(const double* base, const std::int32_t* from, std::int32_t i, D rows[8])
    {
        for (int r = 0; r < 8; ++r) {
            for (int l = 0; l < 4; ++l) {
                rows[r].v[l] = base[from[l] - i + 7 - r];
            }
        }
    }
    // Whether m[r] = m[0] - r for r = 1 to count - 1.
    static bool descendsByOne(const I m[8], std::int32_t count)
    {
        for (std::int32_t r = 1; r < count; ++r) {
            for (int l = 0; l < 4; ++l) {
                if (m[r].v[l] != m[0].v[l] - r) {
                    return false;
                }
            }
        }
        return true;
    }
    static bool allEqual(const I& a, const I& b)
    {
        return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
    }
    static void prefetchAhead(const double* line, const I& pos, const I& laneOffset, std::int32_t length)
    {
        for (int l = 0; l < 4; ++l) {
            std::int32_t ahead = pos.v[l] - kLanesPrefetchAhead;
            ahead += (ahead >> 31) & length;
            __builtin_prefetch(line + ahead + laneOffset.v[l], 0, 3);
        }
    }
    static void prefetchWrite(const double* line, std::int32_t pos, const std::int32_t* laneOffset,
                              std::int32_t length)
    {
        std::int32_t ahead = pos - kLanesPrefetchAhead;
        ahead += (ahead >> 31) & length;
        for (int l = 0; l < 4; ++l) {
            __builtin_prefetch(line + ahead + laneOffset[l], 1, 3);
        }
    }
};

// The lines of all four kernels take a few MB; once they outgrow a core's L2 the hardware
// prefetcher no longer follows the many read streams.
constexpr std::int64_t kGroupPrefetchFromBytes = std::int64_t{2} << 20;

inline std::int32_t groupRampInt(std::int32_t q, std::int32_t delta, std::int32_t start)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(q) * delta) >> 11) + start;
}

std::int64_t laneMask(std::int32_t flag)
{
    return flag != 0 ? -1 : 0;
}

// What every unit of every lane shares (see CReverbKernelGroup::sharedRouting).
void findSharedShape(CReverbKernelGroup& g)
{
    const CReverbUnitLanes& first = g.units[0];
    std::int8_t routing = first.exchangeMode[0] != 0 ? CReverbKernelGroup::kExchange : CReverbKernelGroup::kChain;
    std::int8_t damping = static_cast<std::int8_t>((first.bypassDamp1[0] == 0 ? 1 : 0) | (first.bypassDamp2[0] == 0 ? 2 : 0));
    for (std::int32_t j = 0; j < g.unitCount; ++j) {
        const CReverbUnitLanes& v = g.units[j];
        for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
            if (v.exchangeMode[l] != first.exchangeMode[0] || v.exchangeWrite[l] != j) {
                routing = CReverbKernelGroup::kMixed;
            }
            if (v.bypassDamp1[l] != first.bypassDamp1[0] || v.bypassDamp2[l] != first.bypassDamp2[0]) {
                damping = CReverbKernelGroup::kMixed;
            }
        }
    }
    g.sharedRouting = routing;
    g.sharedDamping = damping;
}

// The least and the greatest value an integer ramp takes from now until the next set-up call: its
// current value, the rest of a running ramp (towards start + delta) and the newest target, which a
// pending ramp, or the ramp the next structure starts, moves to from the value reached.
struct IntRange {
    std::int32_t lo;
    std::int32_t hi;
};

IntRange rampRange(bool ramping, std::int32_t current, std::int32_t start, std::int32_t delta, std::int32_t target)
{
    const std::int32_t end = ramping ? start + delta : current;
    return {std::min({current, end, target}), std::max({current, end, target})};
}

// The longest span whose rows the span buffers hold for unitCount units: kMaxSpan up to
// kFullSpanUnits units, beyond that as long as line 0 of every pair and the ramp's segments of
// every unit fit.
std::int32_t spanBufferLimit(std::int32_t unitCount)
{
    const std::int32_t byRows = CReverbSpanLines::kLine0Rows / ((unitCount + 1) / 2) - 1;
    // A span of S samples has at most (S + 6) / 8 + 1 segments (the first one sample long, then
    // one per ramp step).
    const std::int32_t bySegments = 8 * (CReverbKernelGroup::kSegmentSlots / unitCount) - 7;
    return std::min({CReverbKernelGroup::kMaxSpan, byRows, bySegments});
}

// The longest span that keeps every read of a span before its writes (see ReverbKernelSpans.h).
std::int32_t findSpanLimit(const CReverbKernelGroup& g)
{
    const std::int32_t lineLength = g.lineLength;
    std::int32_t limit = std::min(g.spanRows - 1, lineLength);
    for (std::int32_t j = 0; j < g.unitCount; ++j) {
        const CReverbUnitLanes& v = g.units[j];
        const CReverbRampLanes& r = g.ramps[j];
        for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
            for (int k = 0; k < 3; ++k) {
                // A delay of 0 reads the value written a whole line ago; a ramp from or to 0 passes
                // through the shortest delays.
                const IntRange d = rampRange(g.isRamping, v.delay[k][l], r.delayStart[k][l], r.delayDelta[k][l], r.delayTarget[k][l]);
                const std::int32_t shortest = d.hi == 0 ? lineLength : std::max(d.lo, 1);
                limit = std::min(limit, shortest);
            }
            // Line 3 reads between 0.99 and 1.0 times its depth back, and the sample after that:
            // 0.98 leaves room for any drift of the oscillator's amplitude.
            const IntRange d3 = rampRange(g.isRamping, v.delay[3][l], r.delayStart[3][l], r.delayDelta[3][l], r.delayTarget[3][l]);
            limit = std::min(limit, std::max(static_cast<std::int32_t>((static_cast<std::int64_t>(std::max(d3.lo, 0)) * 49) / 50), 1));
            const IntRange tap = rampRange(g.isRamping, v.tap[l], r.tapStart[l], r.tapDelta[l], r.tapTarget[l]);
            limit = std::min(limit, std::max(g.inputDelayLength - tap.hi, 1));
        }
    }
    return limit;
}

// The parts of the lanes' state that a set-up call copies between the lane records and the
// interleaved records: only what the call reads must come out, and only what it changes (or what
// came out) goes back, so a part the sample path keeps changing is never overwritten by an older
// copy.
enum LaneParts : unsigned {
    kLaneSignal = 1,    // filter and oscillator states, chain registers, exchange slots (both ways)
    kLaneStructure = 2, // positions, the ramp's control, ramped values, starts, deltas, targets (both ways)
    kLaneCoefs = 4,     // damping and oscillator coefficients (set-up only: back)
    kLaneShape = 8,     // damping flags and routing (set-up only: back)
    kLaneAll = 15,
    // Parts of kLaneStructure alone, for a structure drawn while a ramp runs, which reads the
    // ramp's control and changes it and the integer targets only.
    kLaneControl = 16,  // the ramp's control (both ways)
    kLaneIntTargets = 32, // the delays' and taps' targets (back)
};

// Lane records -> interleaved state: the parts of everything the sample path reads.
void pushLanes(CReverbKernelGroup& g, unsigned parts = kLaneAll)
{
    const CReverbKernel& k0 = g.lanes[0];
    g.unitCount = k0.unitCount;
    g.spanRows = spanBufferLimit(g.unitCount) + 1;
    if ((parts & kLaneStructure) != 0) {
        g.inputDelayIndex = k0.inputDelayIndex;
        g.writeIndex = k0.units[0].writeIndex;
    }
    if ((parts & (kLaneStructure | kLaneControl)) != 0) {
        g.isRamping = k0.isRamping;
        g.isRampPending = k0.isRampPending;
        g.rampSteps = k0.rampSteps;
        g.rampRemaining = k0.rampRemaining;
        g.rampSubCounter = k0.rampSubCounter;
    }
    for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
        const CReverbKernel& k = g.lanes[l];
        if ((parts & kLaneCoefs) != 0) {
            g.inputLowCoef[l] = k.inputLowCoef;
            g.inputHighCoef[l] = k.inputHighCoef;
            for (std::int32_t j = 0; j < g.unitCount; ++j) {
                const CReverbUnit& u = k.units[j];
                CReverbUnitLanes& v = g.units[j];
                for (int c = 0; c < 6; ++c) {
                    v.dampCoef[c][l] = u.dampCoef[c];
                }
                v.lfoOffset[l] = u.lfoOffset;
                v.lfoCoef[l] = u.lfoCoef;
            }
        }
        if ((parts & kLaneSignal) != 0) {
            g.inputLowState[l] = k.inputLowState;
            g.inputHighState[l] = k.inputHighState;
            g.prevLine1Out[l] = k.prevLine1Out;
            g.prevLine0Out[l] = k.prevLine0Out;
            g.prevPrevLine0Out[l] = k.prevPrevLine0Out;
            for (std::int32_t j = 0; j < CReverbKernel::kMaxUnits; ++j) {
                g.exchange[j][l] = k.exchange[j];
            }
            for (std::int32_t j = 0; j < g.unitCount; ++j) {
                const CReverbUnit& u = k.units[j];
                CReverbUnitLanes& v = g.units[j];
                for (int c = 0; c < 6; ++c) {
                    v.dampState[c][l] = u.dampState[c];
                }
                v.lfo[l] = u.lfo;
                v.lfoPrev[l] = u.lfoPrev;
            }
        }
        if ((parts & kLaneShape) != 0) {
            for (std::int32_t j = 0; j < g.unitCount; ++j) {
                const CReverbUnit& u = k.units[j];
                CReverbUnitLanes& v = g.units[j];
                v.bypassDamp1[l] = laneMask(u.bypassDamp1);
                v.bypassDamp2[l] = laneMask(u.bypassDamp2);
                v.exchangeMode[l] = laneMask(u.exchangeMode);
                v.exchangeRead[l] = u.exchangeRead;
                v.exchangeWrite[l] = u.exchangeWrite;
            }
        }
        if ((parts & kLaneStructure) != 0) {
            for (std::int32_t j = 0; j < g.unitCount; ++j) {
                const CReverbUnit& u = k.units[j];
                CReverbUnitLanes& v = g.units[j];
                CReverbRampLanes& r = g.ramps[j];
                v.erGain[l] = u.erGain;
                for (int i = 0; i < 4; ++i) {
                    v.outGain[i][l] = u.outGain[i];
                    v.lineGain[i][l] = u.lineGain[i];
                    v.delay[i][l] = u.delay[i];
                }
                v.tap[l] = u.tap;

                r.erGainStart[l] = u.erGainStart;
                r.erGainDelta[l] = u.erGainDelta;
                r.erGainTarget[l] = u.erGainTarget;
                for (int i = 0; i < 4; ++i) {
                    r.outGainStart[i][l] = u.outGainStart[i];
                    r.outGainDelta[i][l] = u.outGainDelta[i];
                    r.outGainTarget[i][l] = u.outGainTarget[i];
                    r.lineGainStart[i][l] = u.lineGainStart[i];
                    r.lineGainDelta[i][l] = u.lineGainDelta[i];
                    r.lineGainTarget[i][l] = u.lineGainTarget[i];
                    r.delayStart[i][l] = u.delayStart[i];
                    r.delayDelta[i][l] = u.delayDelta[i];
                    r.delayTarget[i][l] = u.delayTarget[i];
                }
                r.tapStart[l] = u.tapStart;
                r.tapDelta[l] = u.tapDelta;
                r.tapTarget[l] = u.tapTarget;
            }
        } else if ((parts & kLaneIntTargets) != 0) {
            for (std::int32_t j = 0; j < g.unitCount; ++j) {
                const CReverbUnit& u = k.units[j];
                CReverbRampLanes& r = g.ramps[j];
                for (int i = 0; i < 4; ++i) {
                    r.delayTarget[i][l] = u.delayTarget[i];
                }
                r.tapTarget[l] = u.tapTarget;
            }
        }
    }
    findSharedShape(g);
    g.spanLimit = findSpanLimit(g);
}

// Interleaved state -> lane records: the parts of everything the sample path changes.
void pullLanes(CReverbKernelGroup& g, unsigned parts = kLaneAll)
{
    for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
        CReverbKernel& k = g.lanes[l];
        if ((parts & kLaneSignal) != 0) {
            k.inputLowState = g.inputLowState[l];
            k.inputHighState = g.inputHighState[l];
            k.prevLine1Out = g.prevLine1Out[l];
            k.prevLine0Out = g.prevLine0Out[l];
            k.prevPrevLine0Out = g.prevPrevLine0Out[l];
            for (std::int32_t j = 0; j < CReverbKernel::kMaxUnits; ++j) {
                k.exchange[j] = g.exchange[j][l];
            }
            for (std::int32_t j = 0; j < g.unitCount; ++j) {
                CReverbUnit& u = k.units[j];
                const CReverbUnitLanes& v = g.units[j];
                for (int c = 0; c < 6; ++c) {
                    u.dampState[c] = v.dampState[c][l];
                }
                u.lfo = v.lfo[l];
                u.lfoPrev = v.lfoPrev[l];
            }
        }
        if ((parts & (kLaneStructure | kLaneControl)) != 0) {
            k.isRamping = g.isRamping;
            k.isRampPending = g.isRampPending;
            k.rampRemaining = g.rampRemaining;
            k.rampSubCounter = g.rampSubCounter;
        }
        if ((parts & kLaneStructure) != 0) {
            k.inputDelayIndex = g.inputDelayIndex;
            for (std::int32_t j = 0; j < g.unitCount; ++j) {
                CReverbUnit& u = k.units[j];
                const CReverbUnitLanes& v = g.units[j];
                const CReverbRampLanes& r = g.ramps[j];
                u.writeIndex = g.writeIndex;
                u.erGain = v.erGain[l];
                for (int i = 0; i < 4; ++i) {
                    u.outGain[i] = v.outGain[i][l];
                    u.lineGain[i] = v.lineGain[i][l];
                    u.delay[i] = v.delay[i][l];
                }
                u.tap = v.tap[l];
                // A pending ramp restarts inside the sample path.
                u.erGainStart = r.erGainStart[l];
                u.erGainDelta = r.erGainDelta[l];
                for (int i = 0; i < 4; ++i) {
                    u.outGainStart[i] = r.outGainStart[i][l];
                    u.outGainDelta[i] = r.outGainDelta[i][l];
                    u.lineGainStart[i] = r.lineGainStart[i][l];
                    u.lineGainDelta[i] = r.lineGainDelta[i][l];
                    u.delayStart[i] = r.delayStart[i][l];
                    u.delayDelta[i] = r.delayDelta[i][l];
                }
                u.tapStart = r.tapStart[l];
                u.tapDelta = r.tapDelta[l];
            }
        }
    }
}

// Runs edit on every lane record between a pull of the parts it reads and a push of the parts it
// changes (and those it read).
template <class F>
void editLanes(CReverbKernelGroup& g, unsigned reads, unsigned changes, F&& edit)
{
    if (!g.hasStorage) {
        return;
    }
    pullLanes(g, reads);
    for (CReverbKernel& k : g.lanes) {
        edit(k);
    }
    pushLanes(g, reads | changes);
}

void finishGains(CReverbKernel& k, const CKernelGroupSetUp& s)
{
    finishKernelNetworkGains(k, s.fbMode, s.variation, s.roomSize, s.ambience, s.jitter);
}

// The gains a structure drawn during the ramp left for later (lane records and interleaved
// targets alike).
void finishPendingGains(CReverbKernelGroup& g)
{
    for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
        CReverbKernel& k = g.lanes[l];
        finishGains(k, g.pendingNetwork);
        for (std::int32_t j = 0; j < g.unitCount; ++j) {
            const CReverbUnit& u = k.units[j];
            CReverbRampLanes& r = g.ramps[j];
            r.erGainTarget[l] = u.erGainTarget;
            for (int i = 0; i < 4; ++i) {
                r.outGainTarget[i][l] = u.outGainTarget[i];
                r.lineGainTarget[i][l] = u.lineGainTarget[i];
            }
        }
    }
    g.gainsPending = false;
}

void startGroupRamp(CReverbKernelGroup& g)
{
    for (std::int32_t j = 0; j < g.unitCount; ++j) {
        const CReverbUnitLanes& v = g.units[j];
        CReverbRampLanes& r = g.ramps[j];
        for (int l = 0; l < 4; ++l) {
            r.erGainStart[l] = v.erGain[l];
            r.erGainDelta[l] = r.erGainTarget[l] - v.erGain[l];
            for (int i = 0; i < 4; ++i) {
                r.outGainStart[i][l] = v.outGain[i][l];
                r.outGainDelta[i][l] = r.outGainTarget[i][l] - v.outGain[i][l];
                r.lineGainStart[i][l] = v.lineGain[i][l];
                r.lineGainDelta[i][l] = r.lineGainTarget[i][l] - v.lineGain[i][l];
                r.delayStart[i][l] = v.delay[i][l];
                r.delayDelta[i][l] = r.delayTarget[i][l] - v.delay[i][l];
            }
            r.tapStart[l] = v.tap[l];
            r.tapDelta[l] = r.tapTarget[l] - v.tap[l];
        }
    }
}

// Keeps buffer when it holds at least size doubles and no more than four times that, else swaps it
// for a new one (null when the pool could not give one), zero through and in memory: the room
// beyond the lines in use is then there before a larger unit count reaches it (fresh memory from
// the system comes so, and is not cleared twice). The new one is taken before the old one goes
// back, so that the room of a much higher sample rate waits on the pool's list of larger buffers,
// which the next activation frees.
double* ensureGroupBuffer(double* buffer, CAudioBufferPool& pool, std::int64_t size)
{
    if (buffer != nullptr && CAudioBufferPool::capacitySamples(buffer) >= size &&
        CAudioBufferPool::capacitySamples(buffer) <= 4 * size) {
        return buffer;
    }
    double* taken = CAudioBufferPool::acquireZeroed(&pool, static_cast<std::int32_t>(size * 8));
    CAudioBufferPool::release(buffer);
    return taken;
}

// n writes from position w on (counting down) join range: they follow it, or the range becomes
// the whole length.
void noteWrites(CReverbWrittenRange& range, std::int32_t w, std::int32_t n, std::int32_t length)
{
    if (range.count >= length || n <= 0) {
        return;
    }
    if (range.count == 0) {
        range = {w, std::min(n, length)};
        return;
    }
    std::int32_t next = range.from - range.count;
    next += next < 0 ? length : 0;
    range.count = next == w ? static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{range.count} + n, length))
                            : length;
}

// Zeroes what range says may be written in the length doubles from data on.
void clearWritten(double* data, const CReverbWrittenRange& range, std::int32_t length)
{
    if (range.count <= 0) {
        return;
    }
    if (range.count >= length) {
        std::memset(data, 0, sizeof(double) * static_cast<std::size_t>(length));
        return;
    }
    const std::int32_t lowest = range.from - range.count + 1;
    if (lowest >= 0) {
        std::memset(data + lowest, 0, sizeof(double) * static_cast<std::size_t>(range.count));
    } else {
        std::memset(data, 0, sizeof(double) * static_cast<std::size_t>(range.from + 1));
        std::memset(data + length + lowest, 0, sizeof(double) * static_cast<std::size_t>(-lowest));
    }
}

// The next n samples' writes to the lines in use and to the rings.
void noteBlockWrites(CReverbKernelGroup& g, std::int32_t n)
{
    if (g.wholeWrittenUnits == g.unitCount) {
        return;
    }
    const std::int32_t blocks = CReverbKernelGroup::kLanes * g.unitCount;
    bool whole = true;
    for (std::int32_t b = 0; b < blocks; ++b) {
        noteWrites(g.lineWritten[b], g.writeIndex, n, g.lineLength);
        whole = whole && g.lineWritten[b].count >= g.lineLength;
    }
    noteWrites(g.ringWritten, g.inputDelayIndex, n, g.inputDelayLength);
    whole = whole && g.ringWritten.count >= g.inputDelayLength;
    g.wholeWrittenUnits = whole ? g.unitCount : 0;
}

// What resetKernel clears in every lane, as far as anything was written there.
void clearGroupLines(CReverbKernelGroup& g)
{
    const std::int32_t blocks = CReverbKernelGroup::kLanes * g.unitCount;
    const std::int64_t lineLength = g.lineLength;
    for (std::int32_t b = 0; b < blocks; ++b) {
        CReverbWrittenRange& r = g.lineWritten[b];
        if (r.count >= lineLength) {
            std::memset(g.lineStore + 4 * lineLength * b, 0, sizeof(double) * static_cast<std::size_t>(4 * lineLength));
        } else {
            for (std::int64_t i = 0; i < 4; ++i) {
                clearWritten(g.lineStore + (4 * b + i) * lineLength, r, g.lineLength);
            }
        }
        r = {};
    }
    for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
        clearWritten(g.inputDelay + g.laneRingOffset[l], g.ringWritten, g.inputDelayLength);
    }
    g.ringWritten = {};
    g.wholeWrittenUnits = 0;
}

void detachLanes(CReverbKernelGroup& g)
{
    g.hasStorage = false;
    for (CReverbKernel& k : g.lanes) {
        k.hasStorage = false;
        k.inputDelay = nullptr;
        k.lineStore = nullptr;
    }
}

using GroupBlockFn = void (*)(CReverbKernelGroup&, const double* const*, double* const*, std::int32_t);

// The CPU's vector extensions (__builtin_cpu_supports takes literal names only).
bool cpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

bool cpuHasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}

// Chosen once, when the library is loaded.
const bool kHasAvx2 = cpuHasAvx2();
const bool kHasAvx512 = cpuHasAvx512();
const KernelGroupPath kCpuPath = kHasAvx512 ? KernelGroupPath::SpanAvx512
                                 : kHasAvx2 ? KernelGroupPath::SpanAvx2
                                            : KernelGroupPath::SpanScalar;

GroupBlockFn blockFunction(KernelGroupPath path)
{
    switch (path) {
    case KernelGroupPath::Avx2:
        return processKernelGroupAvx2;
    case KernelGroupPath::SpanScalar:
        return processKernelGroupSpanScalar;
    case KernelGroupPath::SpanAvx2:
        return processKernelGroupSpanAvx2;
    case KernelGroupPath::SpanAvx512:
        return processKernelGroupSpanAvx512;
    case KernelGroupPath::Scalar:
        break;
    }
    return processKernelGroupScalar;
}

const GroupBlockFn kGroupBlock = blockFunction(kCpuPath);

} // namespace

CReverbKernelGroup::CReverbKernelGroup()
{
    // The node's kernel order.
    static constexpr std::int32_t kIn[kLanes] = {0, 1, 0, 1};
    static constexpr std::int32_t kOut[kLanes] = {0, 0, 1, 1};
    for (int l = 0; l < kLanes; ++l) {
        lanes[l].inChannel = kIn[l];
        lanes[l].outChannel = kOut[l];
    }
}

bool allocKernelGroup(CReverbKernelGroup& g, CAudioBufferPool& pool, double fs, std::int32_t unitCount,
                      std::int32_t reserveUnits)
{
    g.hasStorage = false;
    constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();
    std::int64_t ring = 0;
    std::int64_t store = 0;
    if (!kernelBufferSizes(unitCount, fs, ring, store) || 4 * ring * 8 > kMaxBytes || 4 * store * 8 > kMaxBytes) {
        detachLanes(g);
        CAudioLogQueue::process().post("CReverbKernelGroup: unusable sample rate, reverb silent", {fs});
        return false;
    }
    // A reserve that would not fit one buffer at this rate is left out: the units in use still run.
    std::int64_t reservedRing = 0;
    std::int64_t reservedStore = 0;
    if (!kernelBufferSizes(std::max(unitCount, reserveUnits), fs, reservedRing, reservedStore) ||
        4 * reservedStore * 8 > kMaxBytes) {
        reservedStore = store;
    }
    const double* const heldRing = g.inputDelay;
    const double* const heldStore = g.lineStore;
    const std::int32_t heldRingLength = g.inputDelayLength;
    const std::int32_t heldLineLength = g.lineLength;
    g.inputDelay = ensureGroupBuffer(g.inputDelay, pool, 4 * ring);
    g.lineStore = ensureGroupBuffer(g.lineStore, pool, 4 * reservedStore);
    if (g.inputDelay == nullptr || g.lineStore == nullptr) {
        freeKernelGroup(g);
        CAudioLogQueue::process().post("CReverbKernelGroup: no memory for the reverb lines, reverb silent",
                                       {static_cast<double>(4 * ring), static_cast<double>(4 * store)});
        return false;
    }
    for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
        CReverbKernel& k = g.lanes[l];
        k.unitCount = unitCount;
        k.inputDelay = g.inputDelay + l * ring;
        k.lineStore = g.lineStore + l * store;
        layoutKernel(k, fs); // the sizes were checked above
        g.laneRingOffset[l] = static_cast<std::int32_t>(l * ring);
        g.laneLineOffset[l] = static_cast<std::int32_t>(l * store);
    }
    g.lineLength = g.lanes[0].units[0].lineLength;
    for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
        for (int u = 0; u < 2; ++u) {
            g.pairRingOffset[4 * u + l] = g.laneRingOffset[l];
            g.pairLineOffset[4 * u + l] = g.laneLineOffset[l] + u * 4 * g.lineLength;
        }
    }
    g.inputDelayLength = g.lanes[0].inputDelayLength;
    // A new buffer is zeroed through; one kept at other lengths may hold anything anywhere.
    if (g.lineStore != heldStore || g.lineLength != heldLineLength) {
        const std::int32_t count = g.lineStore != heldStore ? 0 : std::numeric_limits<std::int32_t>::max();
        for (CReverbWrittenRange& r : g.lineWritten) {
            r = {0, count};
        }
        g.wholeWrittenUnits = 0;
    }
    if (g.inputDelay != heldRing || g.inputDelayLength != heldRingLength) {
        g.ringWritten = {0, g.inputDelay != heldRing ? 0 : std::numeric_limits<std::int32_t>::max()};
        g.wholeWrittenUnits = 0;
    }
    g.prefetch = 4 * store * 8 >= kGroupPrefetchFromBytes;
    g.gainsPending = false; // the layout dropped every target
    g.hasStorage = true;
    pushLanes(g);
    return true;
}

void freeKernelGroup(CReverbKernelGroup& g)
{
    detachLanes(g);
    CAudioBufferPool::release(g.lineStore);
    g.lineStore = nullptr;
    CAudioBufferPool::release(g.inputDelay);
    g.inputDelay = nullptr;
}

void setUpKernelGroup(CReverbKernelGroup& g, const CKernelGroupSetUp& s)
{
    if (!s.damping && !s.network && !s.dampFlags && !s.reset) {
        return;
    }
    // Damping sets coefficients from its arguments alone; the network reads the ramp's control and
    // the values it ramps from, and changes the structure and the routing; the flags are set
    // outright; a reset changes everything.
    unsigned reads = 0;
    unsigned changes = 0;
    if (s.damping) {
        changes |= kLaneCoefs;
    }
    // A structure drawn while a ramp runs only waits for that ramp's end: its gains are worked out
    // then (finishPendingGains), unless a reset takes the targets first; meanwhile it reads and
    // changes the ramp's control, the integer targets and the routing alone. The lanes ramp
    // together, so all of them put their gains off or none.
    const bool putOff = s.network && !s.reset && g.hasStorage && g.isRamping;
    if (s.network) {
        reads |= putOff ? kLaneControl : kLaneStructure;
        changes |= putOff ? kLaneShape | kLaneIntTargets : kLaneShape;
    }
    if (s.dampFlags) {
        changes |= kLaneShape;
    }
    if (s.reset) {
        reads = kLaneAll;
    }
    const bool finishFirst = g.gainsPending && s.reset && !s.network;
    // Each call edits its own lane alone, so lane after lane gives what call after call gives.
    editLanes(g, reads, changes, [&](CReverbKernel& k) {
        if (s.damping) {
            setKernelDamping(k, s.dampLo, s.dampHi);
        }
        if (s.network && !(putOff && buildKernelNetworkPending(k, s.fbMode, s.variation, s.roomSize, s.ambience, s.jitter))) {
            buildKernelNetwork(k, s.fbMode, s.variation, s.roomSize, s.ambience, s.jitter);
        }
        if (finishFirst) {
            finishGains(k, g.pendingNetwork);
        }
        if (s.dampFlags) {
            for (std::int32_t j = 0; j < k.unitCount; ++j) {
                k.units[j].bypassDamp1 = s.bypassDamp1;
                k.units[j].bypassDamp2 = s.bypassDamp2;
            }
        }
        if (s.reset) {
            resetKernelState(k); // the lines and rings are cleared below, as far as written
        }
    });
    if (s.network && g.hasStorage) {
        g.gainsPending = putOff;
        g.pendingNetwork = s;
    } else if (finishFirst) {
        g.gainsPending = false;
    }
    if (s.reset && g.hasStorage) {
        clearGroupLines(g);
    }
}

void setKernelGroupDamping(CReverbKernelGroup& g, double dampLo, double dampHi)
{
    CKernelGroupSetUp s;
    s.damping = true;
    s.dampLo = dampLo;
    s.dampHi = dampHi;
    setUpKernelGroup(g, s);
}

void buildKernelGroupNetwork(CReverbKernelGroup& g, std::int32_t fbMode, std::int32_t variation, double roomSize,
                             double ambience, double jitter)
{
    CKernelGroupSetUp s;
    s.network = true;
    s.fbMode = fbMode;
    s.variation = variation;
    s.roomSize = roomSize;
    s.ambience = ambience;
    s.jitter = jitter;
    setUpKernelGroup(g, s);
}

void setKernelGroupDampFlags(CReverbKernelGroup& g, std::int32_t bypassDamp1, std::int32_t bypassDamp2)
{
    CKernelGroupSetUp s;
    s.dampFlags = true;
    s.bypassDamp1 = bypassDamp1;
    s.bypassDamp2 = bypassDamp2;
    setUpKernelGroup(g, s);
}

void resetKernelGroup(CReverbKernelGroup& g)
{
    CKernelGroupSetUp s;
    s.reset = true;
    setUpKernelGroup(g, s);
}

void kernelGroupRampStep(CReverbKernelGroup& g)
{
    g.rampRemaining = g.rampRemaining - 1;
    const double e = 1.0 - static_cast<double>(g.rampRemaining) / static_cast<double>(g.rampSteps);
    const auto q = static_cast<std::int32_t>(roundHalfAway(2048.0 * e));
    for (std::int32_t j = 0; j < g.unitCount; ++j) {
        CReverbUnitLanes& v = g.units[j];
        const CReverbRampLanes& r = g.ramps[j];
        for (int l = 0; l < 4; ++l) {
            v.erGain[l] = r.erGainDelta[l] * e + r.erGainStart[l];
            for (int i = 0; i < 4; ++i) {
                v.outGain[i][l] = r.outGainDelta[i][l] * e + r.outGainStart[i][l];
                v.lineGain[i][l] = r.lineGainDelta[i][l] * e + r.lineGainStart[i][l];
                v.delay[i][l] = groupRampInt(q, r.delayDelta[i][l], r.delayStart[i][l]);
            }
            v.tap[l] = groupRampInt(q, r.tapDelta[l], r.tapStart[l]);
        }
    }
    if (g.rampRemaining <= 0) {
        if (g.isRampPending) {
            g.isRampPending = false;
            g.rampRemaining = g.rampSteps;
            if (g.gainsPending) {
                finishPendingGains(g);
            }
            startGroupRamp(g);
        } else {
            g.isRamping = false;
        }
    }
}

std::int32_t planRampSegments(CReverbKernelGroup& g, std::int32_t S)
{
    // The moved values lie together at the start of a unit's record: the gains, then tap and delays.
    static_assert(offsetof(CReverbUnitLanes, outGain) == offsetof(CReverbUnitLanes, erGain) + sizeof(double[4]));
    static_assert(offsetof(CReverbUnitLanes, lineGain) == offsetof(CReverbUnitLanes, outGain) + sizeof(double[4][4]));
    static_assert(offsetof(CReverbUnitLanes, delay) == offsetof(CReverbUnitLanes, tap) + sizeof(std::int32_t[4]));
    static_assert(offsetof(CReverbRampedLanes, lineGain) + sizeof(double[4][4]) == offsetof(CReverbRampedLanes, tap));
    static_assert(offsetof(CReverbRampedLanes, delay) == offsetof(CReverbRampedLanes, tap) + sizeof(std::int32_t[4]));
    constexpr std::size_t kGainBytes = sizeof(double) * 36;
    constexpr std::size_t kIndexBytes = sizeof(std::int32_t) * 20;
    std::int32_t segments = 0;
    for (std::int32_t i = 0; i < S;) {
        std::int32_t length = S - i;
        if (g.isRamping) {
            g.rampSubCounter = g.rampSubCounter + 1;
            if (g.rampSubCounter >= 8) {
                g.rampSubCounter = 0;
                kernelGroupRampStep(g);
            }
            if (g.isRamping) {
                // The samples after the first count towards the next step, which opens a segment.
                length = std::min(length, 8 - g.rampSubCounter);
                g.rampSubCounter = g.rampSubCounter + (length - 1);
            }
        }
        g.segmentStart[segments] = i;
        for (std::int32_t j = 0; j < g.unitCount; ++j) {
            const CReverbUnitLanes& v = g.units[j];
            CReverbRampedLanes& r = g.segments[segments * g.unitCount + j];
            std::memcpy(r.erGain, v.erGain, kGainBytes);
            std::memcpy(r.tap, v.tap, kIndexBytes);
        }
        ++segments;
        i += length;
    }
    g.segmentStart[segments] = S;
    return segments;
}

void processKernelGroupScalar(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t n)
{
    runKernelGroup<ScalarLanes>(g, in, out, n);
}

void processKernelGroupSpanScalar(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t n)
{
    runKernelGroupSpans<ScalarLanes>(g, in, out, n);
}

void processKernelGroupBlockOn(KernelGroupPath path, CReverbKernelGroup& g, const double* const in[4],
                               double* const out[4], std::int32_t n)
{
    if (!g.hasStorage) {
        for (int l = 0; l < CReverbKernelGroup::kLanes; ++l) {
            for (std::int32_t i = 0; i < n; ++i) {
                out[l][i] = 0.0;
            }
        }
        return;
    }
    noteBlockWrites(g, n);
    blockFunction(path)(g, in, out, n);
}

void processKernelGroupBlock(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t n)
{
    if (!g.hasStorage) {
        processKernelGroupBlockOn(KernelGroupPath::Scalar, g, in, out, n);
        return;
    }
    noteBlockWrites(g, n);
    kGroupBlock(g, in, out, n);
}

KernelGroupPath kernelGroupPath()
{
    return kCpuPath;
}

const char* kernelGroupPathName(KernelGroupPath path)
{
    switch (path) {
    case KernelGroupPath::Scalar:
        return "Scalar";
    case KernelGroupPath::Avx2:
        return "Avx2";
    case KernelGroupPath::SpanScalar:
        return "SpanScalar";
    case KernelGroupPath::SpanAvx2:
        return "SpanAvx2";
    case KernelGroupPath::SpanAvx512:
        return "SpanAvx512";
    }
    return "?";
}

bool kernelGroupPathAvailable(KernelGroupPath path)
{
    switch (path) {
    case KernelGroupPath::Scalar:
    case KernelGroupPath::SpanScalar:
        return true;
    case KernelGroupPath::Avx2:
    case KernelGroupPath::SpanAvx2:
        return kHasAvx2;
    case KernelGroupPath::SpanAvx512:
        return kHasAvx512;
    }
    return false;
}

} // namespace kep
