#pragma once
// The interface of a DSP module: a small object that processes one block for one channel of its
// terminal node (a per-channel module) or for all of them (a whole module), and knows nothing of
// ports, links or latency compensation. Its terminal (CAudioProcessTerminalBase) makes it, gives it
// its inputs, sample rate and preset output channels, tells it before each block which parameter
// slots changed and collects its output buffers.
//
// A module class:
// - registerParams: for every slot index it reads, enters one of its byte flags in the changed-flag
//   table and binds a value source (bindSlot does both); runs once, when the object is made;
// - init: prepares its state for the sample rate; runs after the terminal set rate, latency, inputs
//   and the preset output channels;
// - update: reads the value sources (readSlot) for its group and element; with the full-update
//   flag every value is taken again and the output channels (count, codes, groups, latency) may be
//   set, a module with latency L adding L to its outputs' latency;
// - process: reads blockLength() samples from each input and stores, for every output channel, a
//   buffer holding one reference that it hands over (a pool buffer, or an input buffer with one
//   reference added: passInput);
// - reset: clears the DSP history.
//
// Audio thread (inside its terminal's block), or the thread that builds the graph; no lock.

#include "Audio/CAudioChannelFormat.h"
#include "Core/CCheckedObject.h"

#include <cstdint>

namespace kep {

class CAudioBufferPool;
class CAudioParamStorage;
class CAudioProcessTerminalBase;
class CZORPAContext;

class CAudioModule : public CCheckedObject {
public:
    static constexpr std::int32_t kMaxInputs = 16;
    static constexpr std::int32_t kMaxOutputs = 32;
    static constexpr std::int32_t kInlineFlags = 8;

    CAudioModule() noexcept = default;
    // Frees an allocated changed-flag table.
    ~CAudioModule() override;
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;

    virtual void init();
    virtual void reset();
    virtual void update();
    virtual void process() = 0;
    virtual void registerParams();

    // Terminal's thread: the fields the terminal fills when it makes the module.
    void attach(CAudioProcessTerminalBase* terminal, std::int32_t element, std::int32_t flagCount);

    // The changed-flag table: one pointer per slot index of the node (null where the module reads
    // nothing), each to a byte flag of the module.
    std::int32_t changedFlagCount() const noexcept { return flagCount_; }
    std::uint8_t* changedFlagAt(std::int32_t slot) const noexcept { return flags_[slot]; }
    void raiseChangedFlags() noexcept;
    void clearChangedFlags() noexcept;

    CAudioProcessTerminalBase* terminal() const noexcept { return terminal_; }
    CZORPAContext* opContext() const noexcept { return opContext_; }
    CAudioBufferPool* bufferPool() const noexcept { return pool_; }
    std::int32_t group() const noexcept { return group_; }
    std::int32_t channel() const noexcept { return channel_; }
    std::int32_t element() const noexcept { return element_; }
    double sampleRate() const noexcept { return sampleRate_; }
    std::int32_t inputLatency() const noexcept { return inputLatency_; }
    std::int32_t blockLength() const noexcept { return blockLength_; }

    bool fullUpdate = false;
    bool updateNeeded = false;

    // Inputs: each a channel slot of the terminal's port 0 (the pointer the port reads the
    // channel's buffer through this block).
    std::int32_t inputCount() const noexcept { return inputCount_; }
    // The input buffer of the block, or null when the channel carries none.
    double* inputBuffer(std::int32_t i) const noexcept
    {
        return inputs_[i] != nullptr && *inputs_[i] != nullptr ? (*inputs_[i])->buffer : nullptr;
    }

    // Outputs: code (channel number), group, latency and, after process, the buffer handed over.
    std::int32_t outputCount() const noexcept { return outputCount_; }
    CAudioChannelFormat& output(std::int32_t i) noexcept { return outputs_[i]; }
    const CAudioChannelFormat& output(std::int32_t i) const noexcept { return outputs_[i]; }
    // The largest latency among the output channels (0 without outputs).
    std::int32_t largestOutputLatency() const noexcept;

    // Terminal's side.
    void setPlacement(std::int32_t group, std::int32_t channel) noexcept
    {
        group_ = group;
        channel_ = channel;
    }
    void setFormat(double sampleRate, std::int32_t inputLatency) noexcept
    {
        sampleRate_ = sampleRate;
        inputLatency_ = inputLatency;
    }
    void setInput(std::int32_t i, CAudioChannelFormat* const* slot) noexcept { inputs_[i] = slot; }
    void setInputCount(std::int32_t n) noexcept { inputCount_ = n; }
    CAudioChannelFormat* const* inputSlot(std::int32_t i) const noexcept { return inputs_[i]; }
    void setOutputCount(std::int32_t n) noexcept { outputCount_ = n; }
    void setBlockLength(std::int32_t n) noexcept { blockLength_ = n; }
    // Outputs = the inputs' channel numbers and groups, at latency.
    void presetOutputs(std::int32_t latency) noexcept;

protected:
    // registerParams: enters flag in the changed-flag table at slot and binds source to the value
    // source the terminal bound for that slot (unchanged, with a log record, when it has none).
    // A slot outside the table is only logged.
    void bindSlot(std::int32_t slot, std::uint8_t& flag, const CAudioParamStorage*& source);
    // update: the value source's value for the module's group and element; fallback when there is
    // no source or it holds no value.
    double readSlot(const CAudioParamStorage* source, double fallback) const noexcept;
    // Whether source holds a value the module can read.
    static bool hasValue(const CAudioParamStorage* source) noexcept;
    // process: output out takes input in's buffer by reference (null when the input has none).
    void passInput(std::int32_t out, std::int32_t in) noexcept;
    // process: a pool buffer of the block's length for output out, or null when the pool refused
    // it (the output then passes input in on, and one record goes to the audio-thread log queue).
    double* acquireOutput(std::int32_t out, std::int32_t in) noexcept;

private:
    CAudioProcessTerminalBase* terminal_ = nullptr;
    CZORPAContext* opContext_ = nullptr;
    CAudioBufferPool* pool_ = nullptr;
    std::int32_t group_ = 0;
    std::int32_t channel_ = 0;
    std::int32_t element_ = 0;
    std::int32_t flagCount_ = 0;
    std::uint8_t** flags_ = inlineFlags_;
    std::uint8_t* inlineFlags_[kInlineFlags] = {};
    CAudioChannelFormat* const* inputs_[kMaxInputs] = {};
    std::int32_t inputCount_ = 0;
    CAudioChannelFormat outputs_[kMaxOutputs];
    std::int32_t outputCount_ = 0;
    double sampleRate_ = 0.0;
    std::int32_t inputLatency_ = 0;
    std::int32_t blockLength_ = 0;
};

// registerParams: sets source to the value source that terminal bound for slotIndex. Without such
// a slot it posts "regModuleParam error <index>" (with " // " and the node's full name) to the
// audio-thread log queue and leaves source unchanged, so the module works with its own default.
void regModuleParam(CAudioProcessTerminalBase* terminal, std::int32_t slotIndex, const CAudioParamStorage*& source);

} // namespace kep
