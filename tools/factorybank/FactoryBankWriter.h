#pragma once
// Builds the factory bank at build time from its checked-in table (README.md), with the product's
// own preset, bank and storage writers, so the bank and the loader cannot disagree on the format.

#include "Audio/CAudioPresetBank.h"

#include <string>

namespace factorybank {

// The full names of the parameters start with this; the presets key them without it.
inline constexpr const char* kParamPrefix = "audio.modMain.";

// The colour registry's branch: the saved names of its two parameters start with this, and its
// presets key them without it.
inline constexpr const char* kColourParamPrefix = "audio.modMain.uicolor-params.";
inline constexpr const char* kColourNameKey = "mode-name";
inline constexpr const char* kColourPaletteKey = "palette";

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

// The colour presets' stored list (the payload of an "alst" item): bank count 1, then one bank
// with an empty name holding a preset per row of presetTable ("| # | Display name | Palette |",
// numbered from 0; a row with empty number and name continues the palette cell above), each named
// registryId, ':' and its display name, with the entries "mode-name" (the display name) and
// "palette" (the palette data of paletteTable, as writePaletteData writes it, with the records that
// the row's palette cell gives in place of those of the same name). A record in the cell is
// "<colour> <brightness> <contrast> <opacity> <tone>", records separated by ';'. False with a
// message naming the line when a table or the id is malformed or a record names a colour the
// palette table lacks.
bool writeColourPresetList(const std::string& presetTable, const std::string& paletteTable,
                           const std::string& registryId, std::string& list, std::string& error);

} // namespace factorybank
