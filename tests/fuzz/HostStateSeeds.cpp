// Makes the seed corpus of the host-state fuzz target (HostStateFuzz.cpp) at build time: for every
// factory preset the state a host would keep, as a stream and as packed preset data, and damaged
// copies of it (cut short, a flipped bit in the data, one parameter's entry cut short inside an
// intact preset, a wrong checksum, the bank block's id), and the first one handed over in pieces.
//
// Usage: host_state_seeds <folder>. Files are named <preset>-<kind>; the first byte is the fuzz
// target's flag byte.

#include "HostStateFuzzSupport.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <filesystem>
#include <string>

namespace {

using namespace glent::fuzz;

// The preset data inside a state block.
std::string unpacked(const std::string& block)
{
    kep::CMemoryReader in(block.data(), static_cast<std::int32_t>(block.size()));
    kep::CBuffer<std::uint8_t> data;
    kep::CErrorPtr err(in.readCompressedData(data, kep::kBlockIdPreset));
    check(!err);
    return std::string(data.data(), data.data() + data.size());
}

// The preset data with the entry at position n (of the preset's map) cut short by 4 bytes: the
// preset still reads, the entry does not.
std::string withDamagedEntry(const std::string& data, std::int32_t n)
{
    kep::CMemoryReader in(data.data(), static_cast<std::int32_t>(data.size()));
    kep::CAudioPreset preset;
    kep::CErrorPtr err(preset.load(in));
    check(!err && preset.params.count() > 0);
    std::int32_t i = 0;
    for (auto& item : preset.params) {
        if (i++ == n % preset.params.count()) {
            item.value.resize(item.value.size() - 4);
        }
    }
    kep::CWriteSeqBuffer out;
    err.reset(preset.save(out));
    check(!err);
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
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

    writeSeed(folder, "empty", 0, "");
    for (std::int32_t i = 0; i < registry->getProgramCount(); ++i) {
        registry->activateFactoryPreset(i);
        const std::string block = savedState(frame);
        const std::string data = unpacked(block);
        const std::string name = (i < 10 ? "preset-0" : "preset-") + std::to_string(i);
        writeSeed(folder, name + "-block", 0, block);
        if (i == 0) {
            // Handed over 1 and 3 bytes per read.
            writeSeed(folder, name + "-block-pieces-1", 0x10, block);
            writeSeed(folder, name + "-block-pieces-3", 0x30, block);
        }
        writeSeed(folder, name + "-data", 1, data);
        writeSeed(folder, name + "-block-cut", 0, block.substr(0, block.size() / 2));
        writeSeed(folder, name + "-data-cut", 1, data.substr(0, data.size() * 2 / 3));
        std::string flipped = data;
        flipped[flipped.size() / 3] = static_cast<char>(flipped[flipped.size() / 3] ^ 0x10);
        writeSeed(folder, name + "-data-flip", 1, flipped);
        writeSeed(folder, name + "-data-entry", 1, withDamagedEntry(data, 3 * i + 5));
        std::string badChecksum = block;
        badChecksum[9] = static_cast<char>(badChecksum[9] ^ 0x01);
        writeSeed(folder, name + "-block-crc", 0, badChecksum);
        std::string bank = block;
        bank.replace(0, 4, "abnk");
        writeSeed(folder, name + "-block-abnk", 0, bank);
    }
    return 0;
}
