/*
 * Runs DSP modules over the node's input channels and blends from an old module copy to a new one
 * when smooth parameters change. init binds the parameter table; after that update must come
 * before process, because it decides which modules run and which outputs are published. Changes to
 * the modules only raise flags, and the end of update turns those into the output format, the
 * output record list and the null-terminated run list that process walks. Copies move between a
 * slot's current, its old and the retired list, so a module has one owner at a time.
 */
#include "Audio/CAudioProcessTerminalBase.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Core/CMemPool.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kep {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The index of port's channel record that carries channel number ch, or -1.
std::int32_t recordOf(const CAudioProcessPort& port, std::int32_t ch) noexcept
{
    // The first match wins, so if two records carried the same channel number the later one would
    // not be found.
    for (std::int32_t k = 0; k < port.channelCount; ++k) {
        if (port.records[k].code == ch) {
            return k;
        }
    }
    return -1;
}

} // namespace

CAudioProcessTerminalBase::CAudioProcessTerminalBase()
{
    // process walks the list until it meets null, so the terminator has to be there even before
    // init has run.
    runList_.add(nullptr);
}

CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    if (paramSlots_ != nullptr) {
        poolFree(paramSlots_);
        paramSlots_ = nullptr;
    }
    for (CAudioModule* m : retired_) {
        delete m;
    }
    // crossfading_ points at these same slots and owns nothing. Either copy may be null here,
    // which delete accepts.
    for (CAudioModuleSlot* slot : slots_) {
        delete slot->current;
        delete slot->old;
        delete slot;
    }
}

// ---- parameter slots ----

CError* CAudioProcessTerminalBase::init()
{
    const CAudioProcessDefBaseInit* def = definition();
    // The subscriptions point at the records' masks: the table is made once and never moves.
    if (paramSlots_ == nullptr && def != nullptr && !def->paramAllocs().isEmpty()) {
        const auto& allocs = def->paramAllocs();
        // The table is sized from the last entry's key, which relies on the definitions being
        // ordered by key. Keys 0, 2 and 5 give six records, and records 1, 3 and 4 keep index -1
        // and mask 0.
        largestSlot_ = allocs.last()->key;
        const std::size_t n = static_cast<std::size_t>(largestSlot_) + 1;
        paramSlots_ = static_cast<ParamSlot*>(poolAllocBytes(sizeof(ParamSlot) * n));
        for (std::size_t i = 0; i < n; ++i) {
            // The pool hands out raw bytes, so each record is constructed in place to get its
            // default values before any of them is bound.
            new (&paramSlots_[i]) ParamSlot();
        }
        for (auto* node = allocs.first(); node != nullptr; node = allocs.next(node)) {
            ParamSlot& record = paramSlots_[node->key];
            record.index = node->key;
            record.smooth = node->value->isSmoothUpdate();
            record.allGroups = node->value->useAllGroups();
            bindParamSlot(node->value, record.source, record.mask);
        }
    }
    runList_.clear();
    runList_.add(nullptr);
    modulesChanged_ = false;
    // The definition read its attributes at load; reading them here would race with other
    // instances built at the same time.
    const auto* node = dynamic_cast<const CAudioProcessDefBase*>(def);
    const double seconds = node != nullptr ? node->crossfadeSeconds() : 0.0;
    // Written so that a missing definition (0.0) and a NaN both end up at the minimum. At 48000 Hz
    // that minimum is 4.8 samples, which update rounds to 5.
    crossfadeSeconds_ = seconds >= kMinCrossfadeSeconds ? seconds : kMinCrossfadeSeconds;
    smoothUpdate_ = node != nullptr && node->isSmoothUpdate();
    whole_ = node != nullptr && node->isTerminalWhole();
    return nullptr;
}

bool CAudioProcessTerminalBase::findSlotSource(std::int32_t slotIndex, const CAudioParamStorage*& source) const noexcept
{
    // Without a table largestSlot_ is -1, so every index is turned away before paramSlots_ is
    // read. On false, source is left as the caller had it.
    if (slotIndex < 0 || slotIndex > largestSlot_ || paramSlots_[slotIndex].index < 0) {
        return false;
    }
    source = paramSlots_[slotIndex].source;
    return true;
}

// Turns the masks of the parameter slots into per-module flags. changed is set for any non-zero
// mask, even if no module reads that group, and a single smooth slot makes the whole batch of
// changes smooth.
void CAudioProcessTerminalBase::routeSlotChanges(bool& changed, bool& smooth) noexcept
{
    for (std::int32_t s = 0; s <= largestSlot_; ++s) {
        const ParamSlot& record = paramSlots_[s];
        if (record.mask == 0) {
            continue;
        }
        changed = true;
        smooth = smooth || record.smooth;
        for (CAudioModuleSlot* slot : slots_) {
            CAudioModule* m = slot->current;
            bool hit = record.allGroups;
            if (!hit) {
                const CAudioParamStorage* src = record.source;
                const bool holdsValues = src != nullptr && src->getGroupCount() > 0;
                // A source that is missing, empty or single-group reports its change in bit 0,
                // whatever the module's group. Otherwise the bit is the group number: mask 4
                // (binary 100) reaches only modules of group 2.
                const std::int32_t bit = holdsValues && !src->getFormat().isSingleGroup ? m->group() : 0;
                // The range test comes first because shifting a 32-bit mask by a negative count or
                // by 32 and more is undefined. Modules of such groups are reached only through
                // allGroups.
                hit = bit >= 0 && bit < 32 && ((record.mask >> bit) & 1u) != 0;
            }
            if (hit) {
                if (std::uint8_t* flag = m->changedFlagAt(s)) {
                    *flag = 1;
                }
                m->updateNeeded = true;
            }
        }
    }
}

// ---- update ----

void CAudioProcessTerminalBase::update()
{
    if (formatsChanged()) {
        // Has to precede rebuildModules, which may delete slots that crossfading_ still points at
        // and retires only their current copy.
        dropCrossfades();
        rebuildModules();
        outputFormatsChanged_ = true;
        // Timers were given the address of a slot's finished field, and rebuildModules may just
        // have deleted that slot.
        clearTimers();
        // At least one sample: the oscillator divides by the length.
        crossfadeLength_ = std::max<std::int32_t>(
            1, static_cast<std::int32_t>(std::lround(crossfadeSeconds_ * inputSampleRate())));
        for (CAudioModuleSlot* slot : slots_) {
            // A format change updates every module in full, so the slot masks need no routing on
            // this path.
            slot->current->raiseChangedFlags();
            slot->current->fullUpdate = true;
            slot->current->updateNeeded = true;
        }
        runModuleUpdates();
    } else {
        bool changed = false;
        bool smooth = smoothUpdate_;
        routeSlotChanges(changed, smooth);
        if (changed && smooth) {
            for (CAudioModuleSlot* slot : slots_) {
                if (!slot->current->updateNeeded) {
                    continue;
                }
                if (slot->crossfading) {
                    // A running fade is not interrupted. The request is remembered, and however
                    // many changes arrive meanwhile, one new copy takes the latest values once the
                    // fade has finished.
                    slot->reswitch = true;
                    // The current copy must keep its values until the next fade starts from it, so
                    // its pending update is dropped.
                    slot->current->updateNeeded = false;
                } else if (startModuleCrossfade(*slot)) {
                    // Only a started fade is listed. When the new copy has another output layout
                    // it has already replaced the old one, and there is nothing to mix.
                    crossfading_.add(slot);
                }
            }
            for (CAudioModuleSlot* slot : slots_) {
                slot->current->clearChangedFlags();
            }
        } else if (changed) {
            runModuleUpdates();
        }
    }

    // The index advances only past slots that stay listed, since removeAt moves the next slot into
    // position i.
    for (std::int32_t i = 0; i < crossfading_.count();) {
        CAudioModuleSlot* slot = crossfading_[i];
        if (slot->finished == 0) {
            // A remembered change starts the next fade straight from the copy that has just faded
            // in. If the layout differs, the attempt clears reswitch and returns false, so the
            // slot leaves the list below like any finished one.
            ++i;
        } else if (slot->reswitch && startModuleCrossfade(*slot)) {
            ++i;
        } else {
            if (!slot->reswitch) {
                endCrossfade(*slot);
            }
            crossfading_.removeAt(i);
        }
    }

    // Publication comes last so that several changes in one update cost one pass.
    // updateOutputFormats rebuilds the records itself, hence both flags are cleared.
    if (outputFormatsChanged_) {
        outputFormatsChanged_ = false;
        outputListChanged_ = false;
        updateOutputFormats();
    }
    if (outputListChanged_) {
        outputListChanged_ = false;
        rebuildOutputRecords();
    }
    if (modulesChanged_) {
        modulesChanged_ = false;
        rebuildRunList();
    }
}

void CAudioProcessTerminalBase::runModuleUpdates()
{
    for (CAudioModuleSlot* slot : slots_) {
        CAudioModule* m = slot->current;
        if (m->updateNeeded) {
            m->update();
            m->fullUpdate = false;
            m->updateNeeded = false;
        }
    }
    for (CAudioModuleSlot* slot : slots_) {
        slot->current->clearChangedFlags();
    }
}

// ---- modules ----

void CAudioProcessTerminalBase::retire(CAudioModule* module)
{
    // Pending flags are cleared on the way out, so that a copy taken back into service does not
    // start with an update meant for its former place.
    module->fullUpdate = false;
    module->updateNeeded = false;
    module->clearChangedFlags();
    retired_.add(module);
}

// Leaves the slot in crossfading_, so the caller has to remove it. The published outputs belong to
// the current copy and stay valid; only the run list must lose the old one.
void CAudioProcessTerminalBase::endCrossfade(CAudioModuleSlot& slot) noexcept
{
    slot.crossfading = false;
    slot.oscillatorCount = 0;
    if (slot.old != nullptr) {
        retire(slot.old);
        slot.old = nullptr;
    }
    modulesChanged_ = true;
}

void CAudioProcessTerminalBase::dropCrossfades() noexcept
{
    for (CAudioModuleSlot* slot : crossfading_) {
        endCrossfade(*slot);
    }
    crossfading_.clear();
}

CAudioModule* CAudioProcessTerminalBase::acquireModule()
{
    if (!retired_.isEmpty()) {
        // The most recently retired copy is taken first. attach and registerParams run once per
        // object, while placement, format, inputs and init are the caller's task for every copy.
        CAudioModule* m = retired_[retired_.count() - 1];
        retired_.removeAt(retired_.count() - 1);
        // A copy comes back without the history of its last service.
        m->reset();
        return m;
    }
    CAudioModule* m = createModule();
    m->attach(this, elementIndex(), largestSlot_ + 1);
    m->registerParams();
    return m;
}

// Matches the slots to the input port. Modules whose channel is still present keep their state,
// and only newly placed ones are initialised. Running crossfades must have been dropped before.
void CAudioProcessTerminalBase::rebuildModules()
{
    CAudioProcessPort& port = *port0();
    CAudioModule* fresh[CAudioProcessPort::kMaxChannels];
    std::int32_t freshCount = 0;
    if (whole_) {
        if (slots_.isEmpty()) {
            auto* slot = new CAudioModuleSlot;
            slot->current = acquireModule();
            // Channel -1 marks the module that serves all channels. Its slot is made once and then
            // kept through later format changes.
            slot->current->setPlacement(groupIndex(), -1);
            slots_.add(slot);
            modulesChanged_ = true;
            fresh[freshCount++] = slot->current;
        }
        CAudioModule* m = slots_[0]->current;
        for (std::int32_t i = 0; i < port.channelCount; ++i) {
            m->setInput(i, &port.slots[i]);
        }
        m->setInputCount(port.channelCount);
    } else {
        for (std::int32_t i = 0; i < slots_.count();) {
            CAudioModuleSlot* slot = slots_[i];
            const std::int32_t k = recordOf(port, slot->current->channel());
            if (k >= 0) {
                slot->current->setPlacement(port.records[k].group, slot->current->channel());
                ++i;
                continue;
            }
            retire(slot->current);
            slot->current = nullptr;
            delete slot;
            slots_.removeAt(i);
            modulesChanged_ = true;
        }
        // New channels are appended after the surviving ones, so slot order need not be channel
        // order. If channel 1 was there and 0 joins it, the slots, and with them the output
        // channels, run 1, 0.
        for (std::int32_t ch = 0; ch < CAudioProcessPort::kMaxChannels; ++ch) {
            const std::int32_t k = recordOf(port, ch);
            if (k < 0) {
                continue;
            }
            bool served = false;
            for (const CAudioModuleSlot* slot : slots_) {
                served = served || slot->current->channel() == ch;
            }
            if (served) {
                continue;
            }
            auto* slot = new CAudioModuleSlot;
            slot->current = acquireModule();
            slot->current->setPlacement(port.records[k].group, ch);
            slots_.add(slot);
            modulesChanged_ = true;
            fresh[freshCount++] = slot->current;
        }
        for (CAudioModuleSlot* slot : slots_) {
            // Surviving modules are pointed at their input again too, because their channel may
            // now sit in a different record. recordOf cannot return -1 here, as slots without a
            // record were removed above.
            slot->current->setInput(0, &port.slots[recordOf(port, slot->current->channel())]);
            slot->current->setInputCount(1);
        }
    }
    for (CAudioModuleSlot* slot : slots_) {
        slot->current->setFormat(inputSampleRate(), latency());
        slot->current->presetOutputs(latency());
    }
    for (std::int32_t i = 0; i < freshCount; ++i) {
        // init runs last, when placement, inputs, format and preset outputs are all in place.
        fresh[i]->init();
    }
}

// Puts a fresh, fully updated copy in slot.current and keeps the previous one in slot.old with its
// former values. On false the fresh copy has replaced the old one outright. Either way the records
// and the run list are out of date until the end of update.
bool CAudioProcessTerminalBase::startModuleCrossfade(CAudioModuleSlot& slot)
{
    if (slot.old != nullptr) {
        // On a restart this is the copy that has faded out. Retiring it first lets acquireModule
        // hand the same object straight back, so repeated fades alternate between two copies.
        retire(slot.old);
        slot.old = nullptr;
    }
    CAudioModule* old = slot.current;
    slot.old = old;
    CAudioModule* fresh = acquireModule();
    slot.current = fresh;
    outputListChanged_ = true;
    modulesChanged_ = true;

    fresh->setPlacement(old->group(), old->channel());
    fresh->setFormat(old->sampleRate(), old->inputLatency());
    for (std::int32_t i = 0; i < old->inputCount(); ++i) {
        fresh->setInput(i, old->inputSlot(i));
    }
    fresh->setInputCount(old->inputCount());
    fresh->presetOutputs(old->inputLatency());
    fresh->init();
    fresh->raiseChangedFlags();
    fresh->fullUpdate = true;
    // Called directly rather than through runModuleUpdates, because the output layout and latency
    // compared below must already reflect the new values.
    fresh->update();
    fresh->fullUpdate = false;
    fresh->updateNeeded = false;
    fresh->clearChangedFlags();

    bool sameLayout = fresh->outputCount() == old->outputCount();
    bool sameLatency = true;
    for (std::int32_t i = 0; sameLayout && i < fresh->outputCount(); ++i) {
        sameLayout = fresh->output(i).code == old->output(i).code && fresh->output(i).group == old->output(i).group;
        sameLatency = sameLatency && fresh->output(i).latency == old->output(i).latency;
    }
    slot.oscillatorCount = 0;
    if (!sameLayout) {
        // The links carry the old layout: the new one is published, without a crossfade.
        retire(old);
        slot.old = nullptr;
        slot.crossfading = false;
        slot.reswitch = false;
        outputFormatsChanged_ = true;
        return false;
    }
    if (!sameLatency) {
        // Equal channels with another latency can still be mixed, but the links have to learn the
        // new latency.
        outputFormatsChanged_ = true;
    }
    slot.crossfading = true;
    slot.finished = 0;
    slot.reswitch = false;
    const std::int32_t length = std::max<std::int32_t>(crossfadeLength_, 1);
    // Each oscillator yields x(n) = 0.5 cos(n pi / length) by x(n+1) = 2c x(n) - x(n-1), starting
    // from x(0) = 0.5 and x(-1) = 0.5c, so no cosine is computed per sample. With length 4 the old
    // copy's weight x + 0.5 runs 1, 0.854, 0.5, 0.146.
    const double c = std::cos(kPi / static_cast<double>(length));
    for (std::int32_t i = 0; i < fresh->outputCount(); ++i) {
        slot.oscillators[i] = CAudioModuleSlot::Oscillator{0.5, 0.5 * c, 2.0 * c};
    }
    slot.oscillatorCount = fresh->outputCount();
    // The old copy plays alone until the new one's added latency has passed. A largest output
    // latency of 96 against a node latency of 32 gives 64 samples.
    slot.preDelayLeft = std::max<std::int32_t>(0, fresh->largestOutputLatency() - latency());
    slot.fadeLeft = length;
    // The timer covers the wait and the fade together; update reads finished to retire the old
    // copy or to start a remembered fade.
    armTimer(static_cast<double>(slot.preDelayLeft + length) / inputSampleRate(), &slot.finished);
    return true;
}

// ---- the block ----

void CAudioProcessTerminalBase::process()
{
    // The order matters: modules read the collected inputs, mixing needs the output of both
    // copies, and distribution takes the mixed buffers away. The inputs are released only after
    // that.
    collectInputs();
    const auto length = static_cast<std::int32_t>(blockLength());
    for (CAudioModule* const* m = runList_.data(); *m != nullptr; ++m) {
        (*m)->setBlockLength(length);
        (*m)->process();
    }
    for (CAudioModuleSlot* slot : crossfading_) {
        if (slot->crossfading) {
            mixModuleCrossfade(*slot);
        }
    }
    distributeOutputs();
    releaseInputs();
}

void CAudioProcessTerminalBase::mixModuleCrossfade(CAudioModuleSlot& slot) noexcept
{
    const auto length = static_cast<std::int32_t>(blockLength());
    // Splits the block into old copy, fade and new copy. With 64 samples, 20 left to wait and 30
    // left to fade, the parts are 20, 30 and 14; with 100 left to fade they are 20, 44 and 0, and
    // 56 carry over.
    const std::int32_t pre = std::min(slot.preDelayLeft, length);
    const std::int32_t fade = std::min(slot.fadeLeft, length - pre);
    for (std::int32_t c = 0; c < slot.oscillatorCount; ++c) {
        CAudioChannelFormat& oldOut = slot.old->output(c);
        CAudioChannelFormat& newOut = slot.current->output(c);
        const double* a = oldOut.buffer;
        const double* b = newOut.buffer;
        CAudioModuleSlot::Oscillator& osc = slot.oscillators[c];
        // A separate block is used for the result, and at least one sample is requested so that
        // the size is never zero. A null module buffer counts as silence in the mix.
        double* out = CAudioBufferPool::acquire(bufferPool(), std::max(length, 1) * static_cast<std::int32_t>(sizeof(double)));
        if (out == nullptr) {
            // The new copy's block stands for the mix; the curve still moves on.
            CAudioLogQueue::process().post("Module crossfade: no buffer for mixing; new copy passed on, samples",
                                           {static_cast<double>(length)});
            for (std::int32_t i = 0; i < fade; ++i) {
                const double x = osc.z * osc.x - osc.y;
                osc.y = osc.x;
                osc.x = x;
            }
            // Old outputs are not in outputRecords_, so distributeOutputs would not give this
            // buffer back.
            CAudioBufferPool::release(oldOut.buffer);
            oldOut.buffer = nullptr;
            continue;
        }
        std::int32_t i = 0;
        for (; i < pre; ++i) {
            out[i] = a != nullptr ? a[i] : 0.0;
        }
        double x = osc.x;
        double y = osc.y;
        const double z = osc.z;
        for (const std::int32_t end = pre + fade; i < end; ++i) {
            const double va = a != nullptr ? a[i] : 0.0;
            const double vb = b != nullptr ? b[i] : 0.0;
            out[i] = (x + 0.5) * va + (0.5 - x) * vb;
            const double next = z * x - y;
            y = x;
            x = next;
        }
        // The curve is stored per channel, so a fade longer than a block goes on at the next block
        // without a step.
        osc.x = x;
        osc.y = y;
        for (; i < length; ++i) {
            out[i] = b != nullptr ? b[i] : 0.0;
        }
        CAudioBufferPool::release(oldOut.buffer);
        CAudioBufferPool::release(newOut.buffer);
        oldOut.buffer = nullptr;
        // The mix takes the place of the new copy's buffer, so distributeOutputs hands it on like
        // any other output.
        newOut.buffer = out;
    }
    // Counted down once, after the loop, because every channel has to use the same split of this
    // block.
    slot.preDelayLeft -= pre;
    slot.fadeLeft -= fade;
}

void CAudioProcessTerminalBase::distributeOutputs() noexcept
{
    const CArray<CAudioProcessLink*>& links = outputLinks();
    const std::int32_t k = links.count();
    for (std::int32_t r = 0; r < outputRecordCount_; ++r) {
        CAudioChannelFormat& record = *outputRecords_[r];
        double* buffer = record.buffer;
        // The record gives up its buffer before it is handed on, so it cannot be released a second
        // time from here.
        record.buffer = nullptr;
        if (k == 0) {
            CAudioBufferPool::release(buffer);
            continue;
        }
        if (buffer != nullptr) {
            // The module's own reference goes to the first link, and each further link needs one
            // more: three links take two addRef calls.
            for (std::int32_t j = 1; j < k; ++j) {
                CAudioBufferPool::addRef(buffer);
            }
        }
        for (CAudioProcessLink* link : links) {
            link->storeBuffer(record.code, buffer);
        }
    }
    for (CAudioProcessLink* link : links) {
        link->setBlockLength(static_cast<std::int32_t>(blockLength()));
    }
    // Outputs left out of the format (beyond 32 channels) still give their buffers back. Every other
    // output's buffer went out through its record above, so without such outputs the modules are not
    // visited again.
    if (!outputsLeftOut_) {
        return;
    }
    for (CAudioModuleSlot* slot : slots_) {
        for (std::int32_t i = 0; i < slot->current->outputCount(); ++i) {
            CAudioChannelFormat& out = slot->current->output(i);
            if (out.buffer != nullptr) {
                CAudioBufferPool::release(out.buffer);
                out.buffer = nullptr;
            }
        }
    }
}

// The records point into the current copies' outputs, so they must be rebuilt whenever a slot
// changes its current copy and before the next distribution.
void CAudioProcessTerminalBase::rebuildOutputRecords() noexcept
{
    std::int32_t n = 0;
    bool over = false;
    for (CAudioModuleSlot* slot : slots_) {
        for (std::int32_t i = 0; i < slot->current->outputCount(); ++i) {
            // Exactly 32 outputs still fit; the flag is raised only when a 33rd is met. The break
            // leaves one slot's outputs, and later slots with outputs run into the same test.
            if (n == kMaxOutputChannels) {
                over = true;
                break;
            }
            outputRecords_[n++] = &slot->current->output(i);
        }
    }
    outputRecordCount_ = n;
    outputsLeftOut_ = over;
    if (over) {
        CAudioLogQueue::process().post("Terminal node: output channels beyond 32 left out");
    }
}

void CAudioProcessTerminalBase::updateOutputFormats()
{
    rebuildOutputRecords();
    CAudioChannelFormat format[kMaxOutputChannels];
    for (std::int32_t i = 0; i < outputRecordCount_; ++i) {
        // Only the description is copied. The buffer stays with the module's output, as the format
        // outlives a block.
        format[i].code = outputRecords_[i]->code;
        format[i].group = outputRecords_[i]->group;
        format[i].latency = outputRecords_[i]->latency;
    }
    setOutputFormat(format, outputRecordCount_, inputSampleRate());
}

void CAudioProcessTerminalBase::rebuildRunList()
{
    runList_.clear();
    for (CAudioModuleSlot* slot : slots_) {
        runList_.add(slot->current);
        // The old copy keeps running while it fades, since the mix needs a block from both. It is
        // left out as soon as crossfading is cleared.
        if (slot->crossfading && slot->old != nullptr) {
            runList_.add(slot->old);
        }
    }
    runList_.add(nullptr);
}

void CAudioProcessTerminalBase::reset()
{
    CAudioProcessBase::reset();
    clearTimers();
    *updateNeededFlag() = 0;
    // Only current copies are reset here. Old ones are retired just below and are reset by
    // acquireModule when they are used again.
    for (CAudioModuleSlot* slot : slots_) {
        slot->current->reset();
    }
    dropCrossfades();
    // The run list is rebuilt at once rather than at the next update, so that process cannot run a
    // copy that is already on the retired list.
    if (modulesChanged_) {
        modulesChanged_ = false;
        rebuildRunList();
    }
}

void CAudioProcessTerminalBase::getPortBuffers(CAudioChannelFormat* const** out, const CAudioChannelFormat* descriptors,
                                               std::int32_t n, std::int32_t portKey) const noexcept
{
    for (std::int32_t i = 0; i < n; ++i) {
        out[i] = nullptr;
    }
    CAudioProcessPort* port = findPort(portKey);
    if (port == nullptr) {
        return;
    }
    if (n == 1) {
        const std::int32_t ch = CAudioChannelFormat::channelOf(descriptors[0].code);
        std::int32_t sameGroup = -1;
        for (std::int32_t k = 0; k < port->channelCount; ++k) {
            if (port->records[k].group != descriptors[0].group) {
                continue;
            }
            if (port->records[k].code == ch) {
                // Hands out the address of the port's slot entry, the same form that setInput
                // receives, so the caller goes through the port's table to reach the channel.
                out[0] = &port->slots[k];
                return;
            }
            sameGroup = k;
        }
        // For a port with channels 0 and 1 in group 0, a single request for channel 5 of group 0
        // gets channel 1's slot. In a request for several channels the same descriptor stays null.
        if (sameGroup >= 0) {
            out[0] = &port->slots[sameGroup];
        }
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t ch = CAudioChannelFormat::channelOf(descriptors[i].code);
        for (std::int32_t k = 0; k < port->channelCount; ++k) {
            if (port->records[k].code == ch && port->records[k].group == descriptors[i].group) {
                out[i] = &port->slots[k];
                break;
            }
        }
    }
}

} // namespace kep
