/*
 * Keeps the format of one connection and the buffer references its entries hold between writer and
 * reader. setFormat fills the entries and the code table that storeBuffer looks channels up in,
 * releaseBuffers empties the entries, and restart returns the link to its unformatted state. All
 * of them depend on usedEntries_ covering each entry that may hold a buffer.
 */
#include "Audio/CAudioProcessLink.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"

#include <algorithm>

namespace kep {

CAudioProcessLink::CAudioProcessLink(std::int32_t tag, std::int32_t* ownerCounter) noexcept
    : tag_(tag), ownerCounter_(ownerCounter)
{
}

CAudioProcessLink::~CAudioProcessLink()
{
    releaseBuffers();
}

void CAudioProcessLink::restart(std::int32_t tag, std::int32_t* ownerCounter) noexcept
{
    // Has to come first: it needs the old usedEntries_, and the loop below overwrites the buffer
    // pointers, which would lose their references.
    releaseBuffers();
    tag_ = tag;
    ownerCounter_ = ownerCounter;
    sampleRate_ = 1.0;
    channelCount_ = 0;
    for (CAudioChannelFormat& e : entries_) {
        e = CAudioChannelFormat{};
    }
    for (std::int8_t& c : codeEntries_) {
        c = 0;
    }
    blockLength_ = 0;
    usedEntries_ = 0;
    for (CAudioLinkDelay* record : delays_) {
        if (record != nullptr) {
            record->line.reset();
        }
    }
}

bool CAudioProcessLink::setFormat(const CAudioChannelFormat* descriptors, std::int32_t count, double rate)
{
    // Both checks finish before anything is written, so a refused format leaves the old one whole.
    if (count < 0 || count > kMaxChannels) {
        CAudioLogQueue::process().post("Process link: format refused, channels", {static_cast<double>(count)});
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (descriptors[i].code < 0 || descriptors[i].code >= kMaxCodes) {
            CAudioLogQueue::process().post("Process link: format refused, channel code",
                                           {static_cast<double>(descriptors[i].code)});
            return false;
        }
    }
    // Entries hold the code split in two, so the descriptor is split for the comparison: code 17
    // matches channel 1 with tag 1. A fresh link already equals 0 channels at rate 1.0, and that
    // format does not raise the counter.
    bool same = rate == sampleRate_ && count == channelCount_;
    for (std::int32_t i = 0; same && i < count; ++i) {
        const CAudioChannelFormat& d = descriptors[i];
        const CAudioChannelFormat& e = entries_[i];
        same = CAudioChannelFormat::channelOf(d.code) == e.code && CAudioChannelFormat::tagOf(d.code) == e.word &&
               d.group == e.group && d.latency == e.latency;
    }
    if (same) {
        return true;
    }
    ++*ownerCounter_;
    sampleRate_ = rate;
    channelCount_ = count;
    // Only ever grows until a restart: after 6 channels and then 2 it stays 6, because old codes
    // may still lead writers to entries 2 to 5.
    usedEntries_ = std::max(usedEntries_, count);
    for (std::int32_t i = 0; i < count; ++i) {
        const CAudioChannelFormat& d = descriptors[i];
        CAudioChannelFormat& e = entries_[i];
        e.code = CAudioChannelFormat::channelOf(d.code);
        e.group = d.group;
        e.latency = d.latency;
        e.word = CAudioChannelFormat::tagOf(d.code);
        e.next = nullptr;
        // Stored as index plus one so that 0 can mean no entry. The entry's buffer is left alone,
        // so one still held stays until it is replaced or released.
        codeEntries_[d.code] = static_cast<std::int8_t>(i + 1);
    }
    return true;
}

void CAudioProcessLink::releaseBuffers() noexcept
{
    for (std::int32_t i = 0; i < usedEntries_; ++i) {
        CAudioChannelFormat& e = entries_[i];
        if (e.buffer != nullptr) {
            CAudioBufferPool::release(e.buffer);
            // Clearing the pointer keeps a second call, such as the destructor's, from releasing
            // the same reference twice.
            e.buffer = nullptr;
        }
    }
}

} // namespace kep
