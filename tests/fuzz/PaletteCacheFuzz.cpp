// Outside bytes as the palette cache (the local store item "ui-palette-cache"), read by the
// editor's palette as an editor opens. The cache is never an error: a damaged one is dropped whole
// (no colour data left, marked for rewriting), an accepted one leaves colour data that writes and
// reads back the same.
//
// Input: one flag byte, then the bytes. Bit 0: the bytes are the cache's payload, which the harness
// packs into a well-formed item file, so that mutations reach the cache reader; else the item file.

#include "FileFuzzSupport.h"

#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

#include <cstdint>
#include <string>

namespace {

using namespace glent::fuzz;

std::string written(const kep::CDynamicColorData& data)
{
    kep::CWriteSeqBuffer out;
    check(data.write(out) == nullptr);
    return bytesOf(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    static const std::string folder = localStoreFolder();
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) != 0) {
        file = blockOf(file, kep::kBlockIdData);
    }
    writeFile(folder + kep::CDynamicPalette::kCacheKey, file);
    // The palette reads through the module's store and its cache: read the file into it first.
    kep::CBuffer<std::uint8_t> payload;
    kep::CAppData::localStore()->load(kep::CString(kep::CDynamicPalette::kCacheKey), payload, kep::kBlockIdData,
                                      true);
    if (payload.size() == 0) {
        return 0; // not readable as an item: the palette sees no cache (or the store's last good one)
    }

    auto* palette = new kep::CDynamicPalette();
    check(palette->loadCache() == nullptr);
    if (palette->isCacheDirty()) {
        check(palette->getColorDataMap().isEmpty());
    }
    for (const auto& node : palette->getColorDataMap()) {
        const std::string bytes = written(*node.value);
        kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        kep::CDynamicColorData again(0, false);
        check(again.read(in) == nullptr);
        check(written(again) == bytes);
    }
    delete palette; // never attached: nothing is written at its end
    return 0;
}
