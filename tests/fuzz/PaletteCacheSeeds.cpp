// Makes the seed corpus of the palette cache fuzz target (PaletteCacheFuzz.cpp) at build time: a
// cache laid out as the palette writes it (version, count, then name and colour data per colour,
// each written by the colour data's own writer) over colours computed from the first records of
// the product's palette data, with one, four and sixteen steps, with and without a hover ramp; as
// item file and as payload, with damaged copies (cut short, a flipped byte).
//
// Usage: palette_cache_seeds <folder>. The first byte of each file is the fuzz target's flag byte.

#include "FileFuzzSupport.h"

#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

#include <string>

int main(int argc, char** argv)
{
    using namespace glent::fuzz;
    const std::filesystem::path folder = seedFolder(argc, argv);
    if (folder.empty()) {
        return 2;
    }
    const std::string palette = productPaletteData();
    kep::CMemoryReader in(palette.data(), static_cast<std::int32_t>(palette.size()));
    std::uint32_t version = 0;
    check(in.readValue(version) == nullptr && version == kep::CDynamicPalette::kDataVersion);
    kep::CWriteSeqBuffer cache;
    constexpr std::uint32_t kColours = 6;
    check(cache.writeValue(kep::CDynamicPalette::kCacheVersion) == nullptr);
    check(cache.writeValue(kColours) == nullptr);
    for (std::uint32_t i = 0; i < kColours; ++i) {
        kep::CDynamicPalette::CParamRecord record;
        check(kep::CDynamicPalette::readParamRecord(in, record) == nullptr && !record.name.isEmpty());
        kep::CDynamicColorData data(i % 3 == 0 ? 1 : (i % 3 == 1 ? 4 : 16), i % 2 == 0);
        data.compute(record.tones[0], record.tones[1], record.tones[2], record.brightness, record.contrast,
                     record.opacity, 6.0);
        check(cache.writeString(record.name) == nullptr);
        check(data.write(cache) == nullptr);
    }
    const std::string payload = bytesOf(cache);
    writeSeedWithDamage(folder, "cache-file", 0, blockOf(payload, kep::kBlockIdData));
    writeSeedWithDamage(folder, "cache-payload", 1, payload);
    return 0;
}
