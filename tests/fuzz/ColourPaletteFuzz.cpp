// Outside bytes as the user's colours: the palette data (the colour registry's palette parameter,
// kept in the local store item "uicolor-palette" and carried by every colour preset), read record
// by record as the editor's palette reads it, and colour presets (from ".ccf" files and the stored
// colour preset lists) checked and applied by the colour registry as the colour preset windows do.
// A refused input must come back as an error list, and a refused preset leave the colours as they
// were; read records written again read back the same, and an applied preset's colours, captured
// and applied again, stay the same.
//
// Input: one flag byte, then the bytes. Bits 0-1: 0 the palette data; 1 an item file of the
// palette data, read by the store; 2 a colour preset's record; 3 the same packed into a ".ccf" file.

#include "FileFuzzSupport.h"

#include "Audio/CAudioPreset.h"
#include "UI/CDynamicPalette.h"
#include "UI/CPresetManager.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace glent::fuzz;

using Record = kep::CDynamicPalette::CParamRecord;

// The records as stored, numbers by their bytes (a stored NaN is still that NaN).
std::string recordText(const std::vector<Record>& records)
{
    kep::CWriteSeqBuffer out;
    check(out.writeValue(kep::CDynamicPalette::kDataVersion) == nullptr);
    for (const Record& r : records) {
        check(out.writeString(r.name) == nullptr);
        for (double d : {r.brightness, r.contrast, r.opacity}) {
            check(out.writeValue(d) == nullptr);
        }
        for (std::int32_t t : r.tones) {
            check(out.writeValue(t) == nullptr);
        }
    }
    check(out.writeString(kep::CString()) == nullptr);
    return bytesOf(out);
}

// Reads the palette data as the palette does; the records read before the end or a failure.
std::vector<Record> readRecords(const std::string& bytes, bool& complete)
{
    kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    std::vector<Record> records;
    complete = false;
    std::uint32_t version = 0;
    if (kep::CErrorPtr err{in.readValue(version)}) {
        check(!err->lines.isEmpty());
        return records;
    }
    if (version != kep::CDynamicPalette::kDataVersion) {
        return records;
    }
    for (;;) {
        Record record;
        if (kep::CErrorPtr err{kep::CDynamicPalette::readParamRecord(in, record)}) {
            check(!err->lines.isEmpty());
            return records;
        }
        if (record.name.isEmpty()) {
            complete = true;
            return records;
        }
        records.push_back(record);
    }
}

void paletteData(const std::string& bytes)
{
    bool complete = false;
    const std::vector<Record> records = readRecords(bytes, complete);
    const std::string written = recordText(records);
    bool again = false;
    check(recordText(readRecords(written, again)) == written);
    check(again);
}

void paletteItem(const std::string& file)
{
    static const std::string folder = localStoreFolder();
    writeFile(folder + "fuzz-palette", file);
    kep::CAppDataLocal store("Drovask", "Audio Plug-Ins", "Glent");
    kep::CBuffer<std::uint8_t> payload;
    store.load(kep::CString("fuzz-palette"), payload, kep::kBlockIdData, true);
    paletteData(bytesOf(payload));
}

std::string capturedColours(kep::CAudioParamRegistry& registry)
{
    kep::CAudioPreset state;
    registry.capturePreset(state, -1);
    return recordOf(state);
}

void colourPreset(const std::string& record)
{
    kep::CAudioParamRegistry& registry = colourRegistry();
    const std::string before = capturedColours(registry);
    kep::CAudioPreset preset;
    kep::CMemoryReader in(record.data(), static_cast<std::int32_t>(record.size()));
    kep::CErrorPtr err(preset.load(in));
    if (!err) {
        err.reset(registry.checkPreset(preset, false));
    }
    if (err) {
        check(!err->lines.isEmpty());
        check(capturedColours(registry) == before);
        return;
    }
    in.reset(record.data(), static_cast<std::int32_t>(record.size()));
    check(registry.activatePreset(in, false, -1) == nullptr);
    const std::string after = capturedColours(registry);
    kep::CMemoryReader again(after.data(), static_cast<std::int32_t>(after.size()));
    check(registry.activatePreset(again, false, -1) == nullptr);
    check(capturedColours(registry) == after);
}

void colourPresetFile(const std::string& bytes)
{
    writeFile(scratchFile(), bytes);
    kep::CAudioPreset preset;
    const kep::CString path(scratchFile().c_str());
    if (kep::CErrorPtr err{preset.loadFile(path, kep::CPresetManager::kMaxFileUnpackedBytes)}) {
        check(!err->lines.isEmpty());
        return;
    }
    colourPreset(recordOf(preset));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] & 3) {
    case 0: paletteData(bytes); break;
    case 1: paletteItem(bytes); break;
    case 2: colourPreset(bytes); break;
    default: colourPresetFile(bytes); break;
    }
    return 0;
}
