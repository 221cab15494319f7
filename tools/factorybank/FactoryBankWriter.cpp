#include "FactoryBankWriter.h"

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace factorybank {

namespace {

constexpr const char* kBankName = "FactoryROM";
constexpr const char* kReverbPrefix = "modReverb.";
constexpr const char* kDisplayNameToken = "{display-name}";

// One value of a common entry: a number, a quoted text, or the display-name token.
struct Value {
    double number = 0.0;
    std::string text;
    bool isDisplayName = false;
};

struct CommonEntry {
    std::string key;
    std::int32_t dataType = kep::kParamDataFloat;
    std::vector<Value> values;
};

struct PresetRow {
    std::string displayName;
    std::vector<std::string> cells; // one per reverb column; "-" for none
};

std::string trim(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The cells between the first and the last '|' of a table row.
std::vector<std::string> cellsOf(const std::string& line)
{
    std::vector<std::string> cells;
    const std::size_t end = line.find_last_of('|');
    std::size_t start = 1;
    while (start <= end && end != 0) {
        const std::size_t bar = line.find('|', start);
        cells.push_back(trim(line.substr(start, bar - start)));
        start = bar + 1;
    }
    return cells;
}

bool isRule(const std::vector<std::string>& cells)
{
    for (const std::string& c : cells) {
        if (c.empty() || c.find_first_not_of("-:") != std::string::npos) {
            return false;
        }
    }
    return !cells.empty();
}

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size();
}

// Splits a value list at the commas outside double quotes.
bool parseValues(const std::string& text, std::int32_t dataType, std::vector<Value>& values, std::string& why)
{
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == ',' && !quoted) {
            parts.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (quoted) {
        why = "unterminated string";
        return false;
    }
    parts.push_back(trim(current));
    for (const std::string& part : parts) {
        Value value;
        if (dataType == kep::kParamDataFloat) {
            if (!parseNumber(part, value.number)) {
                why = "'" + part + "' is not a number";
                return false;
            }
        } else if (part == kDisplayNameToken) {
            value.isDisplayName = true;
        } else if (part.size() >= 2 && part.front() == '"' && part.back() == '"') {
            value.text = part.substr(1, part.size() - 2);
        } else {
            why = "'" + part + "' is not a quoted string";
            return false;
        }
        values.push_back(value);
    }
    return true;
}

kep::CString frameworkText(const std::string& utf8)
{
    kep::CString s;
    kep::decodeUtf8(s, utf8.data(), static_cast<int>(utf8.size()));
    return s;
}

// The saved form of one parameter: its full name, then the storage data set of one group. A
// string entry's texts are its strings, a raw entry's its byte blocks.
bool addEntry(kep::CAudioPreset& preset, const std::string& key, const std::string& fullName, std::int32_t dataType,
              const std::vector<double>& numbers, const std::vector<std::string>& texts, std::string& error)
{
    kep::CAudioParamStorage storage;
    const kep::CAudioParamFormat format{1, dataType, false, false};
    storage.format(format);
    kep::CAudioParamData items;
    std::vector<double> values = numbers;
    if (dataType != kep::kParamDataFloat) {
        values.clear();
        for (const std::string& text : texts) {
            if (dataType == kep::kParamDataString) {
                values.push_back(items.addString(frameworkText(text)));
                continue;
            }
            kep::CBuffer<std::uint8_t> bytes;
            bytes.resize(static_cast<std::int32_t>(text.size()));
            std::copy(text.begin(), text.end(), bytes.data());
            values.push_back(items.addRaw(bytes));
        }
    }
    kep::CAudioParamChange change;
    change.elementCount = static_cast<std::int32_t>(values.size());
    change.isReplacing = true;
    change.format = format;
    change.values = values.empty() ? nullptr : values.data();
    change.data = &items;
    storage.applyChange(change);

    kep::CWriteSeqBuffer saved;
    kep::CErrorPtr err(saved.writeString(frameworkText(fullName)));
    if (!err) {
        err.reset(storage.save(saved, -1));
    }
    if (err) {
        error = "cannot write the entry " + key + ": " + kep::errorToText(err.get()).data8();
        return false;
    }
    saved.moveTo(preset.params.findOrInsert(frameworkText(key))->value);
    return true;
}

// One colour record of the palette data; tone -1 for none.
struct ColourRecord {
    std::string name;
    double numbers[3] = {}; // brightness, contrast, opacity
    std::int32_t tone = -1;
};

// A record from its five fields (name, brightness, contrast, opacity, tone: six hexadecimal digits
// or "-").
bool parseColourRecord(const std::vector<std::string>& fields, ColourRecord& record, std::string& why)
{
    if (fields.size() != 5 || fields[0].empty()) {
        why = "a colour record has a name and four values";
        return false;
    }
    record.name = fields[0];
    for (int i = 0; i < 3; ++i) {
        if (!parseNumber(fields[1 + i], record.numbers[i])) {
            why = "'" + fields[1 + i] + "' is not a number";
            return false;
        }
    }
    record.tone = -1;
    if (fields[4] != "-") {
        // Digits only: strtol alone would take a sign, blanks or a "0x".
        if (fields[4].size() != 6 || !std::all_of(fields[4].begin(), fields[4].end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0;
            })) {
            why = "the tone '" + fields[4] + "' is not six hexadecimal digits";
            return false;
        }
        record.tone = static_cast<std::int32_t>(std::strtol(fields[4].c_str(), nullptr, 16));
    }
    return true;
}

// Walks the rows of a table whose first row must be header (else an error naming the line says
// "the <what> table begins with | ... |"); notes and rules are skipped. row gets "line <n>: " and
// the cells of every further row; false from it ends the walk (it has set error).
template <typename Row>
bool forEachTableRow(const std::string& table, const std::vector<std::string>& header, const char* what,
                     std::string& error, Row row)
{
    bool inTable = false;
    std::istringstream lines(table);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty() || line[0] != '|') {
            continue;
        }
        const std::vector<std::string> cells = cellsOf(line);
        if (isRule(cells)) {
            continue;
        }
        if (!inTable) {
            if (cells != header) {
                error = where + "the " + what + " table begins with |";
                for (const std::string& column : header) {
                    error += " " + column + " |";
                }
                return false;
            }
            inTable = true;
            continue;
        }
        if (!row(where, cells)) {
            return false;
        }
    }
    return true;
}

// The records of a colour table, in table order.
bool readPaletteTable(const std::string& table, std::vector<ColourRecord>& records, std::string& error)
{
    static const std::vector<std::string> kHeader = {"Colour", "Brightness", "Contrast", "Opacity", "Tone"};
    const auto readRow = [&](const std::string& where, const std::vector<std::string>& cells) {
        if (cells.size() != kHeader.size() || cells[0].empty()) {
            error = where + "a colour row has a name and four values";
            return false;
        }
        ColourRecord record;
        std::string why;
        if (!parseColourRecord(cells, record, why)) {
            error = where + why;
            return false;
        }
        records.push_back(record);
        return true;
    };
    const bool read = forEachTableRow(table, kHeader, "palette", error, readRow);
    if (read && records.empty()) {
        error = "the palette table holds no colour";
        return false;
    }
    return read;
}

// The palette data item: version 1, a record per colour (name, the three numbers, tone and two
// unset gradient tones), then the empty name.
bool writePaletteRecords(const std::vector<ColourRecord>& records, std::string& data, std::string& error)
{
    kep::CWriteSeqBuffer out;
    kep::CErrorPtr err(out.writeValue(std::uint32_t{1}));
    for (const ColourRecord& record : records) {
        if (!err) {
            err.reset(out.writeString(frameworkText(record.name)));
        }
        for (int i = 0; i < 3 && !err; ++i) {
            err.reset(out.writeValue(record.numbers[i]));
        }
        for (const std::int32_t t : {record.tone, std::int32_t{-1}, std::int32_t{-1}}) {
            if (!err) {
                err.reset(out.writeValue(t));
            }
        }
    }
    if (!err) {
        err.reset(out.writeString(kep::CString()));
    }
    if (err) {
        error = "cannot write the palette data: " + std::string(kep::errorToText(err.get()).data8());
        return false;
    }
    data.assign(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(data.data());
    return true;
}

// The fields of a text record: the words between blanks.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// A preset row's number (the count of rows before it) and display name, both in the first two
// cells; false with the reason after where.
bool checkPresetRow(const std::string& where, const std::vector<std::string>& cells, std::size_t rowsBefore,
                    std::string& error)
{
    if (cells[0] != std::to_string(rowsBefore)) {
        error = where + "presets are numbered from 0 in order";
        return false;
    }
    if (cells[1].empty()) {
        error = where + "a preset needs a display name";
        return false;
    }
    return true;
}

} // namespace

bool isValidPluginCode(const std::string& code)
{
    if (code.size() != 4) {
        return false;
    }
    for (const char c : code) {
        if (c < 0x21 || c > 0x7E || c == ':') {
            return false;
        }
    }
    return true;
}

bool buildBank(const std::string& table, const std::string& code, kep::CAudioPresetBank& bank, std::string& error)
{
    if (!isValidPluginCode(code)) {
        error = "the plug-in code '" + code + "' is not four printable characters without ':'";
        return false;
    }
    std::vector<CommonEntry> common;
    std::vector<std::string> reverbColumns;
    std::vector<PresetRow> rows;

    enum class Table { None, Common, Presets } current = Table::None;
    bool expectHeader = true;
    std::istringstream lines(table);
    std::string line;
    for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.empty() || line.front() != '|') {
            expectHeader = true;
            continue;
        }
        const std::vector<std::string> cells = cellsOf(line);
        if (isRule(cells)) {
            continue;
        }
        if (expectHeader) {
            expectHeader = false;
            if (cells.size() == 3 && cells[0] == "Key" && cells[1] == "Type") {
                current = Table::Common;
            } else if (cells.size() >= 2 && cells[0] == "#" && cells[1] == "Display name") {
                current = Table::Presets;
                reverbColumns.assign(cells.begin() + 2, cells.end());
            } else {
                error =
                    where + "a table must start with the columns 'Key | Type | Group 0' or '# | Display name | ...'";
                return false;
            }
            continue;
        }
        if (current == Table::Common) {
            if (cells.size() != 3) {
                error = where + "a common entry has three cells";
                return false;
            }
            CommonEntry entry;
            entry.key = cells[0];
            if (cells[1] == "float") {
                entry.dataType = kep::kParamDataFloat;
            } else if (cells[1] == "string") {
                entry.dataType = kep::kParamDataString;
            } else {
                error = where + "unknown type '" + cells[1] + "'";
                return false;
            }
            std::string why;
            if (entry.key.empty() || !parseValues(cells[2], entry.dataType, entry.values, why)) {
                error = where + (entry.key.empty() ? std::string("an entry needs a key") : why);
                return false;
            }
            common.push_back(entry);
            continue;
        }
        if (cells.size() != reverbColumns.size() + 2) {
            error = where + "a preset row has " + std::to_string(reverbColumns.size() + 2) + " cells";
            return false;
        }
        if (!checkPresetRow(where, cells, rows.size(), error)) {
            return false;
        }
        rows.push_back(PresetRow{cells[1], std::vector<std::string>(cells.begin() + 2, cells.end())});
    }
    if (rows.empty()) {
        error = "the table holds no preset";
        return false;
    }

    bank.name = kBankName;
    bank.setPresetCount(0);
    for (const PresetRow& row : rows) {
        kep::CAudioPreset& preset = *bank.addPreset();
        preset.name = frameworkText(code + ":" + row.displayName);
        for (const CommonEntry& entry : common) {
            std::vector<double> numbers;
            std::vector<std::string> texts;
            for (const Value& v : entry.values) {
                numbers.push_back(v.number);
                texts.push_back(v.isDisplayName ? row.displayName : v.text);
            }
            if (!addEntry(preset, entry.key, kParamPrefix + entry.key, entry.dataType, numbers, texts, error)) {
                return false;
            }
        }
        for (std::size_t c = 0; c < reverbColumns.size(); ++c) {
            if (row.cells[c] == "-") {
                continue;
            }
            double number = 0.0;
            if (!parseNumber(row.cells[c], number)) {
                error = "preset " + row.displayName + ": '" + row.cells[c] + "' is not a number";
                return false;
            }
            const std::string key = kReverbPrefix + reverbColumns[c];
            if (!addEntry(preset, key, kParamPrefix + key, kep::kParamDataFloat, {number}, {}, error)) {
                return false;
            }
        }
    }
    return true;
}

bool writeBankStream(const std::string& table, const std::string& code, std::string& stream, std::string& error)
{
    kep::CAudioPresetBank bank;
    if (!buildBank(table, code, bank, error)) {
        return false;
    }
    kep::CWriteSeqBuffer out;
    if (kep::CError* err = bank.save(out)) {
        error = "cannot write the bank: " + std::string(kep::errorToText(err).data8());
        kep::freeError(err);
        return false;
    }
    stream.assign(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(stream.data());
    return true;
}

bool writePaletteData(const std::string& table, std::string& data, std::string& error)
{
    std::vector<ColourRecord> records;
    return readPaletteTable(table, records, error) && writePaletteRecords(records, data, error);
}

bool writeColourPresetList(const std::string& presetTable, const std::string& paletteTable,
                           const std::string& registryId, std::string& list, std::string& error)
{
    if (!isValidPluginCode(registryId)) {
        error = "the registry id '" + registryId + "' is not four printable characters without ':'";
        return false;
    }
    std::vector<ColourRecord> base;
    if (!readPaletteTable(paletteTable, base, error)) {
        error = "the palette table: " + error;
        return false;
    }

    // Each preset's palette text, piece by piece after the "line <n>: " it stands on.
    struct ColourPresetRow {
        std::string displayName;
        std::vector<std::pair<std::string, std::string>> palette;
    };
    static const std::vector<std::string> kHeader = {"#", "Display name", "Palette"};
    std::vector<ColourPresetRow> rows;
    const auto readRow = [&](const std::string& where, const std::vector<std::string>& cells) {
        if (cells.size() != kHeader.size()) {
            error = where + "a colour preset row has three cells";
            return false;
        }
        if (cells[0].empty() && cells[1].empty()) {
            if (rows.empty()) {
                error = where + "a continued palette follows no preset";
                return false;
            }
            rows.back().palette.emplace_back(where, cells[2]);
            return true;
        }
        if (!checkPresetRow(where, cells, rows.size(), error)) {
            return false;
        }
        for (const ColourPresetRow& row : rows) {
            if (row.displayName == cells[1]) {
                error = where + "the preset name '" + cells[1] + "' is used twice";
                return false;
            }
        }
        rows.push_back(ColourPresetRow{cells[1], {{where, cells[2]}}});
        return true;
    };
    const bool read = forEachTableRow(presetTable, kHeader, "colour preset", error, readRow);
    if (!read) {
        return false;
    }
    if (rows.empty()) {
        error = "the colour preset table holds no preset";
        return false;
    }

    kep::CAudioPresetBank bank;
    bank.setPresetCount(0);
    for (const ColourPresetRow& row : rows) {
        // The palette table's records, those the row names replaced in place.
        std::vector<ColourRecord> records = base;
        std::vector<std::string> given;
        for (const auto& [line, text] : row.palette) {
            const std::string where = line + "preset " + row.displayName + ": ";
            std::istringstream pieces(text);
            for (std::string piece; std::getline(pieces, piece, ';');) {
                const std::vector<std::string> words = wordsOf(piece);
                if (words.empty()) {
                    continue;
                }
                ColourRecord record;
                std::string why;
                if (!parseColourRecord(words, record, why)) {
                    error = where + why;
                    return false;
                }
                if (std::find(given.begin(), given.end(), record.name) != given.end()) {
                    error = where + "the colour '" + record.name + "' is given twice";
                    return false;
                }
                given.push_back(record.name);
                const auto same = std::find_if(records.begin(), records.end(),
                                               [&](const ColourRecord& r) { return r.name == record.name; });
                if (same == records.end()) {
                    error = where + "the colour '" + record.name + "' is not in the palette table";
                    return false;
                }
                *same = record;
            }
        }
        std::string palette;
        if (!writePaletteRecords(records, palette, error)) {
            return false;
        }
        kep::CAudioPreset& preset = *bank.addPreset();
        preset.name = frameworkText(registryId + ":" + row.displayName);
        if (!addEntry(preset, kColourNameKey, kColourParamPrefix + std::string(kColourNameKey), kep::kParamDataString,
                      {}, {row.displayName}, error) ||
            !addEntry(preset, kColourPaletteKey, kColourParamPrefix + std::string(kColourPaletteKey),
                      kep::kParamDataRaw, {}, {palette}, error)) {
            return false;
        }
    }

    kep::CWriteSeqBuffer out;
    kep::CErrorPtr err(out.writeValue(std::int32_t{1}));
    if (!err) {
        err.reset(bank.save(out));
    }
    if (err) {
        error = "cannot write the colour presets: " + std::string(kep::errorToText(err.get()).data8());
        return false;
    }
    list.assign(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(list.data());
    return true;
}

} // namespace factorybank
