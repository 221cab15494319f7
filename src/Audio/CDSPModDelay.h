#pragma once
// The framework's delay line: a ring of equally sized blocks taken lazily from a sample buffer pool,
// read by an output tap whose delay may change at any time without a click: every change of delay
// or gain crossfades from the old read position to the new one along a raised cosine of X samples.
// A change that arrives during a crossfade waits as the tap's pending change and starts its own
// crossfade when the running one ends; a change back to the target cancels it. The ring grows and
// shrinks with the largest delay in use, keeping the recent history at its distance behind the
// write position, and takes a block only when a read or write position reaches it.
//
// Work goes in chunks of at most 256 samples that never cross a block boundary; the routine for
// the current state (plain, output crossfade, feedback, feedback with crossfade) is chosen once per
// change, never per sample. An optional feedback tap (off unless setFeedback turns it on) writes
// in + gain x (the sample at its delay) into the ring.
//
// Implementation notes:
// - Positions: the write position W runs from T to 2T - 1 (T = K x N); a tap with delay D reads at
//   W - D, block ((W - D) / N) mod K. K = 1 + (max(needed, M) + 255) / N leaves a whole chunk
//   between the oldest position read and the write position.
// - A block is filled with the fill value when taken, whether for reading or for writing, so no
//   sample is read that was neither written nor filled.
// - When the pool cannot supply a block, the rest of that call passes its input through unchanged
//   (the ring does not move), one record goes to the audio-thread log queue, and the next call
//   tries again; the next failure after a successful call posts again.
// - Single-threaded: the audio thread inside its owner's block, or the building thread for setup.
// - Blocks come from the pool as positions reach them, and a growing ring may need a larger pointer
//   array: both take memory on the audio thread unless a reserve covers the ring.

#include "Audio/CDSPModDelayBase.h"

#include <cstdint>

namespace kep {

class CDSPModDelay : public CDSPModDelayBase {
public:
    static constexpr std::int32_t kMaxChunk = 256; // samples per chunk at most

    // A read position of the ring.
    struct Tap {
        std::int32_t delay = 0;         // samples
        std::int32_t oldDelay = 0;      // the delay faded from
        std::int32_t pendingDelay = -1; // -1 = none
        double gain = 0.5;              // the feedback factor for the feedback tap; unused by the output
        double oldGain = 0.5;
        double pendingGain = -1.0; // negative = none
        bool crossfading = false;
        double x = 0.0, y = 0.0, z = 0.0; // oscillator of the crossfade curve
        std::int32_t fadeLeft = 0;        // samples left in the crossfade
    };

    CDSPModDelay() noexcept = default;

    // Building or audio thread. Clears the feedback flag and the fill value, releases all blocks and
    // empties the ring, puts the output tap at delay 0 and gain 0.5, then reset and updateBufferSize.
    // blockSize N >= 1 samples; fadeLength X in samples (below 1 counts as 1); minSize M: the delay
    // the ring always has room for.
    void setup(CAudioBufferPool* pool, std::int32_t blockSize, std::int32_t fadeLength, bool fillFromInput,
               std::int32_t minSize);

    // Audio thread. Sets the tap's target delay (>= 0 samples) and gain. During a crossfade the
    // change becomes pending (a value equal to the target cancels the pending one); while the line
    // is fresh it takes effect at once; otherwise a crossfade starts.
    void setTapDelay(Tap& tap, std::int32_t delay, double gain);

    // Audio thread. Delays n samples of in into out; in and out may be the same buffer.
    void process(const double* in, double* out, std::int32_t n);

    // Audio thread. Empties the ring (its length stays), rewinds the write position and makes the line
    // fresh; a crossfading tap stops at its pending delay and gain when set, else at its target.
    void reset();
    // Off the audio thread (where processing starts), after setup: holds the blocks and pointer room
    // of a ring for delays up to maxDelay samples, so that later delay changes within it take no
    // memory on the audio thread; blocks the ring gives up wait in the reserve. The line's output
    // is the same with or without it for a delay that stays; the ring then always keeps the history
    // of maxDelay samples, so a delay raised within it crossfades to the signal at its new age. A
    // setup with another pool or block size drops it. False when memory was refused or the line
    // was never set up.
    bool reserve(std::int32_t maxDelay);
    // Audio thread. Resizes the ring for the delays in use (both ends of a crossfade).
    void updateBufferSize();
    // Audio thread. Resizes the ring to hold needed samples of delay (at least the minimum size),
    // keeping the recent history at its distance behind the write position.
    void resize(std::int32_t needed);

    // The owner's first block after setup or reset: clears the fresh flag, and takes the fill value
    // from the block's first input sample when the line fills from its input.
    void startBlock(double firstInput) noexcept;
    bool isFresh() const noexcept { return fresh_; }
    void setFillValue(double value) noexcept { fillValue_ = value; }
    double fillValue() const noexcept { return fillValue_; }

    // Audio thread. Turns the feedback tap on or off.
    void setFeedback(bool enabled);
    bool hasFeedback() const noexcept { return feedback_; }

    Tap& outputTap() noexcept { return outputTap_; }
    Tap& feedbackTap() noexcept { return feedbackTap_; }
    std::int32_t blockSize() const noexcept { return blockSize_; }
    std::int32_t fadeLength() const noexcept { return fadeLength_; }
    // T = K x N samples.
    std::int32_t ringLength() const noexcept { return ringLength_; }

    // out[i] = a[i] + b[i] x gain. a or b may be out itself.
    static void mulAdd(const double* a, const double* b, double* out, std::int32_t n, double gain) noexcept;
    // out[i] += in[i].
    static void add(const double* in, double* out, std::int32_t n) noexcept;

private:
    using Routine = std::int32_t (CDSPModDelay::*)(const double* in, double* out, std::int32_t n);

    // One chunk of at most n samples; the number done, or -1 when a block could not be taken.
    template <bool kFeedback, bool kFade> std::int32_t runChunk(const double* in, double* out, std::int32_t n);

    // A ring position as the entry of its block in the ring and the offset within that block.
    struct Place {
        std::int32_t entry;
        std::int32_t offset;
    };
    // Positions read lie in the ring's first two turns (0 <= pos < 2T), so one division places
    // them: the chunks of short host blocks would otherwise spend several divisions each.
    Place placeOf(std::int32_t pos) const noexcept
    {
        const std::int32_t q = pos / blockSize_;
        const std::int32_t offset = pos - q * blockSize_;
        if (q >= 0 && q < blockCount_) {
            return {q, offset};
        }
        if (q >= blockCount_ && q - blockCount_ < blockCount_) {
            return {q - blockCount_, offset};
        }
        return {q % blockCount_, offset};
    }
    // The block at this entry of the ring, taken (and filled) when it is null; null on failure.
    double* blockFor(std::int32_t entry)
    {
        double*& block = blocks_[entry];
        return block != nullptr ? block : fillNewBlock(block);
    }
    // Takes a block for an empty entry and fills it with the fill value; null on failure.
    double* fillNewBlock(double*& block);
    void advanceFade(Tap& tap, std::int32_t done);
    void startFade(Tap& tap) noexcept;
    void stopFade(Tap& tap) noexcept;
    void selectRoutine() noexcept;

    std::int32_t blockSize_ = 0;  // N
    std::int32_t fadeLength_ = 1; // X
    double fillValue_ = 0.0;
    bool fillFromInput_ = false;
    std::int32_t minSize_ = 0; // M
    bool fresh_ = true;
    std::int32_t ringLength_ = 0;  // T
    std::int32_t writeBlock_ = 0;  // w
    std::int32_t writeOffset_ = 0; // o
    std::int32_t writePos_ = 0;    // W
    bool feedback_ = false;
    bool failing_ = false; // the last call could not take a block
    Routine routine_ = nullptr;
    Tap outputTap_;
    Tap feedbackTap_;
};

} // namespace kep
