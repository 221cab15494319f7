#include "Audio/CAudioModule.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Core/CMemPool.h"

#include <algorithm>
#include <cstdio>

namespace kep {

CAudioModule::~CAudioModule()
{
    if (flags_ != inlineFlags_) {
        poolFree(flags_);
    }
}

void CAudioModule::init() {}

void CAudioModule::reset() {}

void CAudioModule::update() {}

void CAudioModule::registerParams() {}

void CAudioModule::attach(CAudioProcessTerminalBase* terminal, std::int32_t element, std::int32_t flagCount)
{
    terminal_ = terminal;
    opContext_ = terminal != nullptr ? terminal->opContext() : nullptr;
    pool_ = terminal != nullptr ? terminal->bufferPool() : nullptr;
    element_ = element;
    if (flags_ != inlineFlags_) {
        poolFree(flags_);
        flags_ = inlineFlags_;
    }
    flagCount_ = std::max(flagCount, 0);
    if (flagCount_ > kInlineFlags) {
        flags_ = static_cast<std::uint8_t**>(poolAllocBytes(sizeof(std::uint8_t*) * static_cast<std::size_t>(flagCount_)));
    }
    std::fill(flags_, flags_ + std::max(flagCount_, kInlineFlags), nullptr);
}

void CAudioModule::raiseChangedFlags() noexcept
{
    for (std::int32_t i = 0; i < flagCount_; ++i) {
        if (flags_[i] != nullptr) {
            *flags_[i] = 1;
        }
    }
}

void CAudioModule::clearChangedFlags() noexcept
{
    for (std::int32_t i = 0; i < flagCount_; ++i) {
        if (flags_[i] != nullptr) {
            *flags_[i] = 0;
        }
    }
}

std::int32_t CAudioModule::largestOutputLatency() const noexcept
{
    std::int32_t largest = 0;
    for (std::int32_t i = 0; i < outputCount_; ++i) {
        largest = i == 0 ? outputs_[i].latency : std::max(largest, outputs_[i].latency);
    }
    return largest;
}

void CAudioModule::presetOutputs(std::int32_t latency) noexcept
{
    outputCount_ = inputCount_;
    for (std::int32_t i = 0; i < inputCount_; ++i) {
        const CAudioChannelFormat* in = inputs_[i] != nullptr ? *inputs_[i] : nullptr;
        CAudioChannelFormat& out = outputs_[i];
        out.code = in != nullptr ? in->code : i;
        out.group = in != nullptr ? in->group : 0;
        out.latency = latency;
        out.word = 0;
        out.next = nullptr;
    }
}

void CAudioModule::bindSlot(std::int32_t slot, std::uint8_t& flag, const CAudioParamStorage*& source)
{
    if (slot >= 0 && slot < flagCount_) {
        flags_[slot] = &flag;
    }
    regModuleParam(terminal_, slot, source);
}

bool CAudioModule::hasValue(const CAudioParamStorage* source) noexcept
{
    return source != nullptr && (source->getGroupCount() > 0 || source->getDefaultCount() > 0);
}

double CAudioModule::readSlot(const CAudioParamStorage* source, double fallback) const noexcept
{
    return hasValue(source) ? CAudioProcessBypassWatch::readValue(source, group_, element_) : fallback;
}

void CAudioModule::passInput(std::int32_t out, std::int32_t in) noexcept
{
    double* buffer = in < inputCount_ ? inputBuffer(in) : nullptr;
    if (buffer != nullptr) {
        CAudioBufferPool::addRef(buffer);
    }
    outputs_[out].buffer = buffer;
}

double* CAudioModule::acquireOutput(std::int32_t out, std::int32_t in) noexcept
{
    double* buffer = CAudioBufferPool::acquire(pool_, std::max(blockLength_, 1) * static_cast<std::int32_t>(sizeof(double)));
    if (buffer == nullptr) {
        CAudioLogQueue::process().post("Module: no output buffer from the pool; input passed on, samples",
                                       {static_cast<double>(blockLength_)});
        passInput(out, in);
        return nullptr;
    }
    outputs_[out].buffer = buffer;
    return buffer;
}

void regModuleParam(CAudioProcessTerminalBase* terminal, std::int32_t slotIndex, const CAudioParamStorage*& source)
{
    const CAudioParamStorage* bound = nullptr;
    if (terminal != nullptr && terminal->findSlotSource(slotIndex, bound)) {
        source = bound;
        return;
    }
    // Formed in place: this runs on the audio thread when a module is made inside a block.
    char text[CAudioLogQueue::kTextBytes];
    int n = std::snprintf(text, sizeof text, "regModuleParam error %i", static_cast<int>(slotIndex));
    const CString* name = terminal != nullptr ? terminal->fullName() : nullptr;
    if (name != nullptr && !name->isEmpty() && n > 0 && n + 4 < static_cast<int>(sizeof text)) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " // ");
        for (int i = 0; i < name->length() && n + 1 < static_cast<int>(sizeof text); ++i) {
            const char32_t c = name->charAt(i);
            text[n++] = c < 0x80 ? static_cast<char>(c) : '?';
        }
        text[n] = 0;
    }
    CAudioLogQueue::process().post(text);
}

} // namespace kep
