/*
 * Builds and runs the inner processes of a stack. A block cycle calls update, which brings layers,
 * port records with their columns, and levels in line with the input format and the depth, in that
 * order, then lists the processes in run_ and the input hand-over in pass_. After that, process
 * stores the input buffers in the level-0 links and runs run_ in order. Two index rules tie the
 * parts together: slot c of each level belongs to column c, and entry r of a level-0 slot's links
 * belongs to port record r.
 */
#include "Audio/CAudioProcessStack.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessPort.h"

#include <cmath>
#include <limits>

namespace kep {

namespace {

// Highest group that can have a layer. Masked group numbers run from 0 to 31, so 31 is the one
// value left without a layer.
constexpr std::int32_t kMaxGroup = 30;

// Only the first channelCount entries count; those behind them are leftovers of removed channels.
std::int32_t indexOf(const CAudioProcessStackPort& record, std::int32_t channel) noexcept
{
    for (std::int32_t i = 0; i < record.channelCount; ++i) {
        if (record.channels[i] == channel) {
            return i;
        }
    }
    return -1;
}

} // namespace

CAudioProcessStack::CAudioProcessStack()
{
    setLeaf(false);
}

// pass_ and run_ hold plain pointers to links, slots and processes owned elsewhere, so they are
// emptied before the layers go.
CAudioProcessStack::~CAudioProcessStack()
{
    pass_.clear();
    run_.clear();
    layers_.clear(); // the slots delete the inner processes
}

CError* CAudioProcessStack::init()
{
    // With a definition of another type the cast gives null, and update then builds nothing.
    def_ = dynamic_cast<const CAudioProcessDefBase*>(definition());
    if (def_ != nullptr && !def_->stackParam().isEmpty()) {
        const CString& path = fullName() != nullptr ? *fullName() : emptyString;
        // Every layer reads the depth of its own group, so a change in any group counts.
        subscribeParam(CAudioProcessDefBase::resolveName(def_->stackParam(), path), depthSource_, depthMask_, true,
                       false);
        hasDepth_ = true;
    }
    return nullptr;
}

bool CAudioProcessStack::isChannelStack() const noexcept
{
    return def_ != nullptr && def_->isChannelStack();
}

void CAudioProcessStack::restart()
{
    CAudioProcessBase::restart();
    // Parking disconnected the levels from each other too: every layer is parked, and the next
    // block (a full update) takes them again, each inner process restarted.
    for (std::int32_t i = layers_.count() - 1; i >= 0; --i) {
        dropLevels(*layers_[i], 0);
        parkedLayers_.addOwned(layers_.takeAt(i));
    }
    // Both lists point at processes and links of the layers just parked; parkSlot has already
    // removed those links, so nothing may use the lists until update fills them again.
    run_.clear();
    pass_.clear();
}

// The base goes first because its update makes the inner processes and fills run_; looping earlier
// would miss the ones made now.
void CAudioProcessStack::prepare()
{
    CAudioProcessBase::prepare();
    for (CAudioProcessBase* inner : run_) {
        inner->prepare();
    }
}

void CAudioProcessStack::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* inner : run_) {
        inner->reset();
    }
}

// Walks the layers instead of run_, so it also reaches processes in levels that update has not
// listed yet. Parked processes are not visited: they were disconnected when they were parked.
void CAudioProcessStack::disconnectAll()
{
    for (CAudioProcessStackLayer* layer : layers_) {
        for (CAudioProcessStackLevel* level : layer->levels) {
            for (CAudioProcessStackSlot* slot : level->slots) {
                if (slot->process != nullptr) {
                    slot->process->disconnectAll();
                }
            }
        }
    }
    CAudioProcessBase::disconnectAll();
}

void CAudioProcessStack::process()
{
    collectInputs();
    const auto length = static_cast<std::int32_t>(blockLength());
    // The slot is read again in each block, since pass.slot is the address of the port's slot
    // entry and not the record it led to when the list was built. The reference added here is the
    // one that goes with the link. A null buffer is stored as well, so the link gets an entry for
    // every channel in its format, even a channel without data.
    for (const PassThrough& pass : pass_) {
        const CAudioChannelFormat* source = *pass.slot;
        double* buffer = source != nullptr ? source->buffer : nullptr;
        if (buffer != nullptr) {
            CAudioBufferPool::addRef(buffer);
        }
        pass.link->storeBuffer(pass.code, buffer);
        pass.link->setBlockLength(length);
    }
    releaseInputs();
    // run_ holds the levels of a layer in ascending order, so a process runs after the one above
    // it has produced this block's output.
    for (CAudioProcessBase* inner : run_) {
        inner->process();
    }
}

void CAudioProcessStack::update()
{
    // depthMask_ covers all groups, so one group's change brings every layer through here; the
    // layers whose depth and channels are the same pass through the steps below without a change.
    if (!formatsChanged() && depthMask_ == 0) {
        return;
    }
    if (def_ == nullptr) {
        return; // no definition to make inner processes from
    }
    // The order matters: syncPorts settles how many columns a layer has, syncDepth fills new
    // levels with that many slots, and buildPassThrough reads the level-0 links that both leave
    // behind.
    syncLayers();
    for (CAudioProcessStackLayer* layer : layers_) {
        syncPorts(*layer);
        syncDepth(*layer);
    }
    run_.clear();
    for (const CAudioProcessStackLayer* layer : layers_) {
        for (const CAudioProcessStackLevel* level : layer->levels) {
            for (const CAudioProcessStackSlot* slot : level->slots) {
                if (slot->process != nullptr) {
                    run_.add(slot->process);
                }
            }
        }
    }
    buildPassThrough();
}

// A failure does not stop the build. The error is posted and the slot keeps a null process, which
// is why the callers test slot->process before they connect it.
void CAudioProcessStack::createInner(CAudioProcessStackSlot& slot, std::int32_t group, std::int32_t level)
{
    postErrors(
        def_->createInstance(slot.process, fullName(), graphContext(), group, level, bufferPool(), true, false));
}

// Adds an entry for every port record, null when the port has no channel in this layer or the slot
// has no process. Skipping such entries would shift the later ones away from their record's index.
void CAudioProcessStack::addLevel0Links(const CAudioProcessStackLayer& layer, CAudioProcessStackSlot& slot)
{
    for (const CAudioProcessStackPort* record : layer.ports) {
        slot.links.add(record->channelCount > 0 && slot.process != nullptr ? slot.process->addLink(record->key, 0)
                                                                          : nullptr);
    }
}

// Does not take the last level out of the stack's output; syncLayers and syncDepth call
// removeOutputChild before they come here. The column counts stay as they are too.
void CAudioProcessStack::dropLevels(CAudioProcessStackLayer& layer, std::int32_t from)
{
    // In level order, so a process's connections into the next level go while that level lives.
    for (std::int32_t i = from; i < layer.levels.count(); ++i) {
        for (CAudioProcessStackSlot* slot : layer.levels[i]->slots) {
            if (slot->process != nullptr) {
                slot->process->disconnectAll();
            }
        }
    }
    // The highest first, so the lowest parked level is the next one taken.
    while (layer.levels.count() > from) {
        CAudioProcessStackLevel* level = layer.levels.takeAt(layer.levels.count() - 1);
        for (CAudioProcessStackSlot* slot : level->slots) {
            parkSlot(layer, *slot);
        }
        layer.parkedLevels.addOwned(level);
    }
}

// Matches links to port records by index, so it must run while layer.ports still has the order the
// links were added in. Slots above level 0 have no links, and for them the loop does nothing.
void CAudioProcessStack::parkSlot(const CAudioProcessStackLayer& layer, CAudioProcessStackSlot& slot)
{
    for (std::int32_t r = 0; r < slot.links.count(); ++r) {
        if (slot.links[r] != nullptr && slot.process != nullptr && r < layer.ports.count()) {
            slot.process->removeLink(layer.ports[r]->key, slot.links[r]);
        }
    }
    slot.links.clear();
}

CAudioProcessStackSlot* CAudioProcessStack::takeSlot(const CAudioProcessStackLayer& layer,
                                                     CAudioProcessStackLevel& level, std::int32_t i)
{
    // A parked slot stays with its level, so the group and level number its process was made with
    // still fit. A slot whose process could not be made comes back empty; creation is not tried
    // again.
    if (!level.parked.isEmpty()) {
        CAudioProcessStackSlot* slot = level.slots.addOwned(level.parked.takeAt(level.parked.count() - 1));
        if (slot->process != nullptr) {
            slot->process->restart();
        }
        return slot;
    }
    CAudioProcessStackSlot* slot = level.slots.addNew();
    createInner(*slot, layer.group, i);
    // Grows the parking list along with the slots, so that parking every one of them later needs
    // no memory on the audio thread.
    level.parked.growTo(level.slots.count() + level.parked.count());
    return slot;
}

CAudioProcessStackLevel* CAudioProcessStack::takeLevel(CAudioProcessStackLayer& layer)
{
    if (layer.parkedLevels.isEmpty()) {
        CAudioProcessStackLevel* level = layer.levels.addNew();
        layer.parkedLevels.growTo(layer.levels.count() + layer.parkedLevels.count());
        return level;
    }
    CAudioProcessStackLevel* level = layer.levels.addOwned(layer.parkedLevels.takeAt(layer.parkedLevels.count() - 1));
    // The columns may have changed while it waited: its slots come out again per column.
    while (!level->slots.isEmpty()) {
        level->parked.addOwned(level->slots.takeAt(level->slots.count() - 1));
    }
    return level;
}

// ---- layers ----

void CAudioProcessStack::syncLayers()
{
    bool wanted[32] = {};
    // Port 0 alone decides which groups have a layer. A group that arrives only on another port
    // gets none, and its channels are not processed.
    const CAudioProcessPort* port0 = findPort(0);
    for (std::int32_t i = 0; port0 != nullptr && i < port0->channelCount; ++i) {
        // The mask keeps the index inside the 32 entries. Group -1 becomes 31, which is above
        // kMaxGroup and stays unwanted.
        const std::int32_t group = port0->records[i].group & 31;
        wanted[group] = group <= kMaxGroup;
    }
    for (std::int32_t i = 0; i < layers_.count();) {
        CAudioProcessStackLayer& layer = *layers_[i];
        // Clearing the flag of a group that has its layer leaves only the groups still to be added
        // for the loop further down.
        if (wanted[layer.group]) {
            wanted[layer.group] = false; // has its layer
            ++i;
            continue;
        }
        if (!layer.levels.isEmpty()) {
            for (CAudioProcessStackSlot* slot : layer.levels[layer.levels.count() - 1]->slots) {
                if (slot->process != nullptr) {
                    removeOutputChild(slot->process);
                }
            }
        }
        dropLevels(layer, 0);
        // No ++i here: takeAt moves the next layer into place i.
        parkedLayers_.addOwned(layers_.takeAt(i));
    }
    for (std::int32_t group = 0; group <= kMaxGroup; ++group) {
        if (!wanted[group]) {
            continue;
        }
        std::int32_t k = 0;
        while (k < parkedLayers_.count() && parkedLayers_[k]->group != group) {
            ++k;
        }
        if (k == parkedLayers_.count()) {
            layers_.addNew()->group = group;
            parkedLayers_.growTo(layers_.count() + parkedLayers_.count());
            continue;
        }
        // The group's layer comes back without columns; its levels and port records wait in it.
        CAudioProcessStackLayer* layer = layers_.addOwned(parkedLayers_.takeAt(k));
        // Parking left the old counts in place. If they stayed, addColumn would take the first
        // channel for one already counted and open no column, so the layer would get no slots.
        layer->channelReferences = 0;
        layer->columnCount = 0;
        for (std::int32_t c = 0; c < CAudioProcessStackLayer::kMaxChannels; ++c) {
            layer->channelCounts[c] = 0;
            layer->columnOfChannel[c] = 0;
            layer->channelOfColumn[c] = 0;
        }
        for (CAudioProcessStackPort* record : layer->ports) {
            record->channelCount = 0;
            record->seen = false;
        }
    }
}

void CAudioProcessStack::syncPorts(CAudioProcessStackLayer& layer)
{
    for (CAudioProcessStackPort* record : layer.ports) {
        record->seen = false;
    }
    for (std::int32_t p = 0; p < portCount(); ++p) {
        syncPortChannels(layer, *portAt(p));
    }
    // Runs backwards so that removing record r leaves the indexes still to be visited unchanged.
    for (std::int32_t r = layer.ports.count() - 1; r >= 0; --r) {
        CAudioProcessStackPort& record = *layer.ports[r];
        if (record.seen) {
            continue;
        }
        // The port went with its channels: their columns are given back first.
        while (record.channelCount > 0) {
            const std::int32_t channel = record.channels[--record.channelCount];
            removeColumn(layer, channel);
        }
        // Slots remain here when other ports still use their columns. Entry r leaves each slot's
        // links together with record r, which keeps both lists in step.
        if (!layer.levels.isEmpty()) {
            for (CAudioProcessStackSlot* slot : layer.levels[0]->slots) {
                if (slot->links[r] != nullptr && slot->process != nullptr) {
                    slot->process->removeLink(record.key, slot->links[r]);
                }
                slot->links.removeAt(r);
            }
        }
        layer.ports.removeAt(r);
    }
}

void CAudioProcessStack::syncPortChannels(CAudioProcessStackLayer& layer, const CAudioProcessPort& port)
{
    std::int32_t r = 0;
    while (r < layer.ports.count() && layer.ports[r]->key != port.key) {
        ++r;
    }
    // A new record goes to the end, so each level-0 slot gets a null entry at the end too. The
    // loop at the bottom turns it into a link once the port has channels.
    if (r == layer.ports.count()) {
        layer.ports.addNew()->key = port.key;
        if (!layer.levels.isEmpty()) {
            for (CAudioProcessStackSlot* slot : layer.levels[0]->slots) {
                slot->links.add(nullptr);
            }
        }
    }
    CAudioProcessStackPort& record = *layer.ports[r];
    record.port = &port;
    record.seen = true;

    // Collects the port's channels in this layer's group; codes outside 0 to kMaxChannels - 1 are
    // ignored. The record is then changed by difference: with channels 0, 2 recorded and 0, 1
    // wanted, 2 is removed, 1 is added, and channel 0 keeps its column and its process state.
    bool wanted[CAudioProcessStackPort::kMaxChannels] = {};
    for (std::int32_t i = 0; i < port.channelCount; ++i) {
        const std::int32_t channel = port.records[i].code;
        if (channel >= 0 && channel < CAudioProcessStackPort::kMaxChannels && port.records[i].group == layer.group) {
            wanted[channel] = true;
        }
    }
    for (std::int32_t i = 0; i < record.channelCount;) {
        const std::int32_t channel = record.channels[i];
        if (wanted[channel]) {
            ++i;
            continue;
        }
        for (std::int32_t j = i + 1; j < record.channelCount; ++j) {
            record.channels[j - 1] = record.channels[j];
        }
        --record.channelCount;
        removeColumn(layer, channel);
    }
    for (std::int32_t channel = 0; channel < CAudioProcessStackPort::kMaxChannels; ++channel) {
        if (wanted[channel] && indexOf(record, channel) < 0) {
            record.channels[record.channelCount++] = channel;
            addColumn(layer, channel);
        }
    }
    if (layer.levels.isEmpty()) {
        return;
    }
    // A level-0 process has a link for this port exactly while the record has channels. Slots that
    // addColumn has just taken already have theirs, so only surviving slots change here.
    for (CAudioProcessStackSlot* slot : layer.levels[0]->slots) {
        CAudioProcessLink*& link = slot->links[r];
        if (slot->process == nullptr) {
            continue;
        }
        if (record.channelCount > 0 && link == nullptr) {
            link = slot->process->addLink(record.key, 0);
        } else if (record.channelCount == 0 && link != nullptr) {
            slot->process->removeLink(record.key, link);
            link = nullptr;
        }
    }
}

// ---- columns ----

void CAudioProcessStack::addColumn(CAudioProcessStackLayer& layer, std::int32_t channel)
{
    // References count pairs of port and channel. In a channel stack, channel 3 on two ports gives
    // channelCounts[3] = 2 but one column. Otherwise only the layer's first reference opens a
    // column: channels 0 and 1 on one port give channelReferences = 2 and columnCount = 1.
    const bool layerHadAny = layer.channelReferences > 0;
    ++layer.channelReferences;
    // The increment stands first in the condition, so the channel is counted even when no column
    // is opened.
    if (layer.channelCounts[channel]++ > 0 || (!isChannelStack() && layerHadAny)) {
        return;
    }
    const std::int32_t column = layer.columnCount;
    layer.columnOfChannel[channel] = column;
    layer.channelOfColumn[column] = channel;
    ++layer.columnCount;
    // With no levels yet, last is -1 and only the bookkeeping changes; syncDepth makes the slots
    // later from columnCount. Otherwise each level gets its slot at the end, which is index
    // column.
    const std::int32_t last = layer.levels.count() - 1;
    for (std::int32_t i = 0; i <= last; ++i) {
        CAudioProcessStackSlot* slot = takeSlot(layer, *layer.levels[i], i);
        if (i > 0) {
            CAudioProcessBase* upper = layer.levels[i - 1]->slots[column]->process;
            if (upper != nullptr && slot->process != nullptr) {
                upper->connectOutputs(slot->process, 0, 0);
            }
        } else {
            addLevel0Links(layer, *slot);
        }
        if (i == last && slot->process != nullptr) {
            addOutputChild(slot->process);
        }
    }
}

void CAudioProcessStack::removeColumn(CAudioProcessStackLayer& layer, std::int32_t channel)
{
    --layer.channelReferences;
    --layer.channelCounts[channel];
    if (layer.channelCounts[channel] > 0 || (!isChannelStack() && layer.channelReferences > 0)) {
        return;
    }
    // Without a channel stack the layer's only column goes with its last channel.
    const std::int32_t column = isChannelStack() ? layer.columnOfChannel[channel] : 0;
    // Closes the gap in both tables. With channels 0, 2, 5 in columns 0, 1, 2, removing channel 2
    // moves channel 5 to column 1, the same shift that takeAt(column) makes in each level's slots.
    for (std::int32_t j = column + 1; j < layer.columnCount; ++j) {
        const std::int32_t moved = layer.channelOfColumn[j];
        --layer.columnOfChannel[moved];
        layer.channelOfColumn[j - 1] = moved;
    }
    --layer.columnCount;
    const std::int32_t last = layer.levels.count() - 1;
    // The whole chain is disconnected before any slot leaves its level, so both ends of every
    // connection are still in place when it is undone.
    for (std::int32_t i = 0; i <= last; ++i) {
        CAudioProcessStackSlot* slot = layer.levels[i]->slots[column];
        if (slot->process != nullptr) {
            if (i == last) {
                removeOutputChild(slot->process);
            }
            slot->process->disconnectAll();
        }
    }
    for (CAudioProcessStackLevel* level : layer.levels) {
        CAudioProcessStackSlot* slot = level->slots.takeAt(column);
        parkSlot(layer, *slot);
        level->parked.addOwned(slot);
    }
}

// ---- levels ----

std::int32_t CAudioProcessStack::wantedDepth(std::int32_t group) const noexcept
{
    // Without a depth parameter, or with one that holds no values at all, the chain is a single
    // process.
    if (!hasDepth_ || depthSource_ == nullptr ||
        (depthSource_->getGroupCount() == 0 && depthSource_->getDefaultCount() == 0)) {
        return 1;
    }
    // Halves round away from zero: 2.5 gives 3 levels, 0.4 gives none. The negated test also sends
    // NaN to 0, and the last step limits values too large for the integer, whose conversion would
    // be undefined.
    const double d = std::round(CAudioProcessBypassWatch::readValue(depthSource_, group, 0));
    if (!(d > 0.0)) {
        return 0;
    }
    return d < static_cast<double>(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::int32_t>(d)
                                                                              : std::numeric_limits<std::int32_t>::max();
}

void CAudioProcessStack::syncDepth(CAudioProcessStackLayer& layer)
{
    const std::int32_t d = wantedDepth(layer.group);
    const std::int32_t k = layer.levels.count();
    if (d == k) {
        return;
    }
    // The old last level leaves the stack's output here, and the new last level joins it at the
    // end. Going from 3 levels to 1, level 2 leaves, level 0 is cut from level 1, levels 1 and 2
    // are parked, and level 0 feeds the output.
    if (k > 0) {
        for (CAudioProcessStackSlot* slot : layer.levels[k - 1]->slots) {
            if (slot->process != nullptr) {
                removeOutputChild(slot->process);
            }
        }
    }
    if (d < k) {
        // dropLevels only disconnects the processes from level d on, so the outputs of the
        // surviving level above are cut from here.
        if (d > 0) {
            for (std::int32_t c = 0; c < layer.columnCount; ++c) {
                CAudioProcessBase* upper = layer.levels[d - 1]->slots[c]->process;
                CAudioProcessBase* lower = layer.levels[d]->slots[c]->process;
                if (upper != nullptr && lower != nullptr) {
                    upper->disconnectOutputs(lower, 0, 0);
                }
            }
        }
        dropLevels(layer, d);
    } else {
        for (std::int32_t i = k; i < d; ++i) {
            CAudioProcessStackLevel* level = takeLevel(layer);
            for (std::int32_t c = 0; c < layer.columnCount; ++c) {
                CAudioProcessStackSlot* slot = takeSlot(layer, *level, i);
                if (i > 0) {
                    CAudioProcessBase* upper = layer.levels[i - 1]->slots[c]->process;
                    if (upper != nullptr && slot->process != nullptr) {
                        upper->connectOutputs(slot->process, 0, 0);
                    }
                } else {
                    // Links come below, once every slot of level 0 exists.
                    for (std::int32_t r = 0; r < layer.ports.count(); ++r) {
                        slot->links.add(nullptr);
                    }
                }
            }
        }
    }
    if (d <= 0) {
        return; // the layer produces nothing
    }
    // Level 0 is new only when there were no levels before; an older one got its links from
    // addColumn or syncPortChannels. Records without channels keep their null entry.
    if (k == 0) {
        for (std::int32_t r = 0; r < layer.ports.count(); ++r) {
            if (layer.ports[r]->channelCount == 0) {
                continue;
            }
            for (CAudioProcessStackSlot* slot : layer.levels[0]->slots) {
                if (slot->process != nullptr) {
                    slot->links[r] = slot->process->addLink(layer.ports[r]->key, 0);
                }
            }
        }
    }
    for (CAudioProcessStackSlot* slot : layer.levels[d - 1]->slots) {
        if (slot->process != nullptr) {
            addOutputChild(slot->process);
        }
    }
}

// ---- input hand-over ----

void CAudioProcessStack::buildPassThrough()
{
    pass_.clear();
    const bool channelStack = isChannelStack();
    for (const CAudioProcessStackLayer* layer : layers_) {
        // A layer with depth 0 has no level-0 link to hand buffers to.
        if (layer->levels.isEmpty() || layer->ports.isEmpty()) {
            continue;
        }
        const CAudioProcessStackLevel& level0 = *layer->levels[0];
        for (std::int32_t r = 0; r < layer->ports.count(); ++r) {
            const CAudioProcessStackPort& record = *layer->ports[r];
            const CAudioProcessPort& port = *record.port;
            CAudioChannelFormat formats[CAudioProcessStackPort::kMaxChannels];
            CAudioChannelFormat* const* slots[CAudioProcessStackPort::kMaxChannels] = {};
            std::int32_t n = 0;
            for (std::int32_t c = 0; c < record.channelCount; ++c) {
                // Finds the channel's place in the port, since the record's order can differ from
                // the port's. Taking the address of slots[i] lets process see whatever the slot
                // leads to in a later block.
                for (std::int32_t i = 0; i < port.channelCount; ++i) {
                    if (port.records[i].code == record.channels[c] && port.records[i].group == layer->group) {
                        formats[n] = CAudioChannelFormat{};
                        formats[n].code = record.channels[c];
                        formats[n].group = layer->group;
                        formats[n].latency = latency();
                        slots[n] = &port.slots[i];
                        ++n;
                        break;
                    }
                }
            }
            // The layer's only column takes all channels of the port over one link: channels 0 and
            // 1 give a two-channel format and two entries in pass_ with the same link.
            if (!channelStack) {
                CAudioProcessLink* link = level0.slots.isEmpty() ? nullptr : level0.slots[0]->links[r];
                if (link == nullptr || n == 0) {
                    continue;
                }
                link->setFormat(formats, n, inputSampleRate());
                for (std::int32_t i = 0; i < n; ++i) {
                    pass_.add(PassThrough{link, slots[i], formats[i].code});
                }
                continue;
            }
            // Each column has its own link for this port, with a format of just one channel. The
            // same two channels would give two links here, with one pass_ entry each.
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t column = layer->columnOfChannel[formats[i].code];
                CAudioProcessLink* link = column < level0.slots.count() ? level0.slots[column]->links[r] : nullptr;
                if (link == nullptr) {
                    continue;
                }
                link->setFormat(&formats[i], 1, inputSampleRate());
                pass_.add(PassThrough{link, slots[i], formats[i].code});
            }
        }
    }
}

} // namespace kep
