// Makes the seed corpus of the preset and bank file fuzz target (PresetFileFuzz.cpp) at build time,
// from files the product writes: every fourth factory preset as a preset file, the Factory ROM and
// the Session Bank as bank files, the product's colour presets as colour preset files, their
// records for the harness to pack, and damaged copies (cut short, a flipped byte).
//
// Usage: preset_file_seeds <folder>. The first byte of each file is the fuzz target's flag byte.

#include "FileFuzzSupport.h"

#include <string>

int main(int argc, char** argv)
{
    using namespace glent::fuzz;
    const std::filesystem::path folder = seedFolder(argc, argv);
    if (folder.empty()) {
        return 2;
    }
    kep::CAudioParamRegistry& registry = seedRegistry();
    for (std::int32_t i = 0; i < registry.getProgramCount(); i += 4) {
        kep::CWriteSeqBuffer preset;
        check(registry.acquirePreset(true, i, -1, preset) == nullptr);
        const std::string record = bytesOf(preset);
        const std::string name = "preset-" + std::to_string(i);
        writeSeedWithDamage(folder, name + "-file", 0, productFile(record, kep::kBlockIdPreset));
        writeSeed(folder, name + "-record", 2, record);
    }
    for (const bool factory : {true, false}) {
        kep::CWriteSeqBuffer bank;
        check(registry.acquireBank(factory, bank) == nullptr);
        const std::string record = bytesOf(bank);
        const std::string name = factory ? "factory-rom" : "session-bank";
        writeSeedWithDamage(folder, name + "-file", 1, productFile(record, kep::kBlockIdBank));
        writeSeed(folder, name + "-record", 3, record);
    }
    const std::vector<std::string> colours = colourPresetRecords();
    for (std::size_t i = 0; i < colours.size(); i += 5) {
        writeSeedWithDamage(folder, "colour-" + std::to_string(i) + "-file", 0,
                            productFile(colours[i], kep::kBlockIdPreset));
    }
    return 0;
}
