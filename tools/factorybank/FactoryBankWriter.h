#pragma once
// Builds the factory bank at build time from its checked-in table (README.md), with the product's
// own preset, bank and storage writers, so the bank and the loader cannot disagree on the format.

#include "Audio/CAudioPresetBank.h"

#include <string>

namespace factorybank {

// The full names of the parameters start with this; the presets key them without it.
inline constexpr const char* kParamPrefix = "audio.modMain.";

// A plug-in code the presets can carry: exactly four printable ASCII characters, no ':'.
bool isValidPluginCode(const std::string& code);

// Fills bank (name "FactoryROM") from the table text, each preset named code, ':' and its
// display name. False with a message naming the line when the table or the code is malformed.
bool buildBank(const std::string& table, const std::string& code, kep::CAudioPresetBank& bank, std::string& error);

// The bank stream (the payload of the "abnk" block) of the table.
bool writeBankStream(const std::string& table, const std::string& code, std::string& stream, std::string& error);

// The palette data item of a colour table: one row "| <colour> | <brightness> | <contrast> |
// <opacity> | <tone> |" per colour under a header row naming those columns, the tone as six
// hexadecimal digits or "-" for none. Written as the palette reads it: version 1, a record per
// colour in table order (name, the three numbers, tone and two unset gradient tones), then the empty
// name. False with a message naming the line when the table is malformed.
bool writePaletteData(const std::string& table, std::string& data, std::string& error);

} // namespace factorybank
