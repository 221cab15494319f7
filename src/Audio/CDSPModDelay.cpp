#include "Audio/CDSPModDelay.h"

#include "Audio/CAudioLogQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kep {

void CDSPModDelay::setup(CAudioBufferPool* pool, std::int32_t blockSize, std::int32_t fadeLength, bool fillFromInput,
                         std::int32_t minSize)
{
    releaseBlocks();
    freeBlockArray();
    if (pool != pool_ || std::max(blockSize, 1) != blockSize_) {
        dropReserve(); // its blocks have the old size
    }
    pool_ = pool;
    blockSize_ = std::max(blockSize, 1);
    fadeLength_ = std::max(fadeLength, 1);
    fillFromInput_ = fillFromInput;
    minSize_ = std::max(minSize, 0);
    feedback_ = false;
    fillValue_ = 0.0;
    ringLength_ = 0;
    failing_ = false;
    outputTap_ = Tap{};
    feedbackTap_ = Tap{};
    selectRoutine();
    reset();
    updateBufferSize();
}

void CDSPModDelay::setTapDelay(Tap& tap, std::int32_t delay, double gain)
{
    if (tap.crossfading) {
        tap.pendingDelay = delay == tap.delay ? -1 : delay;
        tap.pendingGain = gain == tap.gain ? -1.0 : gain;
        return;
    }
    if (delay == tap.delay && gain == tap.gain) {
        return;
    }
    if (fresh_) {
        tap.delay = delay;
        tap.gain = gain;
    } else {
        tap.crossfading = true;
        tap.oldDelay = tap.delay;
        tap.delay = delay;
        tap.pendingDelay = -1;
        tap.oldGain = tap.gain;
        tap.gain = gain;
        tap.pendingGain = -1.0;
        tap.fadeLeft = fadeLength_;
        startFade(tap);
        selectRoutine();
    }
    updateBufferSize();
}

void CDSPModDelay::process(const double* in, double* out, std::int32_t n)
{
    std::int32_t done = 0;
    if (blockCount_ > 0) {
        while (done < n) {
            const std::int32_t c = (this->*routine_)(in + done, out + done, n - done);
            if (c < 0) {
                break;
            }
            done += c;
        }
    }
    if (done >= n) {
        failing_ = false;
        return;
    }
    if (out != in) {
        std::memmove(out + done, in + done, static_cast<std::size_t>(n - done) * sizeof(double));
    }
    if (!failing_) {
        failing_ = true;
        CAudioLogQueue::process().post("Delay line: no ring block from the pool; input passed through, samples",
                                       {static_cast<double>(blockSize_)});
    }
}

void CDSPModDelay::reset()
{
    releaseBlocks();
    writeBlock_ = 0;
    writeOffset_ = 0;
    writePos_ = ringLength_;
    fresh_ = true;
    const auto takesPendingDelay = [](const Tap& tap) { return tap.crossfading && tap.pendingDelay >= 0; };
    const bool resizeForPending = takesPendingDelay(outputTap_) || (feedback_ && takesPendingDelay(feedbackTap_));
    stopFade(outputTap_);
    if (feedback_) {
        stopFade(feedbackTap_);
    }
    selectRoutine();
    if (resizeForPending) {
        updateBufferSize();
    }
}

void CDSPModDelay::updateBufferSize()
{
    std::int32_t needed = outputTap_.delay;
    if (outputTap_.crossfading) {
        needed = std::max(needed, outputTap_.oldDelay);
    }
    if (feedback_) {
        needed = std::max(needed, feedbackTap_.delay);
        if (feedbackTap_.crossfading) {
            needed = std::max(needed, feedbackTap_.oldDelay);
        }
    }
    resize(needed);
}

void CDSPModDelay::resize(std::int32_t needed)
{
    const std::int32_t newCount = 1 + (std::max(needed, minSize_) + kMaxChunk - 1) / blockSize_;
    const std::int32_t oldCount = blockCount_;
    if (newCount == oldCount) {
        return;
    }
    double* local[kInlineBlocks];
    double** next = newBlockArray(newCount, local);
    std::fill(next, next + newCount, nullptr);
    if (oldCount > 0) {
        // The write block becomes entry 0; the block j behind it goes to entry newCount - j.
        const auto behind = [&](std::int32_t j) { return blocks_[(writeBlock_ - j + oldCount) % oldCount]; };
        double* write = blocks_[writeBlock_];
        next[0] = write;
        const std::int32_t kept = std::min(oldCount, newCount);
        for (std::int32_t j = 1; j < kept; ++j) {
            next[newCount - j] = behind(j);
        }
        // From the write offset on, the write block holds samples one whole ring old, which a ring
        // of another length keeps in another block: every sample stays at its age behind the write
        // position, so a tap reads what it read before the resize.
        const std::int32_t tail = blockSize_ - writeOffset_;
        if (newCount > oldCount && write != nullptr) {
            // Growing: the old part moves to the block oldCount behind; what lies before it is
            // older than the ring ever held.
            if (double* moved = takeBlock(blockSize_)) {
                std::fill(moved, moved + writeOffset_, fillValue_);
                std::memcpy(moved + writeOffset_, write + writeOffset_, static_cast<std::size_t>(tail) * sizeof(double));
                next[newCount - oldCount] = moved;
            }
        } else if (newCount < oldCount && write != nullptr) {
            // Shrinking: the block newCount behind holds the samples of that age.
            const double* source = behind(newCount);
            if (source != nullptr) {
                std::memcpy(write + writeOffset_, source + writeOffset_, static_cast<std::size_t>(tail) * sizeof(double));
            } else {
                std::fill(write + writeOffset_, write + blockSize_, fillValue_);
            }
        }
        for (std::int32_t j = kept; j < oldCount; ++j) {
            giveBlock(behind(j));
        }
    }
    installBlocks(next, newCount);
    ringLength_ = newCount * blockSize_;
    writeBlock_ = 0;
    writePos_ = ringLength_ + writeOffset_;
}

bool CDSPModDelay::reserve(std::int32_t maxDelay)
{
    if (blockSize_ < 1) {
        return false;
    }
    if (!reserveBlocks(1 + (std::max(maxDelay, minSize_) + kMaxChunk - 1) / blockSize_, blockSize_)) {
        return false;
    }
    // The memory is held anyway: the ring keeps the history of the whole reserved range, so a
    // delay raised within it fades to the real signal at its new age, never to the fill value.
    minSize_ = std::max(minSize_, maxDelay);
    updateBufferSize();
    return true;
}

void CDSPModDelay::startBlock(double firstInput) noexcept
{
    if (fresh_) {
        fresh_ = false;
        if (fillFromInput_) {
            fillValue_ = firstInput;
        }
    }
}

void CDSPModDelay::setFeedback(bool enabled)
{
    if (enabled == feedback_) {
        return;
    }
    feedback_ = enabled;
    selectRoutine();
    updateBufferSize();
}

void CDSPModDelay::mulAdd(const double* a, const double* b, double* out, std::int32_t n, double gain) noexcept
{
    // In order, sample by sample: b may trail out by fewer samples than n (a feedback delay shorter
    // than the chunk) and must then see the samples written just before.
    for (std::int32_t i = 0; i < n; ++i) {
        out[i] = a[i] + b[i] * gain;
    }
}

void CDSPModDelay::add(const double* in, double* out, std::int32_t n) noexcept
{
    for (std::int32_t i = 0; i < n; ++i) {
        out[i] += in[i];
    }
}

double* CDSPModDelay::fillNewBlock(double*& block)
{
    double* taken = takeBlock(blockSize_);
    if (taken == nullptr) {
        return nullptr;
    }
    std::fill(taken, taken + blockSize_, fillValue_);
    block = taken;
    return block;
}

namespace {

// One step of the crossfade curve: x runs through 0.5 cos(k pi / X).
inline void stepOscillator(CDSPModDelay::Tap& tap) noexcept
{
    const double next = tap.z * tap.x - tap.y;
    tap.y = tap.x;
    tap.x = next;
}

} // namespace

template <bool kFeedback, bool kFade> std::int32_t CDSPModDelay::runChunk(const double* in, double* out, std::int32_t n)
{
    const std::int32_t blockSize = blockSize_;
    Tap& tap = outputTap_;
    Tap& fb = feedbackTap_;
    const bool fadeOut = kFade && tap.crossfading;
    const bool fadeFb = kFeedback && kFade && fb.crossfading;

    std::int32_t c = std::min({n, blockSize - writeOffset_, kMaxChunk});
    const Place read = placeOf(writePos_ - tap.delay);
    c = std::min(c, blockSize - read.offset);
    Place oldRead{};
    if (fadeOut) {
        oldRead = placeOf(writePos_ - tap.oldDelay);
        c = std::min({c, tap.fadeLeft, blockSize - oldRead.offset});
    }
    Place fbRead{};
    Place fbOldRead{};
    if (kFeedback) {
        fbRead = placeOf(writePos_ - fb.delay);
        c = std::min(c, blockSize - fbRead.offset);
        if (fadeFb) {
            fbOldRead = placeOf(writePos_ - fb.oldDelay);
            c = std::min({c, fb.fadeLeft, blockSize - fbOldRead.offset});
        }
    }

    // Read blocks first: one that is also the write block is then filled before it is written.
    double* readBlock = blockFor(read.entry);
    if (readBlock == nullptr) {
        return -1;
    }
    double* oldBlock = nullptr;
    if (fadeOut && (oldBlock = blockFor(oldRead.entry)) == nullptr) {
        return -1;
    }
    double* fbBlock = nullptr;
    if (kFeedback && (fbBlock = blockFor(fbRead.entry)) == nullptr) {
        return -1;
    }
    double* fbOldBlock = nullptr;
    if (fadeFb && (fbOldBlock = blockFor(fbOldRead.entry)) == nullptr) {
        return -1;
    }
    // The write position is block writeBlock_, offset writeOffset_ (W = T + w x N + o).
    double* writeBlock = blockFor(writeBlock_);
    if (writeBlock == nullptr) {
        return -1;
    }

    // Input first, so that a delay shorter than the chunk reads the samples just written.
    double* w = writeBlock + writeOffset_;
    if constexpr (kFeedback) {
        const double* f = fbBlock + fbRead.offset;
        if (fadeFb) {
            const double* fOld = fbOldBlock + fbOldRead.offset;
            for (std::int32_t i = 0; i < c; ++i) {
                w[i] = in[i] + (fb.x + 0.5) * fb.oldGain * fOld[i] + (0.5 - fb.x) * fb.gain * f[i];
                stepOscillator(fb);
            }
        } else {
            mulAdd(in, f, w, c, fb.gain);
        }
    } else {
        std::memcpy(w, in, static_cast<std::size_t>(c) * sizeof(double));
    }

    const double* r = readBlock + read.offset;
    if (fadeOut) {
        const double* rOld = oldBlock + oldRead.offset;
        for (std::int32_t i = 0; i < c; ++i) {
            out[i] = (tap.x + 0.5) * rOld[i] + (0.5 - tap.x) * r[i];
            stepOscillator(tap);
        }
    } else {
        std::memmove(out, r, static_cast<std::size_t>(c) * sizeof(double));
    }

    writePos_ += c;
    writeOffset_ += c;
    if (writeOffset_ == blockSize) {
        writeOffset_ = 0;
        if (++writeBlock_ == blockCount_) {
            writeBlock_ = 0;
            writePos_ = ringLength_;
        }
    }
    if (fadeOut) {
        advanceFade(tap, c);
    }
    if (fadeFb) {
        advanceFade(fb, c);
    }
    return c;
}

void CDSPModDelay::advanceFade(Tap& tap, std::int32_t done)
{
    if (done < tap.fadeLeft) {
        tap.fadeLeft -= done;
        return;
    }
    if (tap.pendingDelay >= 0) {
        tap.oldDelay = tap.delay;
        tap.delay = tap.pendingDelay;
        tap.pendingDelay = -1;
    } else if (tap.pendingGain >= 0.0) {
        tap.oldDelay = tap.delay; // a gain-only crossfade follows
    } else {
        tap.crossfading = false;
        selectRoutine();
        updateBufferSize(); // the old delay is no longer read: the ring may shrink
        return;
    }
    tap.oldGain = tap.gain;
    if (tap.pendingGain >= 0.0) {
        tap.gain = tap.pendingGain;
        tap.pendingGain = -1.0;
    }
    tap.fadeLeft = fadeLength_;
    startFade(tap);
    updateBufferSize();
}

void CDSPModDelay::startFade(Tap& tap) noexcept
{
    const double c = std::cos(std::numbers::pi / fadeLength_);
    tap.x = 0.5;
    tap.y = 0.5 * c;
    tap.z = 2.0 * c;
}

void CDSPModDelay::stopFade(Tap& tap) noexcept
{
    if (!tap.crossfading) {
        return;
    }
    tap.crossfading = false;
    if (tap.pendingDelay >= 0) {
        tap.delay = tap.pendingDelay;
        tap.pendingDelay = -1;
    }
    if (tap.pendingGain >= 0.0) {
        tap.gain = tap.pendingGain;
        tap.pendingGain = -1.0;
    }
}

void CDSPModDelay::selectRoutine() noexcept
{
    if (feedback_) {
        routine_ = outputTap_.crossfading || feedbackTap_.crossfading ? &CDSPModDelay::runChunk<true, true>
                                                                      : &CDSPModDelay::runChunk<true, false>;
    } else {
        routine_ =
            outputTap_.crossfading ? &CDSPModDelay::runChunk<false, true> : &CDSPModDelay::runChunk<false, false>;
    }
}

} // namespace kep
