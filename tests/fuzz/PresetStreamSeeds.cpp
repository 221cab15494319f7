// Makes the seed corpus of the preset and bank stream fuzz target (PresetStreamFuzz.cpp) at build
// time: every factory preset as a raw preset stream, the Session Bank as a raw bank stream, the
// bank and preset states with and without head, their contents to be packed by the harness, and
// damaged copies (cut short, a flipped byte).
//
// Usage: preset_stream_seeds <folder>. The first byte of each file is the fuzz target's flag byte.

#include "HostStateFuzzSupport.h"

#include "Audio/CAudioParamRegistry.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <filesystem>
#include <string>

namespace {

using namespace glent::fuzz;

std::string stateOf(SilentFrame& frame, bool bank, bool withHead)
{
    kep::CBuffer<std::uint8_t> out;
    check(frame.saveStateData(out, bank, withHead) == nullptr);
    return std::string(out.data(), out.data() + out.size());
}

// The content of a state block without head.
std::string contentOf(const std::string& block, bool bank)
{
    kep::CMemoryReader in(block.data(), static_cast<std::int32_t>(block.size()));
    kep::CBuffer<std::uint8_t> data;
    kep::CErrorPtr err(in.readCompressedData(data, bank ? kep::kBlockIdBank : kep::kBlockIdPreset));
    check(!err);
    return std::string(data.data(), data.data() + data.size());
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = seedFolder(argc, argv);
    if (folder.empty()) {
        return 2;
    }
    SilentFrame& frame = instance();
    kep::CAudioParamRegistry* registry = &seedRegistry();

    for (std::int32_t i = 0; i < registry->getProgramCount(); i += 4) {
        registry->activateFactoryPreset(i);
        const std::string name = (i < 10 ? "preset-0" : "preset-") + std::to_string(i);
        writeSeedWithDamage(folder, name + "-stream", 0, contentOf(stateOf(frame, false, false), false));
    }
    const std::string bank = stateOf(frame, true, false);
    const std::string bankContent = contentOf(bank, true);
    writeSeedWithDamage(folder, "bank-stream", 1, bankContent);
    writeSeedWithDamage(folder, "bank-state", 2, bank);
    writeSeed(folder, "bank-state-head", 2 | 8, stateOf(frame, true, true));
    writeSeedWithDamage(folder, "bank-content", 2 | 4, bankContent);
    const std::string preset = stateOf(frame, false, false);
    writeSeedWithDamage(folder, "preset-state", 3, preset);
    writeSeed(folder, "preset-state-head", 3 | 8, stateOf(frame, false, true));
    writeSeedWithDamage(folder, "preset-content", 3 | 4, contentOf(preset, false));
    return 0;
}
