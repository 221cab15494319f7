/*
 * Joins one node of an audio graph to its neighbours and gets its inputs ready for each block.
 * Neighbours hand over formats and buffers through links grouped into ports; planning turns these
 * into channel slots, combine jobs and delay jobs, and a block then runs the jobs without planning
 * again until something changes. collectInputs goes through planning, update, delays, combining
 * and pass-through in that order, and releaseInputs gives the buffers back afterwards. Two
 * counters steer the work: pendingChanges_ asks for planning, updateNeeded_ asks for update(). A
 * leaf node owns real output links, while a container sends its connections on to its output
 * children or, with none, passes port 0 straight through.
 */
#include "Audio/CAudioProcessBase.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamSubscription.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/Processes/CZORPAContext.h"
#include "Core/CMemPool.h"

#include <algorithm>
#include <cmath>

namespace kep {

CAudioProcessBase::CAudioProcessBase()
{
    // Port 0 is made once and never retired by planInputs, so port0_ stays valid for the node's
    // whole life. Its raised changeCounter makes the first planning announce the port's format
    // even when no channel has changed.
    port0_ = getPort(0);
    port0_->changeCounter = 1;
    // The block cycle walks these lists up to a null entry rather than by count, so each needs its
    // terminator before the first rebuild.
    incoming_.add(nullptr);
    passThrough_.add(PassThroughEntry{});
    delayList_.add(nullptr);
}

// Undoes what the node registered elsewhere: subscriptions go back to their entries and remap
// names lose one use each. The collector may be absent, and then there are no remap counts to take
// back.
CAudioProcessBase::~CAudioProcessBase()
{
    while (subscriptions_ != nullptr) {
        CAudioParamSubscription* sub = subscriptions_;
        // The next element is read before unsubscribe, since the subscription must not be touched
        // once it is handed back to its entry.
        subscriptions_ = sub->subscriberLink;
        sub->entry->unsubscribe(sub);
    }
    CAudioParamCollector* collector = context_ != nullptr ? context_->collector : nullptr;
    if (collector != nullptr) {
        for (const CString* name : remapNames_) {
            auto* node = collector->remaps().find(*name);
            // Several nodes can hold a use of one remap; only the one that brings the count to
            // zero removes it.
            if (node != nullptr && --node->value.useCount <= 0) {
                collector->remaps().erase(*name);
            }
        }
    }
    // Timers live inside these chunks, so freeing the chunks covers both the running and the free
    // list without walking either.
    for (CAudioProcessTimer* chunk : timerChunks_) {
        poolFree(chunk);
    }
    // The combined buffers of a block that never closed.
    for (CAudioChannelFormat* r = combineList_; r != nullptr; r = r->next) {
        CAudioBufferPool::release(r->buffer);
        r->buffer = nullptr;
    }
}

CError* CAudioProcessBase::init()
{
    return nullptr;
}

// Clears the sound held in the delay lines in use. Null entries are skipped because the list ends
// in one and detachLink can blank others.
void CAudioProcessBase::reset()
{
    for (CAudioLinkDelay* record : delayList_) {
        if (record != nullptr) {
            record->line.reset();
        }
    }
}

void CAudioProcessBase::update() {}

void CAudioProcessBase::process() {}

void CAudioProcessBase::registerParams() {}

// Lets planning and update run without moving any audio. collectInputs does the same step itself,
// so a block does not depend on this call.
void CAudioProcessBase::prepare()
{
    planAndUpdate();
}

// Drops delayed sound and running timers at once but leaves the full update to the next
// planAndUpdate, which reads restartPending_.
void CAudioProcessBase::restart()
{
    reset();
    clearTimers();
    restartPending_ = true;
}

// Must come before parameters are bound: the full name, definition, collector and the group and
// element indices are all read when a slot is bound.
void CAudioProcessBase::setInstanceFields(const CString* fullName, const CAudioProcessDefBaseInit* definition,
                                          CAudioGraphContext* context, CAudioBufferPool* pool, std::int32_t groupIndex,
                                          std::int32_t elementIndex) noexcept
{
    fullName_ = fullName;
    definition_ = definition;
    context_ = context;
    opContext_ = context != nullptr ? context->opContext : nullptr;
    pool_ = pool;
    groupIndex_ = groupIndex;
    elementIndex_ = elementIndex;
}

// comboMode_ is read anew for each combined channel, but compInput_ is taken only when a delay
// line is set up, so a later change reaches an existing line only when a rate change rebuilds it.
void CAudioProcessBase::setInputMode(std::int32_t comboMode, bool compInput) noexcept
{
    comboMode_ = comboMode;
    compInput_ = compInput;
}

// ---- the block cycle ----

void CAudioProcessBase::planAndUpdate()
{
    // The first incoming link sets the length for the whole node; with no link the block has
    // length 0.
    blockLength_ = incoming_[0] != nullptr ? static_cast<std::uint32_t>(incoming_[0]->blockLength()) : 0;
    // The cheap counter test comes first, so an unchanged node skips planning. Planning can also
    // find that nothing relevant differs, and then no full update follows.
    const bool changed = pendingChanges_ > 0 && planInputs();
    if (changed || restartPending_) {
        restartPending_ = false;
        formatsChanged_ = true;
        // A new layout or a restart marks each parameter group as changed in runUpdate, so
        // update() can rebuild state from scratch. The lighter branch below leaves the masks as
        // they are.
        fullUpdate_ = true;
        runUpdate();
    } else if (updateNeeded_ != 0) {
        runUpdate();
    }
}

void CAudioProcessBase::collectInputs()
{
    // Planning has to come first, because it rebuilds the delay list, the combine list and the
    // slots that the following steps walk.
    planAndUpdate();
    // Delays run before combining, because they replace the buffers in the link entries that
    // combineOne reads; otherwise sources would be mixed out of step.
    for (CAudioLinkDelay* const* d = delayList_.data(); *d != nullptr; ++d) {
        runLinkDelay(**d);
    }
    combineChannels();
    // Comes last so that a combined channel is passed on as its finished mix.
    forwardPassThrough();
}

// Ends the block by dropping the references held by combined records and by links. Buffers also
// held elsewhere, for example by a pass-through link, live on until that holder lets go.
void CAudioProcessBase::releaseInputs() noexcept
{
    for (CAudioChannelFormat* r = combineList_; r != nullptr; r = r->next) {
        CAudioBufferPool::release(r->buffer);
        r->buffer = nullptr;
    }
    for (CAudioProcessLink* const* l = incoming_.data(); *l != nullptr; ++l) {
        (*l)->releaseBuffers();
    }
}

void CAudioProcessBase::combineChannels() noexcept
{
    // planPort fills combineSlots_ forwards but pushes records at the head of combineList_, so the
    // list runs backwards and the slots are read from the end. With channel A of 2 sources planned
    // before B of 3, B comes first and takes slots 2 to 4, then A takes slots 0 and 1.
    std::int32_t end = combineSlotCount_;
    for (CAudioChannelFormat* r = combineList_; r != nullptr; r = r->next) {
        const std::int32_t n = r->word;
        end -= n;
        combineOne(*r, combineSlots_.data() + end, n);
    }
}

// Mixes n sources into a fresh buffer by maximum, sum or average, up to four inputs per round.
// From the second round on, the running result takes one of the four places: six live sources are
// done as four, then the result plus two.
void CAudioProcessBase::combineOne(CAudioChannelFormat& record, CAudioChannelFormat* const* sources,
                                   std::int32_t n) noexcept
{
    const std::int32_t len = static_cast<std::int32_t>(blockLength_);
    // Lets go of a buffer left over from a block that was not closed by releaseInputs.
    CAudioBufferPool::release(record.buffer);
    record.buffer = nullptr;
    // The sources that carry a buffer this block.
    const double* src[4];
    std::int32_t first = 0;
    while (first < n && sources[first]->buffer == nullptr) {
        ++first;
    }
    // When no source carries a buffer the record keeps a null buffer, and nothing is taken from
    // the pool.
    if (first == n) {
        return;
    }
    double* out = CAudioBufferPool::acquire(pool_, len * static_cast<std::int32_t>(sizeof(double)));
    if (out == nullptr) {
        // Without a buffer the first source stands for the channel in this block.
        CAudioBufferPool::addRef(sources[first]->buffer);
        record.buffer = sources[first]->buffer;
        CAudioLogQueue::process().post("Process node: no buffer for combining inputs; first source passed on, samples",
                                       {static_cast<double>(len)});
        return;
    }
    bool started = false;
    std::int32_t i = first;
    while (i < n) {
        std::int32_t k = 0;
        if (started) {
            // Reading and writing the same buffer works here because each sample depends only on
            // the samples at its own position.
            src[k++] = out;
        }
        // Sources without a buffer use up an index but no place, so k can end below 4 even when
        // sources remained to be looked at.
        while (k < 4 && i < n) {
            if (sources[i]->buffer != nullptr) {
                src[k++] = sources[i]->buffer;
            }
            ++i;
        }
        if (comboMode_ == kComboMax) {
            switch (k) {
            case 1:
                // A round can hold nothing but the running result when the remaining sources have
                // no buffer; copying out onto itself is then skipped.
                if (src[0] != out) {
                    std::copy(src[0], src[0] + len, out);
                }
                break;
            case 2:
                for (std::int32_t s = 0; s < len; ++s) {
                    out[s] = std::max(src[0][s], src[1][s]);
                }
                break;
            case 3:
                for (std::int32_t s = 0; s < len; ++s) {
                    out[s] = std::max(std::max(src[0][s], src[1][s]), src[2][s]);
                }
                break;
            default:
                for (std::int32_t s = 0; s < len; ++s) {
                    out[s] = std::max(std::max(src[0][s], src[1][s]), std::max(src[2][s], src[3][s]));
                }
                break;
            }
        } else {
            switch (k) {
            case 1:
                if (src[0] != out) {
                    std::copy(src[0], src[0] + len, out);
                }
                break;
            case 2:
                for (std::int32_t s = 0; s < len; ++s) {
                    out[s] = src[0][s] + src[1][s];
                }
                break;
            case 3:
                for (std::int32_t s = 0; s < len; ++s) {
                    out[s] = src[0][s] + src[1][s] + src[2][s];
                }
                break;
            default:
                for (std::int32_t s = 0; s < len; ++s) {
                    out[s] = src[0][s] + src[1][s] + src[2][s] + src[3][s];
                }
                break;
            }
        }
        started = true;
    }
    if (comboMode_ == kComboAvg) {
        // Divides by the planned number of sources, not by those that carried a buffer, so a
        // missing one counts as silence. Three sources of which two hold 0.6 and 0.3 give 0.9 / 3
        // = 0.3.
        const double scale = 1.0 / static_cast<double>(n);
        for (std::int32_t s = 0; s < len; ++s) {
            out[s] *= scale;
        }
    }
    record.buffer = out;
}

void CAudioProcessBase::forwardPassThrough() noexcept
{
    // Hands each port channel to the links that bypass this node. No samples are copied: a buffer
    // gains one reference per receiving link.
    for (const PassThroughEntry* e = passThrough_.data(); e->link != nullptr; ++e) {
        const CAudioProcessPort& port = *e->port;
        for (std::int32_t i = 0; i < port.channelCount; ++i) {
            double* buffer = port.channelBuffer(i);
            if (buffer != nullptr) {
                CAudioBufferPool::addRef(buffer);
            }
            // A null buffer is stored as well, so the receiving link does not miss the channel for
            // this block.
            e->link->storeBuffer(port.records[i].code, buffer);
        }
        e->link->setBlockLength(static_cast<std::int32_t>(blockLength_));
    }
}

// Holds back one link channel so that it lines up with the slowest input. With no input buffer the
// line is left as it is for this block.
void CAudioProcessBase::runLinkDelay(CAudioLinkDelay& record)
{
    double* in = record.entry->buffer;
    if (in == nullptr) {
        return;
    }
    record.line.startBlock(in[0]);
    const std::int32_t len = static_cast<std::int32_t>(blockLength_);
    // With a single reference nobody else reads the buffer, so it can be overwritten in place. A
    // shared one must stay as it is for its other holders, so the delayed signal goes to a new
    // buffer.
    if (CAudioBufferPool::refCount(in) == 1) {
        record.line.process(in, in, len);
        return;
    }
    double* out = CAudioBufferPool::acquire(pool_, len * static_cast<std::int32_t>(sizeof(double)));
    if (out == nullptr) {
        CAudioLogQueue::process().post(
            "Process node: no buffer for a compensation delay; input passed on undelayed, samples",
            {static_cast<double>(len)});
        return;
    }
    record.line.process(in, out, len);
    // The entry's reference moves from the old buffer to the new one, which keeps the later
    // release in releaseInputs balanced.
    CAudioBufferPool::release(in);
    record.entry->buffer = out;
}

// Rebuilds the input layout from the links and reports whether update() must start afresh: true
// for a new rate, a new latency or a changed channel layout.
bool CAudioProcessBase::planInputs()
{
    // Cleared at the start, so a change counted while planning runs is kept for the next block.
    pendingChanges_ = 0;
    const double oldRate = inputRate_;
    const std::int32_t oldLatency = latency_;
    latency_ = 0;
    // The ports add their combine jobs again from nothing, so the old list and slot count must go
    // before the first planPort call.
    combineList_ = nullptr;
    combineSlotCount_ = 0;

    // Latency and rate first: every port's records take the node's latency.
    bool firstLink = true;
    for (CAudioProcessPort* port : ports_) {
        for (CAudioProcessLink* link : port->links) {
            if (firstLink) {
                // Only the first link's rate is taken. With no link at all the previous rate stays
                // in force.
                inputRate_ = link->sampleRate();
                firstLink = false;
            }
            for (std::int32_t e = 0; e < link->channelCount(); ++e) {
                const CAudioChannelFormat& entry = link->entry(e);
                // An entry takes part only if its word equals the tag of its link; the same test
                // is repeated in planPort and updateLinkDelays and must stay alike in all three.
                if (entry.word == link->tag()) {
                    // The node is as late as its latest input. Inputs with latencies 64 and 256
                    // give 256, and updateLinkDelays then delays the first by 192 and leaves the
                    // second alone.
                    latency_ = std::max(latency_, entry.latency);
                }
            }
        }
    }

    std::int32_t changes = 0;
    // The index moves on only when a port is kept, because takeAt brings the following port to the
    // same position.
    for (std::int32_t p = 0; p < ports_.count();) {
        CAudioProcessPort& port = *ports_[p];
        // A port with neither links nor pass-throughs is retired for reuse by getPort. Key 0 is
        // exempt because port0_ points to it.
        if (port.key != 0 && port.links.isEmpty() && port.outgoing.isEmpty()) {
            sparePorts_.addOwned(ports_.takeAt(p));
            ++changes;
            continue;
        }
        planPort(port, changes);
        ++p;
    }

    const bool rateChanged = inputRate_ != oldRate;
    const bool latencyChanged = latency_ != oldLatency;
    bool formatted = false;
    for (CAudioProcessPort* port : ports_) {
        for (CAudioChannelFormat& r : port->records) {
            // The records announce the latency after alignment, not that of any single source.
            r.latency = latency_;
        }
        // Receivers of pass-throughs hear of a new format only when rate, latency or this port's
        // channels changed. The counter starts again at zero so the same change is not sent twice.
        if (rateChanged || latencyChanged || port->changeCounter > 0) {
            port->changeCounter = 0;
            for (const CAudioProcessPassThrough& out : port->outgoing) {
                out.link->setFormat(port->records, port->channelCount, inputRate_);
            }
            formatted = true;
        }
    }
    if (formatted) {
        rebuildPassThroughList();
    }
    if (rateChanged) {
        // The fade length and the delay lines were set up for the old rate, so they are all made
        // anew.
        updateLinkDelays(true);
        return true;
    }
    updateLinkDelays(false);
    return changes > 0 || latencyChanged;
}

// Sorts the matching link entries of one port into channels with rising codes and no gaps. Codes 1
// and 5 become positions 0 and 1. changes also collects the changes of the other ports, while
// changeCounter is the port's own.
void CAudioProcessBase::planPort(CAudioProcessPort& port, std::int32_t& changes)
{
    std::int32_t sourceCount[CAudioProcessPort::kMaxChannels] = {};
    std::int32_t reserve = 0;
    for (CAudioProcessLink* link : port.links) {
        for (std::int32_t e = 0; e < link->channelCount(); ++e) {
            const CAudioChannelFormat& entry = link->entry(e);
            if (entry.word == link->tag()) {
                const std::int32_t n = ++sourceCount[entry.code];
                // Reserves slots only for channels that need combining: the second source adds 2,
                // to cover the first as well, and each later one adds 1. Three sources give 0 + 2
                // + 1 = 3.
                reserve += n == 2 ? 2 : (n > 2 ? 1 : 0);
            }
        }
    }
    combineSlots_.growTo(combineSlotCount_ + reserve);

    std::int32_t i = 0;
    for (std::int32_t ch = 0; ch < CAudioProcessPort::kMaxChannels; ++ch) {
        const std::int32_t n = sourceCount[ch];
        if (n == 0) {
            continue;
        }
        CAudioChannelFormat& record = port.records[i];
        CAudioChannelFormat* firstSource = nullptr;
        for (CAudioProcessLink* link : port.links) {
            for (std::int32_t e = 0; e < link->channelCount(); ++e) {
                CAudioChannelFormat& entry = link->entry(e);
                if (entry.word != link->tag() || entry.code != ch) {
                    continue;
                }
                if (firstSource == nullptr) {
                    firstSource = &entry;
                }
                if (n > 1) {
                    // Sources of one channel land next to each other, in link order, which
                    // combineChannels relies on when it cuts out n slots per record.
                    combineSlots_.setCount(combineSlotCount_ + 1);
                    combineSlots_[combineSlotCount_++] = &entry;
                }
            }
        }
        // Only a different code or group at this position counts as a layout change; a different
        // number of sources does not.
        if (record.code != ch || record.group != firstSource->group) {
            ++port.changeCounter;
            ++changes;
        }
        record.code = ch;
        record.group = firstSource->group;
        // In a port record word holds the number of sources, unlike in a link entry, where it is
        // compared with the tag.
        record.word = n;
        if (n == 1) {
            // A lone source is read straight from the link entry, without a copy. With several
            // sources the slot points to the port's own record, which combineOne fills each block.
            port.slots[i] = firstSource;
            record.next = nullptr;
        } else {
            record.next = combineList_;
            combineList_ = &record;
            port.slots[i] = &record;
        }
        ++i;
    }
    if (i != port.channelCount) {
        for (std::int32_t r = i; r < port.channelCount; ++r) {
            // Code -1 matches no channel, so a channel that returns to this position later is seen
            // as a change.
            port.records[r].code = -1;
            port.slots[r] = nullptr;
        }
        ++port.changeCounter;
        ++changes;
        port.channelCount = i;
    }
}

// Gives a delay line to each matching entry that is earlier than the node's latency. The links own
// the lines; delayList_ only points to them and is rebuilt here on each planning.
void CAudioProcessBase::updateLinkDelays(bool rebuild)
{
    const std::int32_t fade = static_cast<std::int32_t>(std::lround(kCompensationFadeSeconds * inputRate_));
    delayList_.clear();
    for (CAudioProcessPort* port : ports_) {
        for (CAudioProcessLink* link : port->links) {
            CObjArray<CAudioLinkDelay>& records = link->delays();
            std::int32_t l = 0;
            for (std::int32_t e = 0; e < link->channelCount(); ++e) {
                CAudioChannelFormat& entry = link->entry(e);
                // Entries already at the full latency need no line, so l counts the delayed
                // entries and can fall behind e.
                if (entry.latency == latency_ || entry.word != link->tag()) {
                    continue;
                }
                while (records.count() <= l) {
                    records.addOwned(nullptr);
                }
                CAudioLinkDelay* record = records[l];
                if (record == nullptr || rebuild) {
                    record = CObjArray<CAudioLinkDelay>::makeItem();
                    record->line.setup(pool_, kLinkDelayBlockSize, fade, compInput_, fade);
                    records.replaceAt(l, record);
                } else if (record->channel != entry.code || record->group != entry.group) {
                    record->line.reset();
                }
                record->channel = entry.code;
                record->group = entry.group;
                record->entry = &entry;
                // The delay is set on each pass because latency_ or the entry's latency may have
                // changed while the line was kept.
                record->line.setTapDelay(record->line.outputTap(), latency_ - entry.latency, 0.5);
                delayList_.add(record);
                ++l;
            }
            // Drops the records beyond those used now. The new delayList_ points only to positions
            // below l.
            records.setCount(l);
        }
    }
    delayList_.add(nullptr);
}

void CAudioProcessBase::runUpdate()
{
    // Raises every group bit for both kinds of slot, so update() treats each parameter as changed.
    if (fullUpdate_) {
        for (CAudioParamSubscription* sub = subscriptions_; sub != nullptr; sub = sub->subscriberLink) {
            *sub->groupMask = ~0u;
        }
        for (std::uint32_t* mask : unboundMasks_) {
            *mask = ~0u;
        }
    }
    // Length of the block in seconds: 480 samples at 48000 give 0.01.
    const double elapsed = static_cast<double>(blockLength_) / inputRate_;
    CAudioProcessTimer* prev = nullptr;
    for (CAudioProcessTimer* t = timerHead_; t != nullptr;) {
        // Saved first, because an expired timer has its next pointer rewritten for the free list.
        CAudioProcessTimer* next = t->next;
        // Expiry is tested before time is taken off, so the block that uses up the time does not
        // raise the flag. A timer of 0.01 s with 0.01 s blocks drops to 0 in the next run and
        // fires in the one after.
        if (t->secondsLeft <= 0.0) {
            *t->flag = 1;
            if (prev == nullptr) {
                timerHead_ = next;
            } else {
                prev->next = next;
            }
            if (timerTail_ == t) {
                timerTail_ = prev;
            }
            t->next = freeTimers_;
            freeTimers_ = t;
        } else {
            t->secondsLeft -= elapsed;
            prev = t;
        }
        t = next;
    }
    // Runs after the masks and timer flags are set and before they are cleared, so this is the one
    // place where a node sees them. Timers armed inside it start counting in the next run.
    update();
    if (fullUpdate_) {
        fullUpdate_ = false;
        // Masks of unbound slots are raised only by a full update, so they need clearing only
        // after one; subscribed masks are cleared after each run.
        for (std::uint32_t* mask : unboundMasks_) {
            *mask = 0;
        }
    }
    for (CAudioParamSubscription* sub = subscriptions_; sub != nullptr; sub = sub->subscriberLink) {
        *sub->groupMask = 0;
    }
    formatsChanged_ = false;
    // A running timer keeps the request up, since time is counted only here and would stand still
    // if blocks skipped the run.
    updateNeeded_ = timerHead_ != nullptr ? 1 : 0;
}

// Flattens the links of all ports into one list, so releaseInputs and the block length lookup need
// not go through ports. To be called whenever a link joins or leaves.
void CAudioProcessBase::rebuildIncomingList()
{
    incoming_.clear();
    for (CAudioProcessPort* port : ports_) {
        for (CAudioProcessLink* link : port->links) {
            incoming_.add(link);
        }
    }
    incoming_.add(nullptr);
}

// Pairs each bypass link with the port that feeds it. An entry with a null link ends the list for
// forwardPassThrough.
void CAudioProcessBase::rebuildPassThroughList()
{
    passThrough_.clear();
    for (CAudioProcessPort* port : ports_) {
        for (const CAudioProcessPassThrough& out : port->outgoing) {
            passThrough_.add(PassThroughEntry{out.link, port});
        }
    }
    passThrough_.add(PassThroughEntry{});
}

// Takes over the error and frees it after logging each of its lines as a separate message. A null
// error is accepted and does nothing.
void CAudioProcessBase::postErrors(CError* err) noexcept
{
    if (err == nullptr) {
        return;
    }
    for (const CString* line : err->lines) {
        char buffer[CAudioLogQueue::kTextBytes];
        std::size_t n = 0;
        // Keeps one byte free for the terminator and cuts longer lines. Only the low byte of each
        // character survives.
        for (int i = 0; i < line->length() && n + 1 < sizeof(buffer); ++i) {
            buffer[n++] = static_cast<char>(line->charAt(i) & 0xFF);
        }
        buffer[n] = '\0';
        CAudioLogQueue::process().post(buffer);
    }
    freeError(err);
}

void CAudioProcessBase::addUnboundSlotMask(std::uint32_t* mask)
{
    unboundMasks_.add(mask);
}

// ---- parameter slots ----

void CAudioProcessBase::regProcessParam(std::int32_t slotIndex, const CAudioParamStorage*& source, std::uint32_t& mask)
{
    // If the definition has no entry for this slot, source and mask stay as the caller set them.
    const CAudioParamAllocDef* alloc = definition_ != nullptr ? definition_->findParamAlloc(slotIndex) : nullptr;
    if (alloc != nullptr) {
        bindParamSlot(alloc, source, mask);
    }
}

void CAudioProcessBase::bindParamSlot(const CAudioParamAllocDef* alloc, const CAudioParamStorage*& source,
                                      std::uint32_t& mask)
{
    // The parameter is addressed by the node's full name, a dot and its own name, for example
    // "Node.Gain".
    CString name = fullName_ != nullptr ? *fullName_ : CString();
    name.appendText(".");
    name.append(alloc->getParamName());
    CAudioParamCollector* collector = context_ != nullptr ? context_->collector : nullptr;
    bool subscribe = collector != nullptr && collector->isRemapped(name);
    const CAudioParamDef* paramDef = nullptr;
    // A remapped name is subscribed without looking at the declaration. Otherwise only a parameter
    // declared global is, and without a collector nothing is.
    if (!subscribe) {
        CObject* child = definition_ != nullptr ? definition_->findChild(alloc->getParamName()) : nullptr;
        paramDef = dynamic_cast<const CAudioParamDef*>(child);
        subscribe = collector != nullptr && paramDef != nullptr && paramDef->getInfo().isGlobal;
    }
    if (!subscribe) {
        // An unsubscribed slot reads fixed values, so the only time its mask is raised is in a
        // full update. The declared defaults are used in place, which ties the slot to the life of
        // the definition.
        addUnboundSlotMask(&mask);
        source = paramDef != nullptr ? &paramDef->getInfo().defValues : CAudioParamStorage::staticEmpty();
        return;
    }
    subscribeParam(name, source, mask, alloc->useAllGroups(), alloc->useAllElements());
}

// Needs a context with a collector. The entry is given the addresses of updateNeeded_ and the
// mask, so both must stay in place until the destructor unsubscribes.
void CAudioProcessBase::subscribeParam(const CString& name, const CAudioParamStorage*& source, std::uint32_t& mask,
                                       bool allGroups, bool allElements)
{
    CAudioParamEntry* entry = context_->collector->resolveParam(name);
    CAudioParamSubscription* sub =
        entry->subscribe(allGroups ? -1 : groupIndex_, allElements ? -1 : elementIndex_, &updateNeeded_, &mask, source);
    sub->subscriberLink = subscriptions_;
    subscriptions_ = sub;
}

// The destructor takes one use off the remap of each name kept here, so the use must have been
// counted for this node beforehand.
void CAudioProcessBase::addRemapName(const CString& name)
{
    remapNames_.add(name);
}

// Creates the filter, resolves its names against the node's name plus prefix, then initialises and
// attaches it. The node owns it only after both steps succeed; on failure it is deleted and the
// error is returned with the node's name added.
CError* CAudioProcessBase::addParamFilter(const CAudioParamFilterDef* filterDef, const CString& prefix,
                                          const CAudioProcessDefBaseInit*)
{
    CString base = fullName_ != nullptr ? *fullName_ : CString();
    base.append(prefix);
    CStringList sources;
    CStringList destinations;
    for (const CString* name : filterDef->getSourceNames()) {
        sources.add(CAudioProcessDefBase::resolveName(*name, base));
    }
    for (const CString* name : filterDef->getDestinationNames()) {
        destinations.add(CAudioProcessDefBase::resolveName(*name, base));
    }
    CAudioParamFilter* filter = filterDef->createFilter();
    // The kind reads its settings from the declaration, which is only read here.
    CError* err = filter->init(const_cast<CAudioParamFilterDef*>(filterDef), context_->collector, sources, destinations);
    if (err == nullptr) {
        err = filter->attach();
    }
    if (err != nullptr) {
        delete filter;
        return makeError(err, "Audio/CAudioProcessBase", __LINE__, fullName_ != nullptr ? *fullName_ : emptyString);
    }
    filters_.addOwned(filter);
    return nullptr;
}

// ---- timers ----

void CAudioProcessBase::armTimer(double seconds, std::uint8_t* flag)
{
    // Timers are taken from the pool a chunk at a time and then reused, so arming takes memory
    // only when the free list is empty.
    if (freeTimers_ == nullptr) {
        auto* chunk = static_cast<CAudioProcessTimer*>(poolAllocBytes(sizeof(CAudioProcessTimer) * kTimerChunk));
        timerChunks_.add(chunk);
        for (std::int32_t i = 0; i < kTimerChunk; ++i) {
            // The chunk arrives as plain bytes, so each timer gets its starting values before it
            // is linked to the next; the last one ends the list.
            chunk[i] = CAudioProcessTimer{};
            chunk[i].next = i + 1 < kTimerChunk ? &chunk[i + 1] : nullptr;
        }
        freeTimers_ = chunk;
    }
    CAudioProcessTimer* t = freeTimers_;
    freeTimers_ = t->next;
    t->secondsLeft = seconds;
    // The flag is written when the timer expires, so it must live until then or until clearTimers.
    t->flag = flag;
    t->next = nullptr;
    if (timerTail_ != nullptr) {
        timerTail_->next = t;
    } else {
        timerHead_ = t;
    }
    timerTail_ = t;
    // Without this an idle node would not run runUpdate, and the new timer would never count down.
    updateNeeded_ = 1;
}

// Moves the whole running list to the front of the free list in one step. The flags are not
// touched, so a cancelled timer leaves no sign.
void CAudioProcessBase::clearTimers() noexcept
{
    if (timerHead_ != nullptr) {
        timerTail_->next = freeTimers_;
        freeTimers_ = timerHead_;
        timerHead_ = timerTail_ = nullptr;
    }
}

std::int32_t CAudioProcessBase::activeTimerCount() const noexcept
{
    std::int32_t n = 0;
    for (const CAudioProcessTimer* t = timerHead_; t != nullptr; t = t->next) {
        ++n;
    }
    return n;
}

// ---- ports, links and connections ----

CAudioProcessPort* CAudioProcessBase::findPort(std::int32_t key) const noexcept
{
    for (CAudioProcessPort* port : ports_) {
        if (port->key == key) {
            return port;
        }
    }
    return nullptr;
}

// Finds the port or makes one, using a retired port before allocating. The caller never gets null
// for an unknown key.
CAudioProcessPort* CAudioProcessBase::getPort(std::int32_t key)
{
    CAudioProcessPort* port = findPort(key);
    if (port != nullptr) {
        return port;
    }
    if (!sparePorts_.isEmpty()) {
        // A port given up earlier holds no link and no pass-through; it starts again unplanned.
        port = sparePorts_.takeAt(sparePorts_.count() - 1);
        port->key = key;
        port->channelCount = 0;
        port->changeCounter = 0;
        for (std::int32_t i = 0; i < CAudioProcessPort::kMaxChannels; ++i) {
            port->slots[i] = nullptr;
            port->records[i] = CAudioChannelFormat{};
        }
        return ports_.addOwned(port);
    }
    port = ports_.addOwned(CObjArray<CAudioProcessPort>::makeItem(key));
    // Gives the spare list room for every port made so far, so that retiring one during planning
    // needs no memory.
    sparePorts_.growTo(++portsMade_);
    return port;
}

// Adds an input link to this node. The port owns it, and callers keep only a pointer until they
// pass it to detachLink.
CAudioProcessLink* CAudioProcessBase::addLink(std::int32_t portKey, std::int32_t tag)
{
    CAudioProcessPort* port = getPort(portKey);
    CAudioProcessLink* link = nullptr;
    if (!spareLinks_.isEmpty()) {
        link = spareLinks_.takeAt(spareLinks_.count() - 1);
        // The link is given the address of this node's pendingChanges_, the counter that
        // planAndUpdate tests.
        link->restart(tag, &pendingChanges_);
    } else {
        link = CObjArray<CAudioProcessLink>::makeItem(tag, &pendingChanges_);
        // As with ports, the spare list is grown here so that detachLink, which is noexcept, can
        // store the link without allocating.
        spareLinks_.growTo(++linksMade_);
    }
    port->links.addOwned(link);
    rebuildIncomingList();
    return link;
}

// Takes a link out of its port and keeps it as a spare. An unknown port or link is ignored.
void CAudioProcessBase::detachLink(std::int32_t portKey, CAudioProcessLink* link) noexcept
{
    CAudioProcessPort* port = findPort(portKey);
    if (port == nullptr) {
        return;
    }
    const std::int32_t i = port->indexOfLink(link);
    if (i < 0) {
        return;
    }
    // The delay list may point at the link's delay records until the next planning, which the
    // raised count makes run before any delay line does.
    for (CAudioLinkDelay*& d : delayList_) {
        for (CAudioLinkDelay* own : link->delays()) {
            if (d == own && own != nullptr) {
                d = nullptr;
            }
        }
    }
    // Kept for the node's next link: a container reconnecting the node takes no memory.
    link->releaseBuffers();
    spareLinks_.addOwned(port->links.takeAt(i));
    // Slots and combine sources can still point at the link's entries until this count brings on
    // the next planning.
    ++pendingChanges_;
    rebuildIncomingList();
}

std::int32_t CAudioProcessBase::indexOfConnection(const CAudioProcessBase* destination, std::int32_t portKey,
                                                  std::int32_t tag) const noexcept
{
    for (std::int32_t i = 0; i < connections_.count(); ++i) {
        const OutputConnection& c = connections_[i];
        if (c.destination == destination && c.destinationPort == portKey && c.tag == tag) {
            return i;
        }
    }
    return -1;
}

// Records the connection, then makes it real by node kind: a leaf adds a link, an empty container
// passes port 0 through, and a filled one asks each output child. Only a leaf has a limit on
// connections.
bool CAudioProcessBase::connectOutputs(CAudioProcessBase* destination, std::int32_t portKey, std::int32_t tag)
{
    if (leaf_ && connections_.count() >= kMaxOutputConnections) {
        CAudioLogQueue::process().post("Process node: output connection refused, connections",
                                       {static_cast<double>(connections_.count())});
        return false;
    }
    connections_.add(OutputConnection{destination, portKey, tag});
    if (leaf_) {
        CAudioProcessLink* link = destination->addLink(portKey, tag);
        // outputLinks_ runs parallel to connections_ in a leaf, and disconnectOutputs uses one
        // index for both, so the two must grow and shrink together.
        outputLinks_.add(link);
        // The last stored format is sent at once, so a destination joined late need not wait for
        // the next setOutputFormat.
        link->setFormat(outputFormat_, outputCount_, outputRate_);
    } else if (outputChildren_.isEmpty()) {
        connectPassThrough(0, destination, portKey);
    } else {
        for (CAudioProcessBase* child : outputChildren_) {
            child->connectOutputs(destination, portKey, tag);
        }
    }
    return true;
}

// Reverses connectOutputs along the same three paths, so the node must still have the children it
// had when the connection was spread. An unknown connection is ignored.
void CAudioProcessBase::disconnectOutputs(CAudioProcessBase* destination, std::int32_t portKey, std::int32_t tag)
{
    const std::int32_t i = indexOfConnection(destination, portKey, tag);
    if (i < 0) {
        return;
    }
    connections_.removeAt(i);
    if (leaf_) {
        CAudioProcessLink* link = outputLinks_[i];
        outputLinks_.removeAt(i);
        destination->detachLink(portKey, link);
    } else if (outputChildren_.isEmpty()) {
        removePassThrough(0, destination, portKey);
    } else {
        for (CAudioProcessBase* child : outputChildren_) {
            child->disconnectOutputs(destination, portKey, tag);
        }
    }
}

// The link lies in the destination's port, which owns it, while this port keeps a pointer in
// outgoing. It starts with the port's present records, which may be none before the first
// planning.
void CAudioProcessBase::connectPassThrough(std::int32_t ownKey, CAudioProcessBase* destination, std::int32_t portKey)
{
    CAudioProcessPort* port = getPort(ownKey);
    CAudioProcessLink* link = destination->addLink(portKey, 0);
    port->outgoing.add(CAudioProcessPassThrough{destination, portKey, link});
    link->setFormat(port->records, port->channelCount, inputRate_);
    rebuildPassThroughList();
}

void CAudioProcessBase::removePassThrough(std::int32_t ownKey, CAudioProcessBase* destination, std::int32_t portKey)
{
    CAudioProcessPort* port = findPort(ownKey);
    if (port == nullptr) {
        return;
    }
    std::int32_t i = 0;
    while (i < port->outgoing.count() &&
           !(port->outgoing[i].destination == destination && port->outgoing[i].destinationPort == portKey)) {
        ++i;
    }
    if (i == port->outgoing.count()) {
        return;
    }
    CAudioProcessLink* link = port->outgoing[i].link;
    port->outgoing.removeAt(i);
    // The pass-through list must not reach the link once it is deleted.
    rebuildPassThroughList();
    destination->detachLink(portKey, link);
    // The port may have nothing left to do. The raised count lets planInputs retire it, since
    // ports are not removed here.
    if (port->key != 0 && port->links.isEmpty() && port->outgoing.isEmpty()) {
        ++pendingChanges_;
    }
}

// The first child takes the place of the pass-through, so existing connections are moved from port
// 0 to the child. Later children are simply added to the same destinations.
void CAudioProcessBase::addOutputChild(CAudioProcessBase* child)
{
    outputChildren_.add(child);
    if (outputChildren_.count() == 1) {
        for (std::int32_t i = 0; i < connections_.count(); ++i) {
            const OutputConnection c = connections_[i];
            removePassThrough(0, c.destination, c.destinationPort);
            child->connectOutputs(c.destination, c.destinationPort, c.tag);
        }
    } else {
        for (std::int32_t i = 0; i < connections_.count(); ++i) {
            const OutputConnection c = connections_[i];
            child->connectOutputs(c.destination, c.destinationPort, c.tag);
        }
    }
}

void CAudioProcessBase::removeOutputChild(CAudioProcessBase* child)
{
    std::int32_t at = -1;
    for (std::int32_t i = 0; i < outputChildren_.count(); ++i) {
        if (outputChildren_[i] == child) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return;
    }
    // The child must lose the connections before it leaves the list, since later disconnectOutputs
    // calls no longer reach it.
    for (std::int32_t i = 0; i < connections_.count(); ++i) {
        const OutputConnection c = connections_[i];
        child->disconnectOutputs(c.destination, c.destinationPort, c.tag);
    }
    outputChildren_.removeAt(at);
    // With the last child gone the container passes its input through again, so its connections
    // stay alive.
    if (outputChildren_.isEmpty()) {
        for (std::int32_t i = 0; i < connections_.count(); ++i) {
            const OutputConnection c = connections_[i];
            connectPassThrough(0, c.destination, c.destinationPort);
        }
    }
}

// Undoes the output side only; links coming into this node's ports remain.
void CAudioProcessBase::disconnectAll()
{
    // Each turn removes the connection at the front, because disconnectOutputs always finds it, so
    // the loop ends.
    while (!connections_.isEmpty()) {
        const OutputConnection c = connections_[0];
        disconnectOutputs(c.destination, c.destinationPort, c.tag);
    }
    outputChildren_.clear();
    // Emptied before the links are detached, so the list holds no pointer to a link that has gone
    // to its destination's spares.
    passThrough_.clear();
    passThrough_.add(PassThroughEntry{});
    for (CAudioProcessPort* port : ports_) {
        for (const CAudioProcessPassThrough& out : port->outgoing) {
            out.destination->detachLink(out.destinationPort, out.link);
        }
        port->outgoing.clear();
    }
}

// Finds a channel by code and group together. The result is either a link's entry or the port's
// own combined record, as planPort chose by the number of sources.
CAudioChannelFormat* CAudioProcessBase::findPortChannelSlot(std::int32_t portKey, std::int32_t channel,
                                                            std::int32_t group) const noexcept
{
    const CAudioProcessPort* port = findPort(portKey);
    if (port == nullptr) {
        return nullptr;
    }
    for (std::int32_t i = 0; i < port->channelCount; ++i) {
        if (port->records[i].code == channel && port->records[i].group == group) {
            return port->slots[i];
        }
    }
    return nullptr;
}

// Gives each output link its own reference and leaves the caller's untouched. With two links a
// count of 1 becomes 3, and a null buffer is passed on as it is.
void CAudioProcessBase::passToOutputLinks(std::int32_t code, double* buffer) noexcept
{
    for (CAudioProcessLink* link : outputLinks_) {
        if (buffer != nullptr) {
            CAudioBufferPool::addRef(buffer);
        }
        link->storeBuffer(code, buffer);
    }
}

void CAudioProcessBase::setOutputBlockLength(std::int32_t samples) noexcept
{
    for (CAudioProcessLink* link : outputLinks_) {
        link->setBlockLength(samples);
    }
}

// Stores the node's output format and sends it to the present links. All channels are checked
// before anything is stored, so a refused format leaves the old one in use.
bool CAudioProcessBase::setOutputFormat(const CAudioChannelFormat* descriptors, std::int32_t count, double rate)
{
    if (count < 0 || count > kMaxOutputChannels) {
        CAudioLogQueue::process().post("Process node: output format refused, channels", {static_cast<double>(count)});
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (descriptors[i].code < 0 || descriptors[i].code >= CAudioProcessLink::kMaxCodes) {
            CAudioLogQueue::process().post("Process node: output format refused, channel code",
                                           {static_cast<double>(descriptors[i].code)});
            return false;
        }
    }
    outputRate_ = rate;
    outputCount_ = count;
    for (std::int32_t i = 0; i < count; ++i) {
        outputFormat_[i] = descriptors[i];
        // The descriptors may come from records that are in a combine list or hold a buffer.
        // Neither belongs to a format, so both pointers are cleared in the copy.
        outputFormat_[i].next = nullptr;
        outputFormat_[i].buffer = nullptr;
    }
    for (CAudioProcessLink* link : outputLinks_) {
        link->setFormat(outputFormat_, outputCount_, outputRate_);
    }
    return true;
}

} // namespace kep
