// Makes the seed corpus of the colour palette fuzz target (ColourPaletteFuzz.cpp) at build time,
// from what the product writes: its palette data as embedded ("uicolor-palette"), as payload and as
// item file, and every third of its colour presets as record and as colour preset file, with
// damaged copies (cut short, a flipped byte).
//
// Usage: colour_palette_seeds <folder>. The first byte of each file is the fuzz target's flag byte.

#include "FileFuzzSupport.h"

#include <string>

int main(int argc, char** argv)
{
    using namespace glent::fuzz;
    const std::filesystem::path folder = seedFolder(argc, argv);
    if (folder.empty()) {
        return 2;
    }
    const std::string palette = productPaletteData();
    writeSeedWithDamage(folder, "palette-data", 0, palette);
    writeSeedWithDamage(folder, "palette-item", 1, blockOf(palette, kep::kBlockIdData));
    const std::vector<std::string> colours = colourPresetRecords();
    for (std::size_t i = 0; i < colours.size(); i += 3) {
        const std::string name = "colour-preset-" + std::to_string(i);
        writeSeedWithDamage(folder, name + "-record", 2, colours[i]);
        writeSeed(folder, name + "-file", 3, productFile(colours[i], kep::kBlockIdPreset));
    }
    return 0;
}
