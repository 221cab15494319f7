#pragma once
// One incoming connection of a node's input port: the channels one source delivers, each block,
// with the format they were announced in. The link belongs to its destination's port; the writer
// (a leaf node, a container's pass-through or the plug-in frame) stores one buffer reference per
// channel through the code table and sets the block length, the destination reads and releases
// them.
//
// Limits: 32 channel entries and codes 0 to 31. setFormat refuses descriptors outside them (nothing
// changes, one record goes to the audio-thread log queue), so no table is written out of bounds.
//
// Single-threaded: the thread that builds the graph, or the audio thread inside a block.

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioChannelFormat.h"
#include "Audio/CAudioLinkDelay.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

class CAudioProcessLink {
public:
    static constexpr std::int32_t kMaxChannels = 32;
    static constexpr std::int32_t kMaxCodes = 32;

    // ownerCounter: the destination node's pending change count, raised by every format change.
    CAudioProcessLink(std::int32_t tag, std::int32_t* ownerCounter) noexcept;
    // Releases the buffers the entries still hold; the delay records go with the link.
    ~CAudioProcessLink();
    CAudioProcessLink(const CAudioProcessLink&) = delete;
    CAudioProcessLink& operator=(const CAudioProcessLink&) = delete;

    // Node's thread: the link starts again as a new one of tag for ownerCounter (no format, no
    // buffers, block length 0); its delay records stay for reuse, with their lines reset. Lets a
    // node keep the links it gave up and take them again without memory.
    void restart(std::int32_t tag, std::int32_t* ownerCounter) noexcept;

    // Building or audio thread. Formats the link from count descriptors (codes channel + 16 x tag)
    // at rate Hz. The same rate and channels as before change nothing; otherwise the owner counter
    // rises by one and the entries and code table are rewritten (table positions not written keep
    // their entries). False, with nothing changed and one log record, when count is above 32 or
    // a code lies outside 0 to 31.
    bool setFormat(const CAudioChannelFormat* descriptors, std::int32_t count, double rate);

    // Writer's thread. Stores buffer (one reference, handed over) for code; a buffer the entry
    // still held is released first. False, and buffer released, when no entry carries code.
    bool storeBuffer(std::int32_t code, double* buffer) noexcept
    {
        CAudioChannelFormat* e = entryForCode(code);
        if (e == nullptr) {
            CAudioBufferPool::release(buffer);
            return false;
        }
        CAudioBufferPool::release(e->buffer);
        e->buffer = buffer;
        return true;
    }
    // The entry that carries code, or null (code out of range or never formatted).
    CAudioChannelFormat* entryForCode(std::int32_t code) noexcept
    {
        const std::int32_t at = code >= 0 && code < kMaxCodes ? codeEntries_[code] : 0;
        return at > 0 ? &entries_[at - 1] : nullptr;
    }
    const CAudioChannelFormat* entryForCode(std::int32_t code) const noexcept
    {
        return const_cast<CAudioProcessLink*>(this)->entryForCode(code);
    }
    // Reader's thread. Releases the buffer of every entry and leaves the entries empty.
    void releaseBuffers() noexcept;

    std::int32_t tag() const noexcept { return tag_; }
    double sampleRate() const noexcept { return sampleRate_; }
    std::int32_t channelCount() const noexcept { return channelCount_; }
    CAudioChannelFormat& entry(std::int32_t i) noexcept { return entries_[i]; }
    const CAudioChannelFormat& entry(std::int32_t i) const noexcept { return entries_[i]; }
    // Samples of the current block; the writer sets it every block.
    std::int32_t blockLength() const noexcept { return blockLength_; }
    void setBlockLength(std::int32_t samples) noexcept { blockLength_ = samples; }
    // The compensation delay records of the entries that need one, in entry order (may hold null
    // records while the owner rebuilds them).
    CObjArray<CAudioLinkDelay>& delays() noexcept { return delays_; }
    const CObjArray<CAudioLinkDelay>& delays() const noexcept { return delays_; }

private:
    // What every block reads and writes lies together at the front, the code table included, with
    // the first entries right behind it: a stereo link's block touches two or three cache lines
    // instead of four (the reverb's working set pushes them out of the near caches between blocks,
    // so each one is a miss in short blocks).
    std::int32_t tag_;
    std::int32_t channelCount_ = 0;
    std::int32_t blockLength_ = 0;
    // Entries any format set since the link was made or restarted. The code table keeps leading to
    // entries a wider format set, so a writer can still fill them after a narrower format: releasing
    // covers all of them, and never the untouched rest of the 32.
    std::int32_t usedEntries_ = 0;
    std::int32_t* ownerCounter_;
    double sampleRate_ = 1.0;
    // For each code, 1 + the index of the entry that carries it; 0 where none does.
    std::int8_t codeEntries_[kMaxCodes] = {};
    CAudioChannelFormat entries_[kMaxChannels];
    CObjArray<CAudioLinkDelay> delays_;
};

} // namespace kep
