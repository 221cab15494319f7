#pragma once
// The kernel group's span path, written once over the lane type L of ReverbKernelLanes.h (included
// first). It runs the very operations of the per-sample path, in the same order for every value,
// but with the sample loop turned inside out over a span of S samples:
//   1. the input damping and the input-ring writes of the span (they depend on the input alone);
//   2. unit after unit, the reads of its four lines for all S samples, its oscillator and line-3
//      interpolation and its damping recurrences, kept in the span buffers;
//   3. the coupling between units, which only passes values read in step 2 on: in chain mode a unit
//      hears the line 1 of the unit before and the line 0 of the unit two places back, in exchange
//      mode the line 0 of the unit it reads, and both come from the span buffers shifted by one
//      sample where the scalar order has them from the previous sample;
//   4. unit after unit, the sum/difference mix, the line writes and the output sums, which add the
//      units in index order as before.
// This is exact only while nothing a span writes is read again inside it: every line value read in
// the span must have been written before it (every line's effective delay, and the least offset of
// line 3's modulated read, at least S) and the input ring's writes must not reach the taps' reads
// (S at most the ring length minus the longest tap). CReverbKernelGroup::spanLimit holds the least
// of these over every value the delays and taps take until the next set-up call; a structure with a
// shorter limit than kMinSpan runs sample by sample. A span also ends where the write positions wrap
// and before a ramp step, so the delays, taps and gains are constant inside it.

#include "Audio/Processes/CReverbKernelGroup.h"

#include <algorithm>
#include <cstdint>

namespace kep {
namespace {

// What the span path asks of a lane type whose vectors hold one unit of the four kernels, in terms
// of its plain operations: such a type derives from OneUnitLanes<itself>.
template <class Self>
struct OneUnitLanes {
    static constexpr std::int32_t kUnits = 1;
    using Quad = Self;
    static auto loadU(const double* p, const double* /*second unit*/) { return Self::load(p); }
    template <class V>
    static void storeU(double* p, double* /*second unit*/, const V& a)
    {
        Self::store(p, a);
    }
    static auto loadiU(const std::int32_t* p, const std::int32_t* /*second unit*/) { return Self::loadi(p); }
    static auto broadcastQ(const double* p) { return Self::load(p); }
    // All lanes to p (aligned for the vector).
    template <class V>
    static void storeLanes(double* p, const V& a)
    {
        Self::store(p, a);
    }
    // acc + c (addition commutes bit for bit, so c + acc and acc + c are the same sum).
    template <class V>
    static void accumulate(V& acc, const V& c)
    {
        acc = Self::add(acc, c);
    }
};

// Prefetch of the line positions the next units read and write in a span, one cache line of each
// stream every kSpanPrefetchEvery samples.
constexpr std::int32_t kSpanPrefetchEvery = 8;

struct SpanPrefetch {
    static constexpr int kMaxStreams = 2 * 4 * 4; // two units of four kernels, four lines each
    const double* line[kMaxStreams];              // a line's start
    std::int32_t offset[kMaxStreams];             // its read offset from the write position
    int count = 0;

    // The streams of units first to first + units - 1. Line 3's offset follows its oscillator,
    // which moves by far less than a cache line over a span.
    void plan(const CReverbKernelGroup& g, std::int32_t first, std::int32_t units)
    {
        count = 0;
        for (std::int32_t u = first; u < first + units; ++u) {
            const CReverbUnitLanes& v = g.units[u];
            for (int l = 0; l < 4; ++l) {
                for (int k = 0; k < 4; ++k) {
                    line[count] = g.lineStore + static_cast<std::int64_t>(4 * u + k) * g.lineLength + g.laneLineOffset[l];
                    offset[count] = k < 3 ? v.delay[k][l]
                                          : static_cast<std::int32_t>((1.0 - (v.lfo[l] + v.lfoOffset[l])) * v.delay[3][l]);
                    ++count;
                }
            }
        }
    }

    // For the samples from write position w down.
    void issue(std::int32_t w, std::int32_t lineLength) const
    {
        for (int s = 0; s < count; ++s) {
            std::int32_t p = w + offset[s];
            p -= p >= lineLength ? lineLength : 0;
            __builtin_prefetch(line[s] + p, 0, 3);
            __builtin_prefetch(line[s] + w, 1, 3);
        }
    }
};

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

// Steps 1 to 4 over S samples starting at sample `at` of the block, in `segments` segments of
// g.segmentStart: with `ramped`, each takes its delays, taps and gains from g.segments, else the
// one segment takes them from g.units. L's vectors hold L::kUnits units of the four kernels (lane
// l + 4u is kernel l of the u-th unit); L::Quad is the type over the four kernels of one unit,
// which runs what belongs to no unit. The units' sums are added unit after unit, in index order.
template <class L, int kRouting, int kDamping>
void runKernelSpan(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t at,
                   std::int32_t S, bool ramped, std::int32_t segments)
{
    using D = typename L::D;
    using I = typename L::I;
    using Q = typename L::Quad;
    using QD = typename Q::D;
    constexpr std::int32_t kUnits = L::kUnits;

    const std::int32_t unitCount = g.unitCount;
    const std::int32_t lineLength = g.lineLength;
    const std::int32_t ringLength = g.inputDelayLength;
    const I laneLine = L::loadi(g.pairLineOffset);
    const I laneRing = L::loadi(g.pairRingOffset);
    double* const ring = g.inputDelay;
    double* const store = g.lineStore;
    const D one = L::set1(1.0);
    const D zero = L::set1(0.0);
    const std::int32_t n0 = g.inputDelayIndex; // the span never wraps either position
    const std::int32_t w0 = g.writeIndex;
    CReverbSpanLanes* const spans = g.spans;
    CReverbSpanInput& sp = g.spanInput;

    // 1. Input damping and the ring writes.
    {
        const QD lowCoef = Q::load(g.inputLowCoef);
        const QD highCoef = Q::load(g.inputHighCoef);
        QD lowState = Q::load(g.inputLowState);
        QD highState = Q::load(g.inputHighState);
        const QD qzero = Q::set1(0.0);
        for (std::int32_t i = 0; i < S; ++i) {
            const std::int32_t s = at + i;
            const QD x = Q::finiteOrZero(Q::set(in[0][s], in[1][s], in[2][s], in[3][s]));
            lowState = Q::add(Q::mul(Q::sub(x, lowState), lowCoef), lowState);
            const QD y = Q::add(Q::mul(Q::sub(x, Q::add(lowState, highState)), highCoef), highState);
            highState = y;
            Q::store(sp.input[i], y);
            Q::store(sp.acc[i], qzero);
            Q::store(sp.er[i], qzero);
            Q::scatter(ring + (n0 - i), g.laneRingOffset, y);
        }
        Q::store(g.inputLowState, lowState);
        Q::store(g.inputHighState, highState);
    }

    // What the first samples of the span hear from before it.
    if constexpr (kRouting == CReverbKernelGroup::kChain) {
        Q::store(spans[unitCount - 1].line0[0], Q::load(g.prevLine0Out));
        Q::store(spans[unitCount - 2].line0[0], Q::load(g.prevPrevLine0Out));
        Q::store(spans[unitCount - 1].line1[0], Q::load(g.prevLine1Out));
    } else {
        for (std::int32_t j = 0; j < unitCount; ++j) {
            Q::store(spans[j].line0[0], Q::load(g.exchange[j]));
        }
    }

    // 2. Reads, oscillators and damping, kUnits units at a time. Where the lines outgrow the core's
    // caches, the next units' read and write positions of the span are asked for meanwhile: the
    // hardware prefetcher cannot follow that many streams (a hint only; results do not depend on
    // it).
    SpanPrefetch ahead;
    for (std::int32_t j = 0; j < unitCount; j += kUnits) {
        if (g.prefetch && j + kUnits < unitCount) {
            ahead.plan(g, j + kUnits, kUnits);
        } else {
            ahead.count = 0;
        }
        CReverbUnitLanes& u = g.units[j];
        CReverbUnitLanes& v = g.units[j + kUnits - 1];
        CReverbSpanLanes& b = spans[j];
        CReverbSpanLanes& c = spans[j + kUnits - 1];
        const double* const line0 = store + static_cast<std::int64_t>(4 * j) * lineLength;
        const double* const line1 = line0 + lineLength;
        const double* const line2 = line1 + lineLength;
        const double* const line3 = line2 + lineLength;
        const D lfoCoef = L::loadU(u.lfoCoef, v.lfoCoef);
        const D lfoOffset = L::loadU(u.lfoOffset, v.lfoOffset);
        D lfo = L::loadU(u.lfo, v.lfo);
        D lfoPrev = L::loadU(u.lfoPrev, v.lfoPrev);
        D co[6];
        D st[6];
        for (int k = 0; k < 6; ++k) {
            co[k] = L::loadU(u.dampCoef[k], v.dampCoef[k]);
            st[k] = L::loadU(u.dampState[k], v.dampState[k]);
        }

        for (std::int32_t seg = 0; seg < segments; ++seg) {
            const std::int32_t* const tapU = ramped ? g.segments[seg][j].tap : u.tap;
            const std::int32_t* const tapV = ramped ? g.segments[seg][j + kUnits - 1].tap : v.tap;
            const std::int32_t(*const delayU)[4] = ramped ? g.segments[seg][j].delay : u.delay;
            const std::int32_t(*const delayV)[4] = ramped ? g.segments[seg][j + kUnits - 1].delay : v.delay;
            const I tap = L::loadiU(tapU, tapV);
            const I delay0 = L::loadiU(delayU[0], delayV[0]);
            const I delay1 = L::loadiU(delayU[1], delayV[1]);
            const I delay2 = L::loadiU(delayU[2], delayV[2]);
            const D depth = L::toDouble(L::loadiU(delayU[3], delayV[3]));
            for (std::int32_t i = g.segmentStart[seg], end = g.segmentStart[seg + 1]; i < end; ++i) {
                const std::int32_t n = n0 - i;
                const std::int32_t w = w0 - i;
                if (i % kSpanPrefetchEvery == 0) {
                    ahead.issue(w, lineLength);
                }
                L::storeU(b.tap[i], c.tap[i], L::gather(ring, L::addv(L::wrap(L::addi(tap, n), ringLength), laneRing)));

                const I p0 = L::wrap(L::addi(delay0, w), lineLength);
                const I p1 = L::wrap(L::addi(delay1, w), lineLength);
                const I p2 = L::wrap(L::addi(delay2, w), lineLength);

                const D s = lfo;
                lfo = L::sub(L::mul(lfoCoef, s), lfoPrev);
                lfoPrev = s;
                const D pos = L::add(L::mul(L::sub(one, L::add(s, lfoOffset)), depth), L::set1(static_cast<double>(w)));
                const I m = L::truncate(pos);
                const I i0 = L::wrap(m, lineLength);
                const I i1 = L::wrap(L::addi(m, 1), lineLength);
                const D frac = L::sub(pos, L::toDouble(m));

                const D y0 = L::gather(line0, L::addv(p0, laneLine));
                D y1 = L::gather(line1, L::addv(p1, laneLine));
                D y2 = L::gather(line2, L::addv(p2, laneLine));
                const D t0 = L::gather(line3, L::addv(i0, laneLine));
                const D t1 = L::gather(line3, L::addv(i1, laneLine));

                st[0] = L::add(L::mul(L::sub(y0, st[0]), co[0]), st[0]);
                st[1] = L::add(L::mul(L::sub(y0, L::add(st[0], st[1])), co[1]), st[1]);
                dampSpanLine<L, (kDamping & 1) != 0>(y1, st[2], st[3], co[2], co[3]);
                dampSpanLine<L, (kDamping & 2) != 0>(y2, st[4], st[5], co[4], co[5]);
                L::storeU(b.line0[i + 1], c.line0[i + 1], st[1]);
                L::storeU(b.line1[i + 1], c.line1[i + 1], y1);
                L::storeU(b.line2[i], c.line2[i], y2);
                L::storeU(b.line3[i], c.line3[i], L::add(L::mul(L::sub(t1, t0), frac), t0));
            }
        }
        // An undamped line's filter holds 0 and its latest input.
        if constexpr ((kDamping & 1) == 0) {
            st[2] = zero;
        }
        if constexpr ((kDamping & 2) == 0) {
            st[4] = zero;
        }
        L::storeU(u.lfo, v.lfo, lfo);
        L::storeU(u.lfoPrev, v.lfoPrev, lfoPrev);
        for (int k = 0; k < 6; ++k) {
            L::storeU(u.dampState[k], v.dampState[k], st[k]);
        }
    }

    // 3 and 4. Coupling, mix, writes and sums, kUnits units at a time.
    // Chain mode: a unit hears the line 0 two units back and the line 1 of the unit before, from
    // the previous sample (index 0 of a span buffer) for the first units. Exchange mode: the slot
    // it reads, written in this sample by a lower unit or in the previous one by itself or a
    // higher unit.
    const auto chain0 = [&](std::int32_t unit) {
        return unit >= 2 ? &spans[unit - 2].line0[1] : &spans[unitCount - 2 + unit].line0[0];
    };
    const auto chain1 = [&](std::int32_t unit) {
        return unit >= 1 ? &spans[unit - 1].line1[1] : &spans[unitCount - 1].line1[0];
    };
    const std::int32_t unitStride = static_cast<std::int32_t>(sizeof(CReverbSpanLanes) / sizeof(double));
    const double* const line0Base = &spans[0].line0[0][0];
    for (std::int32_t j = 0; j < unitCount; j += kUnits) {
        const CReverbUnitLanes& u = g.units[j];
        const CReverbUnitLanes& v = g.units[j + kUnits - 1];
        const CReverbSpanLanes& b = spans[j];
        const CReverbSpanLanes& c = spans[j + kUnits - 1];
        const double(*const a0First)[4] = chain0(j);
        const double(*const a0Second)[4] = chain0(j + kUnits - 1);
        const double(*const a1First)[4] = chain1(j);
        const double(*const a1Second)[4] = chain1(j + kUnits - 1);
        alignas(32) std::int32_t index[4 * kUnits];
        for (int k = 0; k < 4 * kUnits; ++k) {
            const std::int32_t unit = j + k / 4;
            const std::int32_t r = g.units[unit].exchangeRead[k % 4];
            index[k] = r * unitStride + (r < unit ? 4 : 0) + k % 4;
        }
        const I exchangeIndex = L::loadi(index);

        const auto coupled = [&](std::int32_t i, D& a0, D& a1) {
            if constexpr (kRouting == CReverbKernelGroup::kChain) {
                a0 = L::loadU(a0First[i], a0Second[i]);
                a1 = L::loadU(a1First[i], a1Second[i]);
            } else {
                a0 = L::gather(line0Base, L::addi(exchangeIndex, 4 * i));
                a1 = L::loadU(b.line1[i + 1], c.line1[i + 1]);
            }
        };
        for (std::int32_t seg = 0; seg < segments; ++seg) {
            const CReverbRampedLanes* const ru = ramped ? &g.segments[seg][j] : nullptr;
            const CReverbRampedLanes* const rv = ramped ? &g.segments[seg][j + kUnits - 1] : nullptr;
            const double(*const lineGainU)[4] = ramped ? ru->lineGain : u.lineGain;
            const double(*const lineGainV)[4] = ramped ? rv->lineGain : v.lineGain;
            const double(*const outGainU)[4] = ramped ? ru->outGain : u.outGain;
            const double(*const outGainV)[4] = ramped ? rv->outGain : v.outGain;
            const D g0 = L::loadU(lineGainU[0], lineGainV[0]);
            const D g1 = L::loadU(lineGainU[1], lineGainV[1]);
            const D g2 = L::loadU(lineGainU[2], lineGainV[2]);
            const D g3 = L::loadU(lineGainU[3], lineGainV[3]);
            const D o0 = L::loadU(outGainU[0], outGainV[0]);
            const D o1 = L::loadU(outGainU[1], outGainV[1]);
            const D o2 = L::loadU(outGainU[2], outGainV[2]);
            const D o3 = L::loadU(outGainU[3], outGainV[3]);
            const D erGain = L::loadU(ramped ? ru->erGain : u.erGain, ramped ? rv->erGain : v.erGain);
            for (std::int32_t i = g.segmentStart[seg], end = g.segmentStart[seg + 1]; i < end; ++i) {
                D a0;
                D a1;
                coupled(i, a0, a1);
                const D a2 = L::loadU(b.line2[i], c.line2[i]);
                const D a3 = L::loadU(b.line3[i], c.line3[i]);
                const D x1 = L::loadU(b.tap[i], c.tap[i]);
                const D input = L::add(L::broadcastQ(sp.input[i]), x1);

                const D m0 = L::mul(L::add(L::add(a2, a3), L::add(a1, a0)), g0);
                const D m1 = L::mul(L::add(L::sub(a2, a3), L::sub(a0, a1)), g1);
                const D m2 = L::mul(L::sub(L::add(a1, a0), L::add(a2, a3)), g2);
                const D m3 = L::mul(L::add(L::sub(a3, a2), L::sub(a0, a1)), g3);

                L::storeLanes(sp.writes[0][i], L::add(m0, input));
                L::storeLanes(sp.writes[1][i], L::add(m1, input));
                L::storeLanes(sp.writes[2][i], L::add(m2, input));
                L::storeLanes(sp.writes[3][i], L::add(m3, input));

                QD acc = Q::load(sp.acc[i]);
                QD er = Q::load(sp.er[i]);
                L::accumulate(acc, L::add(L::add(L::mul(m3, o3), L::mul(m2, o2)), L::add(L::mul(m1, o1), L::mul(m0, o0))));
                L::accumulate(er, L::mul(x1, erGain));
                Q::store(sp.acc[i], acc);
                Q::store(sp.er[i], er);
            }
        }
        // The writes, line after line of each kernel: a run down from the write position, which
        // is far cheaper than scattering each sample's values to the lanes' lines.
        for (int k = 0; k < 4; ++k) {
            for (int lane = 0; lane < 4 * kUnits; ++lane) {
                double* const line = store + static_cast<std::int64_t>(4 * (j + lane / 4) + k) * lineLength +
                                     g.laneLineOffset[lane % 4] + w0;
                const double(*const written)[8] = sp.writes[k];
                for (std::int32_t i = 0; i < S; ++i) {
                    line[-i] = written[i][lane];
                }
            }
        }
        if constexpr (kRouting != CReverbKernelGroup::kChain) {
            D a0;
            D a1;
            coupled(S - 1, a0, a1);
            L::storeU(sp.passed[j], sp.passed[j + kUnits - 1], a0);
        }
    }

    for (std::int32_t i = 0; i < S; ++i) {
        Q::scatterOut(out, at + i, Q::add(Q::load(sp.er[i]), Q::load(sp.acc[i])));
    }

    // The registers and slots as the last sample of the span leaves them.
    for (std::int32_t j = 0; j < unitCount; ++j) {
        Q::store(g.exchange[j], Q::load(spans[j].line0[S]));
    }
    Q::store(g.prevLine1Out, Q::load(spans[unitCount - 1].line1[S]));
    if constexpr (kRouting == CReverbKernelGroup::kChain) {
        Q::store(g.prevLine0Out, Q::load(spans[unitCount - 1].line0[S]));
        Q::store(g.prevPrevLine0Out, Q::load(spans[unitCount - 2].line0[S]));
    } else {
        Q::store(g.prevLine0Out, Q::load(sp.passed[unitCount - 1]));
        Q::store(g.prevPrevLine0Out, Q::load(sp.passed[unitCount - 2]));
    }
    g.inputDelayIndex = (n0 - S + 1 != 0 ? n0 - S + 1 : ringLength) - 1;
    g.writeIndex = (w0 - S + 1 != 0 ? w0 - S + 1 : lineLength) - 1;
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
