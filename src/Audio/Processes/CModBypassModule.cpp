/*
 * Chooses for one channel between its main input, the alternate input and silence. update turns
 * the two slots into pass_ and silent_, and process acts on these flags alone when it fills the
 * outputs. The alternate channel is looked up only in a full update, but its buffer is read afresh
 * in each block.
 */
#include "Audio/Processes/CModBypassModule.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CInstanceSeed.h"
#include "Audio/Processes/DenormalNoise.h"

namespace kep {

namespace {

enum Slot : std::int32_t { kEnable, kGroupSolo };

} // namespace

void CModBypassModule::registerParams()
{
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        bindSlot(i, changed_[i], sources_[i]);
    }
}

void CModBypassModule::init()
{
    noise_.seed(static_cast<std::int64_t>(CInstanceSeed::draw()));
}

void CModBypassModule::update()
{
    // The lookup asks port 1 for this module's own channel code and group; without a terminal
    // alternate_ stays null.
    if (fullUpdate) {
        alternate_ = nullptr;
        if (terminal() != nullptr) {
            CAudioChannelFormat own;
            own.code = channel();
            own.group = group();
            terminal()->getPortBuffers(&alternate_, &own, 1, kAlternatePort);
        }
    }
    pass_ = true;
    silent_ = false;
    if (hasValue(sources_[kEnable])) {
        const double e = readSlot(sources_[kEnable], 0.0);
        pass_ = e < 0.5;
        // Silence is already decided here, so the solo slot need not be read.
        if (!pass_ && alternate_ == nullptr) {
            silent_ = true;
            return;
        }
    }
    const CAudioParamStorage* solo = sources_[kGroupSolo];
    bool any = false;
    bool own = false;
    if (solo != nullptr) {
        for (std::int32_t g = 0; g < solo->getGroupCount(); ++g) {
            if (solo->getElementCount(g) > 0 && solo->getValues(g)[0] >= 0.5) {
                any = true;
                // With solo values 0, 1, 0, group 1 finds itself soloed and plays on, while groups
                // 0 and 2 end with any set and own clear, and fall silent.
                own = own || g == group();
            }
        }
    }
    silent_ = any && !own;
    // Solo wins over enable: a channel that would pass its input is silenced too.
    if (silent_) {
        pass_ = false;
    }
}

void CModBypassModule::process()
{
    const std::int32_t n = blockLength();
    for (std::int32_t i = 0; i < outputCount(); ++i) {
        if (pass_) {
            passInput(i, i);
            continue;
        }
        double* alternate =
            !silent_ && alternate_ != nullptr && *alternate_ != nullptr ? (*alternate_)->buffer : nullptr;
        if (alternate != nullptr) {
            // The output needs a reference of its own, because the port's channel still holds the
            // same buffer.
            CAudioBufferPool::addRef(alternate);
            output(i).buffer = alternate;
            continue;
        }
        // Silence, or an alternate input that carries nothing this block.
        if (double* out = acquireOutput(i, i)) {
            fillDenormalNoise(noise_, out, n);
        }
    }
}

} // namespace kep
