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

// The saved form of one parameter: its full name, then the storage data set of one group.
bool addEntry(kep::CAudioPreset& preset, const std::string& key, std::int32_t dataType,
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
            values.push_back(items.addString(frameworkText(text)));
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
    kep::CErrorPtr err(saved.writeString(frameworkText(kParamPrefix + key)));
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
        if (cells[0] != std::to_string(rows.size())) {
            error = where + "presets are numbered from 0 in order";
            return false;
        }
        if (cells[1].empty()) {
            error = where + "a preset needs a display name";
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
            if (!addEntry(preset, entry.key, entry.dataType, numbers, texts, error)) {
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
            if (!addEntry(preset, kReverbPrefix + reverbColumns[c], kep::kParamDataFloat, {number}, {}, error)) {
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
    static const std::vector<std::string> kHeader = {"Colour", "Brightness", "Contrast", "Opacity", "Tone"};
    kep::CWriteSeqBuffer out;
    kep::CErrorPtr err(out.writeValue(std::uint32_t{1}));
    bool inTable = false;
    int records = 0;
    std::istringstream lines(table);
    std::string line;
    for (int number = 1; !err && std::getline(lines, line); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty() || line[0] != '|') {
            continue;
        }
        const std::vector<std::string> cells = cellsOf(line);
        if (isRule(cells)) {
            continue;
        }
        if (!inTable) {
            if (cells != kHeader) {
                error = where + "the palette table begins with | Colour | Brightness | Contrast | Opacity | Tone |";
                return false;
            }
            inTable = true;
            continue;
        }
        if (cells.size() != kHeader.size() || cells[0].empty()) {
            error = where + "a colour row has a name and four values";
            return false;
        }
        double numbers[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (!parseNumber(cells[1 + i], numbers[i])) {
                error = where + "'" + cells[1 + i] + "' is not a number";
                return false;
            }
        }
        std::int32_t tone = -1;
        if (cells[4] != "-") {
            // Digits only: strtol alone would take a sign, blanks or a "0x".
            if (cells[4].size() != 6 || !std::all_of(cells[4].begin(), cells[4].end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                })) {
                error = where + "the tone '" + cells[4] + "' is not six hexadecimal digits";
                return false;
            }
            tone = static_cast<std::int32_t>(std::strtol(cells[4].c_str(), nullptr, 16));
        }
        err.reset(out.writeString(frameworkText(cells[0])));
        for (int i = 0; i < 3 && !err; ++i) {
            err.reset(out.writeValue(numbers[i]));
        }
        for (const std::int32_t t : {tone, std::int32_t{-1}, std::int32_t{-1}}) {
            if (!err) {
                err.reset(out.writeValue(t));
            }
        }
        ++records;
    }
    if (!err) {
        err.reset(out.writeString(kep::CString()));
    }
    if (err) {
        error = "cannot write the palette data: " + std::string(kep::errorToText(err.get()).data8());
        return false;
    }
    if (records == 0) {
        error = "the palette table holds no colour";
        return false;
    }
    data.assign(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(data.data());
    return true;
}

} // namespace factorybank
