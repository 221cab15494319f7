#include "Audio/Processes/CModReverbAlpha3.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioGraphContext.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/Processes/CReverbKernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kep {

namespace {

// A rounded (finite) parameter as an integer within lo to hi, so that the conversion is defined for
// any stored value.
std::int32_t roundedWithin(double v, double lo, double hi) noexcept
{
    return static_cast<std::int32_t>(std::clamp(roundHalfAway(v), lo, hi));
}

// The variation seeds the structure as output + 32 x variation + 2 x input: kept where that sum
// stays an int32.
constexpr double kVariationLimit = 1 << 24;
// The variation parameter's range.
constexpr double kMinVariation = 1.0;
constexpr double kMaxVariation = 9.0;

// The path of nodes made from now on; -1: the CPU's own choice (read when asked, since the CPU's
// choice is itself made while the library loads).
std::atomic<int> gPathForNewNodes{-1};

} // namespace

CModReverbAlpha3::CModReverbAlpha3()
    : group_(std::make_unique<CReverbKernelGroup>()), path_(pathForNewNodes())
{
}

CModReverbAlpha3::~CModReverbAlpha3()
{
    freeKernelGroup(*group_);
}

void CModReverbAlpha3::registerParams()
{
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        regProcessParam(i, slots_[i].source, slots_[i].mask);
    }
}

void CModReverbAlpha3::setSlotSource(std::int32_t slot, const CAudioParamStorage* source)
{
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    slots_[slot].source = source;
    slots_[slot].mask = ~0u;
    *updateNeededFlag() = 1;
}

bool CModReverbAlpha3::setKernelPath(KernelGroupPath path) noexcept
{
    if (!kernelGroupPathAvailable(path)) {
        return false;
    }
    path_ = path;
    return true;
}

bool CModReverbAlpha3::setPathForNewNodes(KernelGroupPath path) noexcept
{
    if (!kernelGroupPathAvailable(path)) {
        return false;
    }
    gPathForNewNodes.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

KernelGroupPath CModReverbAlpha3::pathForNewNodes() noexcept
{
    const int path = gPathForNewNodes.load(std::memory_order_relaxed);
    return path < 0 ? kernelGroupPath() : static_cast<KernelGroupPath>(path);
}

double CModReverbAlpha3::slotValue(std::int32_t slot) const noexcept
{
    const CAudioParamStorage* source = slots_[slot].source;
    const bool hasValues = source != nullptr && (source->getGroupCount() > 0 || source->getDefaultCount() > 0);
    if (!hasValues) {
        return kSlotDefaults[slot];
    }
    // A value that is not a finite number would spread through the kernels' feedback and stay there
    // until the next rebuild: it reads as the default instead.
    const double v = CAudioProcessBypassWatch::readValue(source, groupIndex(), elementIndex());
    return std::isfinite(v) ? v : kSlotDefaults[slot];
}

void CModReverbAlpha3::reset()
{
    CAudioProcessBase::reset();
    resetKernelGroup(*group_);
    // Nothing that a rebuild could clear has played since: no spacing is owed.
    samplesSinceComplexityRebuild_ = kNoRecentRebuild;
}

void CModReverbAlpha3::formatChannels()
{
    const CAudioProcessPort& port = *port0();
    const std::int32_t count = std::min(port.channelCount, CAudioProcessPort::kMaxChannels);
    input0_ = 0;
    input1_ = count >= 2 ? 1 : 0;
    for (std::int32_t i = count - 1; i >= 0; --i) {
        if (port.records[i].code == 0) {
            input0_ = i;
        }
    }
    bool found1 = false;
    for (std::int32_t i = 0; i < count && !found1; ++i) {
        if (port.records[i].code == 1) {
            input1_ = i;
            found1 = true;
        }
    }
    CAudioChannelFormat outputs[2];
    for (std::int32_t c = 0; c < 2; ++c) {
        outputs[c].code = c;
        outputs[c].group = 0;
        outputs[c].latency = latency();
    }
    setOutputFormat(outputs, 2, inputSampleRate());
}

void CModReverbAlpha3::update()
{
    CReverbKernelGroup& group = *group_;
    bool rebuilt = false;
    if (formatsChanged()) {
        formatChannels();
    }
    // A format change rebuilds at once; a complexity change only once the spacing since the last
    // rebuild a complexity change made has played.
    bool rebuild = formatsChanged() || layoutWaiting_;
    if (!rebuild && (changed(kComplexity) || rebuildWaiting_)) {
        rebuild = static_cast<double>(samplesSinceComplexityRebuild_) >= kMinRebuildSeconds * outputSampleRate();
        rebuildWaiting_ = !rebuild;
        if (rebuild) {
            samplesSinceComplexityRebuild_ = 0;
        }
    }
    const CAudioGraphContext* context = graphContext();
    if (rebuild && context != nullptr && context->env != nullptr && context->env->layoutDeferred) {
        // The lines take megabytes at the rate: laid out once the rate processing starts at is set.
        layoutWaiting_ = true;
        rebuild = false;
    }
    if (rebuild) {
        layoutWaiting_ = false;
        const double units = 2.0 * slotValue(kComplexity) + 4.0;
        const std::int32_t unitCount = roundedWithin(units, 2, CReverbKernel::kMaxUnits);
        if (bufferPool() != nullptr) {
            allocKernelGroup(group, *bufferPool(), outputSampleRate(), unitCount, kReservedUnits);
        }
        rebuilt = true;
        rebuildWaiting_ = false;
    }
    // One set-up of the kernels for whatever changed: their state is copied out and back once.
    CKernelGroupSetUp setUp;
    if (rebuilt || changed(kDampLo) || changed(kDampHi)) {
        setUp.damping = true;
        setUp.dampLo = slotValue(kDampLo);
        setUp.dampHi = slotValue(kDampHi);
    }
    if (rebuilt || changed(kRoomSize) || changed(kAmbience) || changed(kFbMode) || changed(kPredelay) ||
        changed(kVariation)) {
        // The structure's values are held to the ranges of their parameters here, whatever reaches
        // the slots: outside them the kernels' delays and gains leave the bounds they are built for.
        setUp.network = true;
        setUp.fbMode = roundedWithin(slotValue(kFbMode), -kVariationLimit, kVariationLimit);
        setUp.variation = roundedWithin(slotValue(kVariation), kMinVariation, kMaxVariation);
        setUp.roomSize = std::clamp(slotValue(kRoomSize), 0.0, 1.0);
        setUp.ambience = std::clamp(slotValue(kAmbience), 0.0, 1.0);
        setUp.jitter = slotValue(kPredelay) * 0.5;
    }
    if (rebuilt || changed(kDampMode)) {
        const std::int32_t r = roundedWithin(slotValue(kDampMode), -1, 3);
        // 1: lines 0 and 1 damped; 2: lines 0, 1 and 2; anything else line 0 only.
        setUp.dampFlags = true;
        setUp.bypassDamp1 = r == 1 || r == 2 ? 0 : 1;
        setUp.bypassDamp2 = r == 2 ? 0 : 1;
    }
    setUp.reset = rebuilt;
    setUpKernelGroup(group, setUp);
    for (ParamSlot& slot : slots_) {
        slot.mask = 0;
    }
}

void CModReverbAlpha3::process()
{
    collectInputs();
    CAudioBufferPool* pool = bufferPool();
    if (pool == nullptr) {
        releaseInputs();
        return;
    }
    const auto n = static_cast<std::int32_t>(blockLength());
    samplesSinceComplexityRebuild_ += n;
    if (rebuildWaiting_ || layoutWaiting_) {
        *updateNeededFlag() = 1; // the update of a later block looks again
    }
    const std::int32_t bytes = n * static_cast<std::int32_t>(sizeof(double));
    double* out0 = CAudioBufferPool::acquire(pool, bytes);
    double* out1 = CAudioBufferPool::acquire(pool, bytes);
    // Lanes 1 and 3 (input 1 to each output) land here before they are added to the outputs.
    double* part0 = CAudioBufferPool::acquire(pool, bytes);
    double* part1 = CAudioBufferPool::acquire(pool, bytes);
    const double* in0 = port0()->channelBuffer(input0_);
    const double* in1 = port0()->channelBuffer(input1_);
    double* silence = nullptr;
    if (in0 == nullptr || in1 == nullptr) {
        silence = CAudioBufferPool::acquire(pool, bytes);
        if (silence != nullptr) {
            std::fill_n(silence, n, 0.0);
        }
        in0 = in0 != nullptr ? in0 : silence;
        in1 = in1 != nullptr ? in1 : silence;
    }
    if (out0 == nullptr || out1 == nullptr || part0 == nullptr || part1 == nullptr || in0 == nullptr ||
        in1 == nullptr) {
        CAudioLogQueue::process().post("Reverb node: block skipped, buffer refused", {static_cast<double>(n)});
        for (double* b : {out0, out1, part0, part1, silence}) {
            CAudioBufferPool::release(b);
        }
        releaseInputs();
        return;
    }

    const double* const in[4] = {in0, in1, in0, in1};
    double* const out[4] = {out0, part0, out1, part1};
    processKernelGroupBlockOn(path_, *group_, in, out, n);
    for (std::int32_t i = 0; i < n; ++i) {
        out0[i] = part0[i] + out0[i];
        out1[i] = part1[i] + out1[i];
    }
    CAudioBufferPool::release(part0);
    CAudioBufferPool::release(part1);
    CAudioBufferPool::release(silence);

    const CArray<CAudioProcessLink*>& links = outputLinks();
    if (links.isEmpty() || outputChannelCount() < 2) {
        CAudioBufferPool::release(out0);
        CAudioBufferPool::release(out1);
    } else {
        for (std::int32_t k = 0; k < links.count(); ++k) {
            if (k > 0) {
                CAudioBufferPool::addRef(out0);
                CAudioBufferPool::addRef(out1);
            }
            links[k]->storeBuffer(outputFormat()[0].code, out0);
            links[k]->storeBuffer(outputFormat()[1].code, out1);
            links[k]->setBlockLength(n);
        }
    }
    releaseInputs();
}

} // namespace kep
