#pragma once
// The kernel group's span path, written once over the lane type L of ReverbKernelLanes.h (included
// first). It runs the very operations of the per-sample path, in the same order for every value,
// but with the sample loop turned inside out over a span of S samples (runKernelSpan says how).
// This is exact only while nothing a span writes is read again inside it: every line value read in
// the span must have been written before it (every line's effective delay, and the least offset of
// line 3's modulated read, at least S) and the input ring's writes must not reach the taps' reads
// (S at most the ring length minus the longest tap). CReverbKernelGroup::spanLimit holds the least
// of these over every value the delays and taps take until the next set-up call; a structure with a
// shorter limit than kMinSpan runs sample by sample. A span also ends where the write positions wrap
// and before a ramp step, so the delays, taps and gains are constant inside it.
//
// Implementation notes: the lines (256 of them at 16 units) are far more streams than a core's
// hardware prefetcher follows, and gathers fetch one sample of each at a time; so each lane's 8
// samples of a line come with one load and a transpose where nothing wraps inside them, the
// writes go out 8 samples at a time the same way, and the next group's positions are asked for
// while a group runs.

#include "Audio/Processes/CReverbKernelGroup.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace kep {
namespace {

// What the span path asks of a lane type whose vectors hold one unit of the four kernels, in terms
// of its plain operations: such a type derives from OneUnitLanes<itself>.
template <class Self>
struct OneUnitLanes {
    static constexpr std::int32_t kUnits = 1;
    // Whether four samples' line writes stay in registers (writeFourRows) rather than in rows.
    static constexpr bool kRowsInRegisters = false;
    using Quad = Self;
    static auto loadU(const double* p, const double* /*second unit*/) { return Self::load(p); }
    template <class V>
    static void storeU(double* p, double* /*second unit*/, const V& a)
    {
        Self::store(p, a);
    }
    static auto loadiU(const std::int32_t* p, const std::int32_t* /*second unit*/) { return Self::loadi(p); }
    static auto broadcastQ(const double* p) { return Self::load(p); }
    // A group's lanes in the span buffers (aligned for the vector).
    static auto loadPair(const double* p) { return Self::load(p); }
    template <class V>
    static void storePair(double* p, const V& a)
    {
        Self::store(p, a);
    }
    static auto loadLanes(const double* p) { return Self::load(p); }
    // rows[r][l] to target[l] - first - r for r below count (a line's samples lie downwards from
    // its write position).
    static void writeRows(double* const* target, std::int32_t first, std::int32_t count, const double (*rows)[8])
    {
        for (int l = 0; l < 4; ++l) {
            double* const p = target[l] - first;
            for (std::int32_t r = 0; r < count; ++r) {
                p[-r] = rows[r][l];
            }
        }
    }
    // Chain mode's line 1 as the group hears it: that of the unit before, at p.
    template <class V>
    static V chainLine1(const double* p, const V& /*the group's own line 1*/)
    {
        return Self::load(p);
    }
    // All lanes to p (aligned for the vector).
    template <class V>
    static void storeLanes(double* p, const V& a)
    {
        Self::store(p, a);
    }
    // to = from + (c, e): the line outputs' sum in to[0..3], the early reflections' in to[4..7].
    template <class V>
    static void accumulateSums(double* to, const double* from, const V& c, const V& e)
    {
        Self::store(to, Self::add(Self::load(from), c));
        Self::store(to + 4, Self::add(Self::load(from + 4), e));
    }
};

// Prefetch of the positions a group of units reads and writes in a span, one cache line of each
// stream every kSpanPrefetchEvery samples while the group before it runs: the lines hold 256 and
// more streams, far more than the hardware prefetcher follows. Hints only: results do not depend
// on them.
constexpr std::int32_t kSpanPrefetchEvery = 8;
// Below this size of all lines (4 units at 48 kHz take 3.6 MB) the span paths run faster without
// the prefetch: the cache hierarchy keeps up with their contiguous reads, and the hints only take
// the core's miss buffers from the loads. Measured on a 48 KB L1 / 1 MB L2 core: complexity 0 gains
// about 10 % without it, higher unit counts lose.
constexpr std::int64_t kSpanPrefetchFromBytes = std::int64_t{4} << 20;

// The units' sums before the first unit.
alignas(64) constexpr double kZeroSums[8] = {};

// A position no read takes (see the carry of line 3's reads in runKernelSpan).
alignas(32) constexpr std::int32_t kNoCarry[8] = {-8, -8, -8, -8, -8, -8, -8, -8};

// Where a stream's chunks lie, by lane, as indexes from the stream's base: the 8 samples of lane l
// for the chunk at sample i of the span start at from[l] - i (its lowest position; the chunk's
// first sample is the highest), for every chunk at a sample up to `last`, above which some lane
// wraps. Planned at one chunk, this holds for the following ones while the stream's delays stay,
// so that a chunk finds its loads' addresses with one scalar compare, without taking its
// positions out of a vector.
struct SpanRows {
    std::int32_t from[8] = {};
    std::int32_t last = -1; // below any chunk: plan at the next one
};

// Plans s at the chunk at sample i whose first sample reads the positions `at` (wrapped), each
// lane's data `offset` further. Where a lane lies outside 7 to `highest` no chunk is planned
// (s.last below i).
template <class L>
inline void planRows(SpanRows& s, typename L::I at, typename L::I offset, std::int32_t i, std::int32_t highest)
{
    alignas(32) std::int32_t pos[8];
    alignas(32) std::int32_t off[8];
    L::storei(pos, at);
    L::storei(off, offset);
    std::int32_t least = pos[0];
    std::int32_t most = pos[0];
    for (int l = 0; l < 4 * L::kUnits; ++l) {
        least = std::min(least, pos[l]);
        most = std::max(most, pos[l]);
        s.from[l] = off[l] + pos[l] - 7 + i;
    }
    s.last = least >= 7 && most <= highest ? i + least - 7 : i - 1;
}

// Which of a group's line reads a pass takes (bit k: line k), and whether it reads the tap and
// writes the lines.
struct SpanPass {
    unsigned lines = 0;
    bool second = false; // the second pass: the tap, the writes and the oscillator's line 3
};

struct SpanPrefetch {
    // Two units of four kernels: four lines and the tap each. Addresses are kept as numbers: a
    // stream that wraps inside the span is asked for below its data's start (a hint, never read).
    static constexpr int kMaxStreams = 2 * 4 * 5;
    std::uintptr_t read[kMaxStreams]; // a stream's position at the span's first sample; it moves down
    std::uintptr_t write[2 * 4 * 4];  // a line's write position at the span's first sample
    int reads = 0;
    int writes = 0;

    // The position `at` of data of the given length (at < 2 length), as read at the span's first
    // sample.
    void addRead(const double* data, std::int32_t at, std::int32_t length)
    {
        read[reads++] = reinterpret_cast<std::uintptr_t>(data + (at >= length ? at - length : at));
    }

    // The streams of units first to first + units - 1 in the given pass of a span that starts at
    // ring position n0 and line position w0.
    void plan(const CReverbKernelGroup& g, std::int32_t first, std::int32_t units, SpanPass pass, std::int32_t n0,
              std::int32_t w0)
    {
        reads = writes = 0;
        const std::int32_t L = g.lineLength;
        for (std::int32_t u = first; u < first + units; ++u) {
            const CReverbUnitLanes& v = g.units[u];
            const double* const line0 = g.lineStore + static_cast<std::int64_t>(4 * u) * L;
            for (int l = 0; l < 4; ++l) {
                const double* const lane = line0 + g.laneLineOffset[l];
                for (int k = 0; k < 3; ++k) {
                    if ((pass.lines & (1u << k)) != 0) {
                        addRead(lane + k * L, w0 + v.delay[k][l], L);
                    }
                }
                if (pass.second) {
                    // Line 3's read follows its oscillator, which moves by far less than a cache
                    // line over a span.
                    addRead(lane + 3 * L, w0 + static_cast<std::int32_t>((1.0 - (v.lfo[l] + v.lfoOffset[l])) * v.delay[3][l]), L);
                    addRead(g.inputDelay + g.laneRingOffset[l], n0 + v.tap[l], g.inputDelayLength);
                    for (int k = 0; k < 4; ++k) {
                        write[writes++] = reinterpret_cast<std::uintptr_t>(lane + k * L + w0);
                    }
                }
            }
        }
    }

    // The streams' positions at sample i of the span. Always inlined: g++ takes a function that
    // only prefetches for one without effects and drops its calls.
    [[gnu::always_inline]] void issue(std::int32_t i) const
    {
        const std::uintptr_t back = sizeof(double) * static_cast<std::uintptr_t>(i);
        for (int s = 0; s < reads; ++s) {
            __builtin_prefetch(reinterpret_cast<const void*>(read[s] - back), 0, 3);
        }
        for (int s = 0; s < writes; ++s) {
            __builtin_prefetch(reinterpret_cast<const void*>(write[s] - back), 1, 3);
        }
    }
};

// A group's gains of the mix over a segment (lines 0-3, outputs 0-3, early reflections).
template <class L>
struct MixGains {
    typename L::D line[4];
    typename L::D out[4];
    typename L::D er;
};

template <class L>
MixGains<L> mixGains(const double (*lineU)[4], const double (*lineV)[4], const double (*outU)[4],
                     const double (*outV)[4], const double* erU, const double* erV)
{
    MixGains<L> ga;
    for (int k = 0; k < 4; ++k) {
        ga.line[k] = L::loadU(lineU[k], lineV[k]);
        ga.out[k] = L::loadU(outU[k], outV[k]);
    }
    ga.er = L::loadU(erU, erV);
    return ga;
}

// A damping stage of line 1 or 2 over registers: a damped line leaves its filter output in y; an
// undamped one keeps its input, its filter holding 0 and that input.
template <class L, bool kDamped>
inline void dampSpanLine(typename L::D& y, typename L::D& lowState, typename L::D& highState, typename L::D lowCoef,
                         typename L::D highCoef)
{
    if constexpr (kDamped) {
        lowState = L::add(L::mul(L::sub(y, lowState), lowCoef), lowState);
        y = L::add(L::mul(L::sub(y, L::add(lowState, highState)), highCoef), highState);
    }
    highState = y;
}

// The span over S samples starting at sample `at` of the block, in `segments` segments of
// g.segmentStart: with `ramped`, each takes its delays, taps and gains from g.segments, else the
// one segment takes them from g.units. L's vectors hold L::kUnits units of the four kernels (lane
// l + 4u is kernel l of the u-th unit), a group; L::Quad is the type over the four kernels of one
// unit, which runs what belongs to no unit. The units' sums are added unit after unit, in index
// order.
//   1. The input damping and the ring writes of the span.
//   2. First pass, over the groups whose lines other units hear before the group itself runs: the
//      reads and damping of line 0 of every group in exchange mode (a unit may hear any unit's
//      line 0), of lines 0 and 1 of the last group in chain mode (the first units hear them from
//      the sample before), into the span buffers.
//   3. Second pass, group after group: the remaining line reads, the tap, the oscillator and the
//      damping, into the span buffers; then the coupling (from the span buffers, shifted by one
//      sample where the per-sample order has it from the previous sample), the mix and the sums,
//      with the writes going to the lines every 8 samples.
// A group's working set stays in the core's first-level cache, and while one pass runs the lines
// of the next one are asked for.
template <class L, int kRouting, int kDamping>
void runKernelSpan(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t at,
                   std::int32_t S, bool ramped, std::int32_t segments)
{
    using D = typename L::D;
    using I = typename L::I;
    using Q = typename L::Quad;
    using QD = typename Q::D;
    constexpr std::int32_t kUnits = L::kUnits;
    constexpr bool kChain = kRouting == CReverbKernelGroup::kChain;

    const std::int32_t unitCount = g.unitCount;
    const std::int32_t lineLength = g.lineLength;
    const std::int32_t ringLength = g.inputDelayLength;
    const I laneLine = L::loadi(g.pairLineOffset);
    const I laneRing = L::loadi(g.pairRingOffset);
    double* const ring = g.inputDelay;
    double* const store = g.lineStore;
    const D one = L::set1(1.0);
    const std::int32_t n0 = g.inputDelayIndex; // the span never wraps either position
    const std::int32_t w0 = g.writeIndex;
    CReverbSpanLines& spans = g.spanLines;
    const std::int32_t spanRows = g.spanRows;
    const std::int32_t lastPair = (unitCount - 1) / 2;
    // Unit j's four kernels in the span buffers at sample row s (the pair's lanes 4 (j % 2) on).
    const auto line0Of = [&](std::int32_t j, std::int32_t s) { return &spans.line0[j / 2 * spanRows + s][4 * (j % 2)]; };
    const auto line1Of = [&](std::int32_t j, std::int32_t s) {
        const std::int32_t pair = j / 2;
        return &spans.line1[pair == lastPair ? 2 : pair % 2][s][4 * (j % 2)];
    };
    // Unit j's values over segment seg of a ramp.
    const auto segmentOf = [&](std::int32_t seg, std::int32_t j) -> const CReverbRampedLanes& {
        return g.segments[seg * unitCount + j];
    };
    CReverbSpanInput& sp = g.spanInput;
    const std::int32_t groups = unitCount / kUnits;
    // In chain mode the first pass runs the groups of the last two units (unitCount is a multiple
    // of kUnits, at least 2); in exchange mode every group.
    const std::int32_t firstPasses = kChain ? 2 / kUnits : groups;
    const auto firstPassGroup = [&](std::int32_t p) { return kChain ? unitCount - 2 + p * kUnits : p * kUnits; };

    // The lines each pass reads of group j (its first unit).
    const auto firstPass = [&](std::int32_t j) -> SpanPass {
        if constexpr (kChain) {
            return {j + kUnits - 1 == unitCount - 1 ? 3u : j == unitCount - 2 ? 1u : 0u, false};
        } else {
            return {1u, false};
        }
    };
    const auto secondPass = [&](std::int32_t j) -> SpanPass { return {7u & ~firstPass(j).lines, true}; };

    // The passes in order, for the prefetch: the first passes that read anything, the second
    // passes, then the next span's first pass.
    const bool prefetch =
        g.prefetch && std::int64_t{CReverbKernelGroup::kLanes} * 4 * unitCount * lineLength * 8 >= kSpanPrefetchFromBytes;
    SpanPrefetch ahead;
    const std::int32_t nNext = (n0 - S + 1 != 0 ? n0 - S + 1 : ringLength) - 1;
    const std::int32_t wNext = (w0 - S + 1 != 0 ? w0 - S + 1 : lineLength) - 1;
    const auto planPass = [&](std::int32_t p) {
        if (p < firstPasses) {
            const std::int32_t j = firstPassGroup(p);
            ahead.plan(g, j, kUnits, firstPass(j), n0, w0);
        } else if (p < firstPasses + groups) {
            const std::int32_t j = (p - firstPasses) * kUnits;
            ahead.plan(g, j, kUnits, secondPass(j), n0, w0);
        } else {
            const std::int32_t j = firstPassGroup(0);
            ahead.plan(g, j, kUnits, firstPass(j), nNext, wNext);
        }
    };

    // 1. Input damping and the ring writes.
    {
        const QD lowCoef = Q::load(g.inputLowCoef);
        const QD highCoef = Q::load(g.inputHighCoef);
        QD lowState = Q::load(g.inputLowState);
        QD highState = Q::load(g.inputHighState);
        for (std::int32_t i = 0; i < S; ++i) {
            const std::int32_t s = at + i;
            const QD x = Q::finiteOrZero(Q::set(in[0][s], in[1][s], in[2][s], in[3][s]));
            lowState = Q::add(Q::mul(Q::sub(x, lowState), lowCoef), lowState);
            const QD y = Q::add(Q::mul(Q::sub(x, Q::add(lowState, highState)), highCoef), highState);
            highState = y;
            Q::store(sp.input[i], y);
            Q::scatter(ring + (n0 - i), g.laneRingOffset, y);
        }
        Q::store(g.inputLowState, lowState);
        Q::store(g.inputHighState, highState);
    }

    // What the first samples of the span hear from before it.
    if constexpr (kChain) {
        Q::store(line0Of(unitCount - 1, 0), Q::load(g.prevLine0Out));
        Q::store(line0Of(unitCount - 2, 0), Q::load(g.prevPrevLine0Out));
        Q::store(line1Of(unitCount - 1, 0), Q::load(g.prevLine1Out));
    } else {
        for (std::int32_t j = 0; j < unitCount; ++j) {
            Q::store(line0Of(j, 0), Q::load(g.exchange[j]));
        }
    }

    // The reads of group j that `pass` names, with the oscillator and the damping, into the span
    // buffers, in chunks of 8 samples (shorter where a ramp step cuts a segment): each lane's
    // samples of a stream come with one contiguous load (rows) wherever that stream does not wrap
    // inside the chunk, rather than one gather per sample. p is the pass's place in the span's
    // order, for the prefetch.
    const auto readPass = [&](std::int32_t j, SpanPass pass, std::int32_t p) {
        CReverbUnitLanes& u = g.units[j];
        CReverbUnitLanes& v = g.units[j + kUnits - 1];
        const double* const line0 = store + static_cast<std::int64_t>(4 * j) * lineLength;
        const double* const line1 = line0 + lineLength;
        const double* const line2 = line1 + lineLength;
        const double* const line3 = line2 + lineLength;
        const bool with0 = (pass.lines & 1u) != 0;
        const bool with1 = (pass.lines & 2u) != 0;
        const bool with2 = pass.second;
        // The span buffers this pass fills (rows of 8 doubles), as locals: the vector stores may
        // alias anything, which would have every captured pointer read again after each of them.
        double* const dst0 = line0Of(j, 1);
        double* const dst1 = line1Of(j, 1);
        double* const dstTap = &sp.tap[0][0];
        double* const dst2 = &sp.line2[0][0];
        double* const dst3 = &sp.line3[0][0];
        D co[6];
        D st[6];
        for (int k = 0; k < 6; ++k) {
            co[k] = L::loadU(u.dampCoef[k], v.dampCoef[k]);
            st[k] = L::loadU(u.dampState[k], v.dampState[k]);
        }
        const D lfoCoef = L::loadU(u.lfoCoef, v.lfoCoef);
        const D lfoOffset = L::loadU(u.lfoOffset, v.lfoOffset);
        D lfo = L::loadU(u.lfo, v.lfo);
        D lfoPrev = L::loadU(u.lfoPrev, v.lfoPrev);
        if (prefetch) {
            planPass(p + 1);
            // The hints go out one cache line per stream at every eighth sample of this pass, from
            // each run's top line down; a run that does not start at a line's top ends in one line
            // more, which would come from memory on demand at the pass's end: it is asked for now.
            // Short spans have twice as many such ends per sample as long ones.
            ahead.issue(S - 1);
        }
        // The oscillator's step at write position w: line 3's read position m (before the wrap)
        // and the fraction between it and the next.
        const auto oscillate = [&](std::int32_t w, const D& depth, I& m, D& frac) {
            const D s = lfo;
            lfo = L::sub(L::mul(lfoCoef, s), lfoPrev);
            lfoPrev = s;
            const D pos = L::add(L::mul(L::sub(one, L::add(s, lfoOffset)), depth), L::set1(static_cast<double>(w)));
            m = L::truncate(pos);
            frac = L::sub(pos, L::toDouble(m));
        };
        // The rows of a stream that reads `delay` samples above position `pos` (both for the
        // chunk's first sample, sample i of the span), rows[r] for its sample r below count: one
        // load per lane where the stream does not wrap inside the chunk, else one gather per row.
        const auto readStream = [&](SpanRows& plan, const double* base, const I& delay, std::int32_t i,
                                    std::int32_t pos, std::int32_t length, const I& offset, std::int32_t count,
                                    D rows[8]) {
            if (i > plan.last) [[unlikely]] {
                planRows<L>(plan, L::wrap(L::addi(delay, pos), length), offset, i, length - 1);
                if (i > plan.last) {
                    for (std::int32_t r = 0; r < count; ++r) {
                        rows[r] = L::gather(base, L::addv(L::wrap(L::addi(delay, pos - r), length), offset));
                    }
                    return;
                }
            }
            L::readRows(base, plan.from, i, rows);
        };
        // The streams' plans; a segment's delays start them afresh. Line 3's holds while its
        // positions stay the same distance (plan3At, by lane) above the write position.
        SpanRows plan0;
        SpanRows plan1;
        SpanRows plan2;
        SpanRows planTap;
        SpanRows plan3;
        I plan3At = L::loadi(kNoCarry);
        // Line 3's second read of a chunk's first sample is the first read of the previous chunk's
        // last sample where the positions follow on (carry holds that position and value).
        I carryAt = L::loadi(kNoCarry);
        D carry = one;
        // Up to 8 samples from sample i on, one stream after the other (each value's operations
        // stay in their order; only independent values interleave). A full chunk is unrolled.
        const auto chunk = [&](auto full, std::int32_t i, std::int32_t n, const I& delay0, const I& delay1,
                               const I& delay2, const I& tap, const D& depth) {
            const std::int32_t count = decltype(full)::value ? 8 : n;
            const std::int32_t w = w0 - i;
            // Lines 0 and 1 sample by sample together where both are read: their damping filters
            // are two chains of dependent operations that then overlap.
            const auto damp0 = [&](std::int32_t r, const D& y) {
                st[0] = L::add(L::mul(L::sub(y, st[0]), co[0]), st[0]);
                st[1] = L::add(L::mul(L::sub(y, L::add(st[0], st[1])), co[1]), st[1]);
                L::storePair(dst0 + 8 * (i + r), st[1]);
            };
            const auto damp1 = [&](std::int32_t r, D y) {
                dampSpanLine<L, (kDamping & 1) != 0>(y, st[2], st[3], co[2], co[3]);
                L::storePair(dst1 + 8 * (i + r), y);
            };
            if (with0 && with1) {
                D y0[8];
                D y1[8];
                readStream(plan0, line0, delay0, i, w, lineLength, laneLine, count, y0);
                readStream(plan1, line1, delay1, i, w, lineLength, laneLine, count, y1);
                for (std::int32_t r = 0; r < count; ++r) {
                    damp0(r, y0[r]);
                    damp1(r, y1[r]);
                }
            } else if (with0) {
                D y[8];
                readStream(plan0, line0, delay0, i, w, lineLength, laneLine, count, y);
                for (std::int32_t r = 0; r < count; ++r) {
                    damp0(r, y[r]);
                }
            } else if (with1) {
                D y[8];
                readStream(plan1, line1, delay1, i, w, lineLength, laneLine, count, y);
                for (std::int32_t r = 0; r < count; ++r) {
                    damp1(r, y[r]);
                }
            }
            if (with2) {
                D y[8];
                readStream(planTap, ring, tap, i, n0 - i, ringLength, laneRing, count, y);
                for (std::int32_t r = 0; r < count; ++r) {
                    L::storeLanes(dstTap + 8 * (i + r), y[r]);
                }
                readStream(plan2, line2, delay2, i, w, lineLength, laneLine, count, y);
                for (std::int32_t r = 0; r < count; ++r) {
                    dampSpanLine<L, (kDamping & 2) != 0>(y[r], st[4], st[5], co[4], co[5]);
                    L::storeLanes(dst2 + 8 * (i + r), y[r]);
                }
                // Line 3's read moves down one sample per sample but where the oscillator crosses
                // a whole sample, which is rare: then the reads of each lane lie together, the
                // second of each pair being the first of the sample before.
                I m[8];
                D frac[8];
                oscillate(w, depth, m[0], frac[0]); // a chunk has at least one sample
                for (std::int32_t r = 1; r < count; ++r) {
                    oscillate(w - r, depth, m[r], frac[r]);
                }
                const I m0 = L::wrap(m[0], lineLength);
                D t0[8];
                D t1[8];
                bool rows = L::descendsByOne(m, count);
                if (rows) {
                    const I at = L::addi(m[0], -w);
                    if (i > plan3.last || !L::allEqual(at, plan3At)) [[unlikely]] {
                        planRows<L>(plan3, m0, laneLine, i, lineLength - 2);
                        plan3At = at;
                        rows = i <= plan3.last;
                    }
                }
                if (rows) {
                    L::readRows(line3, plan3.from, i, t0);
                    t1[0] = L::allEqual(L::addi(m0, 1), carryAt) ? carry
                                                                 : L::gather(line3, L::addv(L::addi(m0, 1), laneLine));
                    for (std::int32_t r = 1; r < count; ++r) {
                        t1[r] = t0[r - 1];
                    }
                    carryAt = L::addi(m0, 1 - count);
                    carry = t0[count - 1];
                } else {
                    for (std::int32_t r = 0; r < count; ++r) {
                        t0[r] = L::gather(line3, L::addv(L::wrap(m[r], lineLength), laneLine));
                        t1[r] = L::gather(line3, L::addv(L::wrap(L::addi(m[r], 1), lineLength), laneLine));
                    }
                    carryAt = L::loadi(kNoCarry);
                }
                for (std::int32_t r = 0; r < count; ++r) {
                    L::storeLanes(dst3 + 8 * (i + r), L::add(L::mul(L::sub(t1[r], t0[r]), frac[r]), t0[r]));
                }
            }
        };
        for (std::int32_t seg = 0; seg < segments; ++seg) {
            const std::int32_t(*const delayU)[4] = ramped ? segmentOf(seg, j).delay : u.delay;
            const std::int32_t(*const delayV)[4] = ramped ? segmentOf(seg, j + kUnits - 1).delay : v.delay;
            const std::int32_t* const tapU = ramped ? segmentOf(seg, j).tap : u.tap;
            const std::int32_t* const tapV = ramped ? segmentOf(seg, j + kUnits - 1).tap : v.tap;
            const I delay0 = L::loadiU(delayU[0], delayV[0]);
            const I delay1 = L::loadiU(delayU[1], delayV[1]);
            const I delay2 = L::loadiU(delayU[2], delayV[2]);
            const I tap = L::loadiU(tapU, tapV);
            const D depth = L::toDouble(L::loadiU(delayU[3], delayV[3]));
            const std::int32_t end = g.segmentStart[seg + 1];
            plan0.last = plan1.last = plan2.last = planTap.last = plan3.last = -1;
            for (std::int32_t i = g.segmentStart[seg]; i < end;) {
                const std::int32_t n = std::min(end - i, std::int32_t{8});
                // The next group's streams, one cache line each at every eighth sample.
                const std::int32_t eighth = (i + kSpanPrefetchEvery - 1) / kSpanPrefetchEvery * kSpanPrefetchEvery;
                if (prefetch && eighth < i + n) {
                    ahead.issue(eighth);
                }
                if (n == 8) {
                    chunk(std::true_type{}, i, n, delay0, delay1, delay2, tap, depth);
                } else {
                    chunk(std::false_type{}, i, n, delay0, delay1, delay2, tap, depth);
                }
                i += n;
            }
        }
        for (int k = 0; k < 6; ++k) {
            if ((k < 2 && with0) || (k >= 2 && k < 4 && with1) || (k >= 4 && with2)) {
                // An undamped line's filter holds 0 and its latest input.
                const bool undamped = (k == 2 && (kDamping & 1) == 0) || (k == 4 && (kDamping & 2) == 0);
                L::storeU(u.dampState[k], v.dampState[k], undamped ? L::set1(0.0) : st[k]);
            }
        }
        if (with2) {
            L::storeU(u.lfo, v.lfo, lfo);
            L::storeU(u.lfoPrev, v.lfoPrev, lfoPrev);
        }
    };

    // 2. First pass.
    for (std::int32_t p = 0; p < firstPasses; ++p) {
        const std::int32_t j = firstPassGroup(p);
        readPass(j, firstPass(j), p);
    }

    // 3. Second pass.
    // Chain mode: a unit hears the line 0 two units back and the line 1 of the unit before, from
    // the previous sample (index 0 of a span buffer) for the first units. Exchange mode: the slot
    // it reads, written in this sample by a lower unit or in the previous one by itself or a
    // higher unit.
    // Rows are kRow doubles apart.
    constexpr std::int32_t kRow = 8;
    const auto chain0 = [&](std::int32_t unit) { return unit >= 2 ? line0Of(unit - 2, 1) : line0Of(unitCount - 2 + unit, 0); };
    const auto chain1 = [&](std::int32_t unit) { return unit >= 1 ? line1Of(unit - 1, 1) : line1Of(unitCount - 1, 0); };
    const std::int32_t pairStride = spanRows * kRow;
    const double* const line0Base = &spans.line0[0][0];
    for (std::int32_t j = 0; j < unitCount; j += kUnits) {
        CReverbUnitLanes& u = g.units[j];
        CReverbUnitLanes& v = g.units[j + kUnits - 1];
        double* const line0 = store + static_cast<std::int64_t>(4 * j) * lineLength;
        readPass(j, secondPass(j), firstPasses + j / kUnits);


        // Coupling, mix, sums and writes.
        // The units a group hears lie side by side as the group's lanes do: a pair's line 0 two
        // units back is the pair before (or, for the first pair, the last pair a sample earlier).
        const double* const a0Row = chain0(j);
        const double* const a1Row = chain1(j);
        alignas(32) std::int32_t index[4 * kUnits];
        for (int k = 0; k < 4 * kUnits; ++k) {
            const std::int32_t unit = j + k / 4;
            const std::int32_t r = g.units[unit].exchangeRead[k % 4];
            index[k] = (r / 2) * pairStride + (r < unit ? kRow : 0) + 4 * (r % 2) + k % 4;
        }
        const I exchangeIndex = L::loadi(index);
        // The rows the loop reads and writes, at the span's first sample (locals the compiler
        // keeps in registers: the vector stores may alias anything reached through memory).
        const double* const y1Rows = line1Of(j, 1);
        const double* const line2Rows = sp.line2[0];
        const double* const line3Rows = sp.line3[0];
        const double* const tapRows = sp.tap[0];
        const double* const inputRows = sp.input[0];
        double* const sums = sp.sums[0];
        double(*const writes)[8][8] = sp.writes;
        // The sums start from 0 at the first group.
        const double* const sumsFrom = j == 0 ? kZeroSums : sums;
        const std::int32_t sumsStride = j == 0 ? 0 : kRow;
        const std::int32_t last = S - 1;
        // The lines' write positions at the span's first sample, [line][lane of the group].
        double* target[4][8];
        for (int k = 0; k < 4; ++k) {
            for (int lane = 0; lane < 4 * kUnits; ++lane) {
                target[k][lane] = line0 + static_cast<std::int64_t>(4 * (lane / 4) + k) * lineLength +
                                  g.laneLineOffset[lane % 4] + w0;
            }
        }
        // Sample i's coupling and mix under the gains ga: the lines' writes to w, the sums added.
        const auto mix = [&](std::int32_t i, const MixGains<L>& ga, D w[4]) {
            const D y1 = L::loadPair(y1Rows + kRow * i);
            D a0;
            D a1;
            if constexpr (kChain) {
                a0 = L::loadPair(a0Row + kRow * i);
                a1 = L::chainLine1(a1Row + kRow * i, y1);
            } else {
                a0 = L::gather(line0Base, L::addi(exchangeIndex, kRow * i));
                a1 = y1;
            }
            const D a2 = L::loadLanes(line2Rows + kRow * i);
            const D a3 = L::loadLanes(line3Rows + kRow * i);
            const D x1 = L::loadLanes(tapRows + kRow * i);
            const D input = L::add(L::broadcastQ(inputRows + 4 * i), x1);

            const D m0 = L::mul(L::add(L::add(a2, a3), L::add(a1, a0)), ga.line[0]);
            const D m1 = L::mul(L::add(L::sub(a2, a3), L::sub(a0, a1)), ga.line[1]);
            const D m2 = L::mul(L::sub(L::add(a1, a0), L::add(a2, a3)), ga.line[2]);
            const D m3 = L::mul(L::add(L::sub(a3, a2), L::sub(a0, a1)), ga.line[3]);
            w[0] = L::add(m0, input);
            w[1] = L::add(m1, input);
            w[2] = L::add(m2, input);
            w[3] = L::add(m3, input);

            L::accumulateSums(sums + kRow * i, sumsFrom + sumsStride * i,
                              L::add(L::add(L::mul(m3, ga.out[3]), L::mul(m2, ga.out[2])),
                                     L::add(L::mul(m1, ga.out[1]), L::mul(m0, ga.out[0]))),
                              L::mul(x1, ga.er));
        };
        // The rows written so far, samples first to first + count - 1, to the lines.
        const auto flush = [&](std::int32_t first, std::int32_t count) {
            for (int k = 0; k < 4; ++k) {
                L::writeRows(target[k], first, count, writes[k]);
            }
        };
        std::int32_t i = 0;
        if constexpr (L::kRowsInRegisters) {
            // Outside a ramp, four samples' writes at a time go to the lines from registers.
            if (!ramped) {
                const MixGains<L> ga = mixGains<L>(u.lineGain, v.lineGain, u.outGain, v.outGain, u.erGain, v.erGain);
                for (; i + 4 <= S; i += 4) {
                    D w[4][4];
                    for (int r = 0; r < 4; ++r) {
                        D m[4];
                        mix(i + r, ga, m);
                        for (int k = 0; k < 4; ++k) {
                            w[k][r] = m[k];
                        }
                    }
                    for (int k = 0; k < 4; ++k) {
                        L::writeFourRows(target[k], i, w[k]);
                    }
                }
                for (std::int32_t r = 0; i + r < S; ++r) {
                    D m[4];
                    mix(i + r, ga, m);
                    for (int k = 0; k < 4; ++k) {
                        L::storeLanes(writes[k][r], m[k]);
                    }
                }
                if (i < S) {
                    flush(i, S - i);
                }
                i = S;
            }
        }
        // Else sample after sample, the writes gathered in rows that go to the lines every 8
        // samples and at the end.
        for (std::int32_t seg = 0; i < S; ++seg) {
            const CReverbRampedLanes* const ru = ramped ? &segmentOf(seg, j) : nullptr;
            const CReverbRampedLanes* const rv = ramped ? &segmentOf(seg, j + kUnits - 1) : nullptr;
            const MixGains<L> ga = ramped ? mixGains<L>(ru->lineGain, rv->lineGain, ru->outGain, rv->outGain, ru->erGain, rv->erGain)
                                          : mixGains<L>(u.lineGain, v.lineGain, u.outGain, v.outGain, u.erGain, v.erGain);
            for (const std::int32_t end = g.segmentStart[seg + 1]; i < end; ++i) {
                D m[4];
                mix(i, ga, m);
                const std::int32_t row = i & 7; // i % 8 (i is not negative)
                for (int k = 0; k < 4; ++k) {
                    L::storeLanes(writes[k][row], m[k]);
                }
                if (row == 7 || i == last) {
                    flush(i - row, row + 1);
                }
            }
        }
        if constexpr (!kChain) {
            const D a0 = L::gather(line0Base, L::addi(exchangeIndex, kRow * (S - 1)));
            L::storeU(sp.passed[j], sp.passed[j + kUnits - 1], a0);
        }
    }

    for (std::int32_t i = 0; i < S; ++i) {
        Q::scatterOut(out, at + i, Q::add(Q::load(sp.sums[i] + 4), Q::load(sp.sums[i])));
    }

    // The registers and slots as the last sample of the span leaves them.
    for (std::int32_t j = 0; j < unitCount; ++j) {
        Q::store(g.exchange[j], Q::load(line0Of(j, S)));
    }
    Q::store(g.prevLine1Out, Q::load(line1Of(unitCount - 1, S)));
    if constexpr (kChain) {
        Q::store(g.prevLine0Out, Q::load(line0Of(unitCount - 1, S)));
        Q::store(g.prevPrevLine0Out, Q::load(line0Of(unitCount - 2, S)));
    } else {
        Q::store(g.prevLine0Out, Q::load(sp.passed[unitCount - 1]));
        Q::store(g.prevPrevLine0Out, Q::load(sp.passed[unitCount - 2]));
    }
    g.inputDelayIndex = nNext;
    g.writeIndex = wNext;
}

// A block in spans: each span as long as the structure allows, cut where a position wraps. While a
// ramp runs, the span is cut into segments at its steps, each step taken at the sample where the
// per-sample path takes it; the values of each segment are kept aside, since the steps of the whole
// span are taken before it runs. Shapes the span path does not cover run sample by sample.
template <class L, int kRouting, int kDamping>
void runKernelSpans(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t count)
{
    const std::int32_t limit = std::min(g.spanLimit, g.spanCap);
    for (std::int32_t at = 0; at < count;) {
        const std::int32_t S = std::min({count - at, limit, g.inputDelayIndex + 1, g.writeIndex + 1});
        const bool ramped = g.isRamping;
        std::int32_t segments = 1;
        if (ramped) {
            segments = planRampSegments(g, S);
        } else {
            g.segmentStart[0] = 0;
            g.segmentStart[1] = S;
        }
        runKernelSpan<L, kRouting, kDamping>(g, in, out, at, S, ramped, segments);
        at += S;
    }
}

// The span path over lane type L for the group's shape, or the per-sample path where the
// structure's delays are too short for a useful span, where units differ in routing or damping (no
// set-up call of the group makes them differ), or where the units do not fill L's vectors.
template <class L>
void runKernelGroupSpans(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t n)
{
    constexpr int kChain = CReverbKernelGroup::kChain;
    constexpr int kExchange = CReverbKernelGroup::kExchange;
    constexpr int kMixed = CReverbKernelGroup::kMixed;
    if (std::min(g.spanLimit, g.spanCap) < CReverbKernelGroup::kMinSpan || g.sharedRouting == kMixed ||
        g.sharedDamping == kMixed || g.unitCount % L::kUnits != 0) {
        runKernelGroup<typename L::Quad>(g, in, out, n);
        return;
    }
    const bool chain = g.sharedRouting == kChain;
    switch (g.sharedDamping) {
    case 0:
        chain ? runKernelSpans<L, kChain, 0>(g, in, out, n) : runKernelSpans<L, kExchange, 0>(g, in, out, n);
        break;
    case 1:
        chain ? runKernelSpans<L, kChain, 1>(g, in, out, n) : runKernelSpans<L, kExchange, 1>(g, in, out, n);
        break;
    case 2:
        chain ? runKernelSpans<L, kChain, 2>(g, in, out, n) : runKernelSpans<L, kExchange, 2>(g, in, out, n);
        break;
    default:
        chain ? runKernelSpans<L, kChain, 3>(g, in, out, n) : runKernelSpans<L, kExchange, 3>(g, in, out, n);
        break;
    }
}

} // namespace
} // namespace kep
