#pragma once
// The kernel group's sample path, written once over a lane type L that holds one value of each of
// the four kernels: L::D (doubles), L::I (32-bit indices) and the operations below. Each lane
// performs the single kernel's operations in the single kernel's order, so every lane's result is
// the scalar kernel's bit for bit (no fused multiply-add, no reordered sums: the including units
// are compiled with -ffp-contract=off and without fast-math). Choices that differ between kernels
// (damping bypass, chain or exchange mode) are taken as blends of both results, so the unit loop
// has no branch that depends on the lane.
//
// Included by one unit per instruction set; everything here has internal linkage, so code compiled
// for AVX2 is never shared with the plain unit.

#include "Audio/Processes/CReverbKernelGroup.h"

#include <cstdint>

namespace kep {
namespace {

// Line prefetch, used when the four kernels' lines outgrow the core's cache: read-ahead distance
// in samples.
// The positions move down one sample per sample, so asking every 8th sample (one cache line of
// doubles) for the position kLanesPrefetchAhead samples ahead touches each line once. Prefetching
// the write positions pays here: each unit writes sixteen separate streams.
constexpr std::int32_t kLanesPrefetchAhead = 32;
constexpr std::int32_t kLanesPrefetchEvery = 8;

// The second stage of lines 1 and 2 (first state index c: 2 or 4): a damped line leaves its filter
// output in y; an undamped one keeps its input, its filter holding 0 and that input.
template <class L, bool kDamped>
inline void dampLine(CReverbUnitLanes& u, int c, typename L::D zero, typename L::D& y)
{
    using D = typename L::D;
    if constexpr (kDamped) {
        const D st0 = L::load(u.dampState[c]);
        const D st1 = L::load(u.dampState[c + 1]);
        const D st0n = L::add(L::mul(L::sub(y, st0), L::load(u.dampCoef[c])), st0);
        y = L::add(L::mul(L::sub(y, L::add(st0n, st1)), L::load(u.dampCoef[c + 1])), st1);
        L::store(u.dampState[c], st0n);
    } else {
        L::store(u.dampState[c], zero);
    }
    L::store(u.dampState[c + 1], y);
}

// The same where lanes or units differ: both results, chosen per lane by bypass.
template <class L>
inline void dampLineBlended(CReverbUnitLanes& u, int c, const std::int64_t* bypass, typename L::D zero,
                            typename L::D& y)
{
    using D = typename L::D;
    const D st0 = L::load(u.dampState[c]);
    const D st1 = L::load(u.dampState[c + 1]);
    const D st0n = L::add(L::mul(L::sub(y, st0), L::load(u.dampCoef[c])), st0);
    const D yd = L::add(L::mul(L::sub(y, L::add(st0n, st1)), L::load(u.dampCoef[c + 1])), st1);
    L::store(u.dampState[c], L::blend(st0n, zero, bypass));
    y = L::blend(yd, y, bypass);
    L::store(u.dampState[c + 1], y);
}

// kRouting and kDamping: the group's sharedRouting and sharedDamping (kMixed: chosen per lane).
template <class L, bool kPrefetch, int kRouting, int kDamping>
void runKernelLanes(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t count)
{
    using D = typename L::D;
    using I = typename L::I;

    const std::int32_t unitCount = g.unitCount;
    const std::int32_t lineLength = g.lineLength;
    const std::int32_t ringLength = g.inputDelayLength;
    const I laneLine = L::loadi(g.laneLineOffset);
    const I laneRing = L::loadi(g.laneRingOffset);
    double* const ring = g.inputDelay;
    double* const store = g.lineStore;
    double* const slots = &g.exchange[0][0];
    const D one = L::set1(1.0);
    const D zero = L::set1(0.0);

    const D lowCoef = L::load(g.inputLowCoef);
    const D highCoef = L::load(g.inputHighCoef);
    D lowState = L::load(g.inputLowState);
    D highState = L::load(g.inputHighState);
    D prevLine1Out = L::load(g.prevLine1Out);
    D prevLine0Out = L::load(g.prevLine0Out);
    D prevPrevLine0Out = L::load(g.prevPrevLine0Out);

    for (std::int32_t s = 0; s < count; ++s) {
        if (g.isRamping) {
            g.rampSubCounter = g.rampSubCounter + 1;
            if (g.rampSubCounter >= 8) {
                g.rampSubCounter = 0;
                kernelGroupRampStep(g);
            }
        }

        const D x = L::finiteOrZero(L::set(in[0][s], in[1][s], in[2][s], in[3][s]));
        lowState = L::add(L::mul(L::sub(x, lowState), lowCoef), lowState);
        const D y = L::add(L::mul(L::sub(x, L::add(lowState, highState)), highCoef), highState);
        highState = y;

        const std::int32_t n = g.inputDelayIndex;
        L::scatter(ring + n, g.laneRingOffset, y);
        const std::int32_t w = g.writeIndex;
        const D wd = L::set1(static_cast<double>(w));

        D acc = zero;
        D er = zero;
        for (std::int32_t j = 0; j < unitCount; ++j) {
            CReverbUnitLanes& u = g.units[j];
            double* const line0 = store + static_cast<std::int64_t>(4 * j) * lineLength;
            double* const line1 = line0 + lineLength;
            double* const line2 = line1 + lineLength;
            double* const line3 = line2 + lineLength;

            // Input and early-reflection tap (x0 is the sample just stored).
            const D x1 = L::gather(ring, L::addv(L::wrap(L::addi(L::loadi(u.tap), n), ringLength), laneRing));

            const I p0 = L::wrap(L::addi(L::loadi(u.delay[0]), w), lineLength);
            const I p1 = L::wrap(L::addi(L::loadi(u.delay[1]), w), lineLength);
            const I p2 = L::wrap(L::addi(L::loadi(u.delay[2]), w), lineLength);

            // Oscillator and the modulated read of line 3.
            const D lfo = L::load(u.lfo);
            L::store(u.lfo, L::sub(L::mul(L::load(u.lfoCoef), lfo), L::load(u.lfoPrev)));
            L::store(u.lfoPrev, lfo);
            const D pos = L::add(L::mul(L::sub(one, L::add(lfo, L::load(u.lfoOffset))),
                                        L::toDouble(L::loadi(u.delay[3]))),
                                 wd);
            const I m = L::truncate(pos);
            const I i0 = L::wrap(m, lineLength);
            const I i1 = L::wrap(L::addi(m, 1), lineLength);
            const D frac = L::sub(pos, L::toDouble(m));

            if (kPrefetch && w % kLanesPrefetchEvery == 0) {
                L::prefetchAhead(line0, p0, laneLine, lineLength);
                L::prefetchAhead(line1, p1, laneLine, lineLength);
                L::prefetchAhead(line2, p2, laneLine, lineLength);
                L::prefetchAhead(line3, i0, laneLine, lineLength);
                L::prefetchWrite(line0, w, g.laneLineOffset, lineLength);
                L::prefetchWrite(line1, w, g.laneLineOffset, lineLength);
                L::prefetchWrite(line2, w, g.laneLineOffset, lineLength);
                L::prefetchWrite(line3, w, g.laneLineOffset, lineLength);
            }

            const D y0 = L::gather(line0, L::addv(p0, laneLine));
            D y1 = L::gather(line1, L::addv(p1, laneLine));
            D y2 = L::gather(line2, L::addv(p2, laneLine));
            const D t0 = L::gather(line3, L::addv(i0, laneLine));
            const D t1 = L::gather(line3, L::addv(i1, laneLine));

            // Damping; lines 1 and 2 keep their input where the lane bypasses them.
            const D st0 = L::load(u.dampState[0]);
            const D st0n = L::add(L::mul(L::sub(y0, st0), L::load(u.dampCoef[0])), st0);
            L::store(u.dampState[0], st0n);
            const D st1 = L::load(u.dampState[1]);
            const D v = L::add(L::mul(L::sub(y0, L::add(st0n, st1)), L::load(u.dampCoef[1])), st1);
            L::store(u.dampState[1], v);
            if constexpr (kDamping == CReverbKernelGroup::kMixed) {
                dampLineBlended<L>(u, 2, u.bypassDamp1, zero, y1);
                dampLineBlended<L>(u, 4, u.bypassDamp2, zero, y2);
            } else {
                dampLine<L, (kDamping & 1) != 0>(u, 2, zero, y1);
                dampLine<L, (kDamping & 2) != 0>(u, 4, zero, y2);
            }

            // Coupling: the exchange slot is read before this unit writes its own.
            D a0;
            D a1;
            D passed;
            if constexpr (kRouting == CReverbKernelGroup::kChain) {
                L::store(slots + 4 * j, v); // each unit's own slot
                a0 = prevPrevLine0Out;
                a1 = prevLine1Out;
                passed = v;
            } else if constexpr (kRouting == CReverbKernelGroup::kExchange) {
                const D exchanged = L::gather(slots, L::slotIndex(L::loadi(u.exchangeRead)));
                L::store(slots + 4 * j, v);
                a0 = exchanged;
                a1 = y1;
                passed = exchanged;
            } else {
                const D exchanged = L::gather(slots, L::slotIndex(L::loadi(u.exchangeRead)));
                L::scatterSlots(slots, L::loadi(u.exchangeWrite), v);
                a0 = L::blend(prevPrevLine0Out, exchanged, u.exchangeMode);
                a1 = L::blend(prevLine1Out, y1, u.exchangeMode);
                passed = L::blend(v, exchanged, u.exchangeMode);
            }
            prevLine1Out = y1;
            prevPrevLine0Out = prevLine0Out;
            prevLine0Out = passed;

            const D a2 = y2;
            const D a3 = L::add(L::mul(L::sub(t1, t0), frac), t0);
            const D input = L::add(y, x1);

            const D m0 = L::mul(L::add(L::add(a2, a3), L::add(a1, a0)), L::load(u.lineGain[0]));
            const D m1 = L::mul(L::add(L::sub(a2, a3), L::sub(a0, a1)), L::load(u.lineGain[1]));
            const D m2 = L::mul(L::sub(L::add(a1, a0), L::add(a2, a3)), L::load(u.lineGain[2]));
            const D m3 = L::mul(L::add(L::sub(a3, a2), L::sub(a0, a1)), L::load(u.lineGain[3]));

            L::scatter(line0 + w, g.laneLineOffset, L::add(m0, input));
            L::scatter(line1 + w, g.laneLineOffset, L::add(m1, input));
            L::scatter(line2 + w, g.laneLineOffset, L::add(m2, input));
            L::scatter(line3 + w, g.laneLineOffset, L::add(m3, input));

            acc = L::add(L::add(L::add(L::mul(m3, L::load(u.outGain[3])), L::mul(m2, L::load(u.outGain[2]))),
                                L::add(L::mul(m1, L::load(u.outGain[1])), L::mul(m0, L::load(u.outGain[0])))),
                         acc);
            er = L::add(er, L::mul(x1, L::load(u.erGain)));
        }

        L::scatterOut(out, s, L::add(er, acc));
        g.inputDelayIndex = (n != 0 ? n : ringLength) - 1;
        g.writeIndex = (w != 0 ? w : lineLength) - 1;
    }

    L::store(g.inputLowState, lowState);
    L::store(g.inputHighState, highState);
    L::store(g.prevLine1Out, prevLine1Out);
    L::store(g.prevLine0Out, prevLine0Out);
    L::store(g.prevPrevLine0Out, prevPrevLine0Out);
}

// runKernelLanes for the group's shared shape.
template <class L, bool kPrefetch>
void runKernelLanesShaped(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t n)
{
    constexpr int kMixed = CReverbKernelGroup::kMixed;
    constexpr int kChain = CReverbKernelGroup::kChain;
    constexpr int kExchange = CReverbKernelGroup::kExchange;
    if (g.sharedRouting == kMixed || g.sharedDamping == kMixed) {
        runKernelLanes<L, kPrefetch, kMixed, kMixed>(g, in, out, n);
        return;
    }
    const bool chain = g.sharedRouting == kChain;
    switch (g.sharedDamping) {
    case 0:
        chain ? runKernelLanes<L, kPrefetch, kChain, 0>(g, in, out, n) : runKernelLanes<L, kPrefetch, kExchange, 0>(g, in, out, n);
        break;
    case 1:
        chain ? runKernelLanes<L, kPrefetch, kChain, 1>(g, in, out, n) : runKernelLanes<L, kPrefetch, kExchange, 1>(g, in, out, n);
        break;
    case 2:
        chain ? runKernelLanes<L, kPrefetch, kChain, 2>(g, in, out, n) : runKernelLanes<L, kPrefetch, kExchange, 2>(g, in, out, n);
        break;
    default:
        chain ? runKernelLanes<L, kPrefetch, kChain, 3>(g, in, out, n) : runKernelLanes<L, kPrefetch, kExchange, 3>(g, in, out, n);
        break;
    }
}

// The path over lane type L, chosen by the group's size and shape.
template <class L>
void runKernelGroup(CReverbKernelGroup& g, const double* const in[4], double* const out[4], std::int32_t n)
{
    if (g.prefetch) {
        runKernelLanesShaped<L, true>(g, in, out, n);
    } else {
        runKernelLanesShaped<L, false>(g, in, out, n);
    }
}

} // namespace
} // namespace kep
