// glent_factorybank --table <file> --code <four characters> --output <file>
// glent_factorybank --palette <file> --output <file>
// glent_factorybank --colour-presets <file> --palette <file> --registry-id <four characters> --output <file>
// Writes the factory bank stream from its table, the palette data item from a colour table, or the
// colour presets' stored list from their table and the colour table (README.md). Errors go to
// stderr; the exit code is then 1 and the output is left untouched.

#include "../common/ToolFiles.h"
#include "FactoryBankWriter.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: glent_factorybank --table <file> --code <four characters> --output <file>\n"
                 "       glent_factorybank --palette <file> --output <file>\n"
                 "       glent_factorybank --colour-presets <file> --palette <file> --registry-id <four characters>"
                 " --output <file>\n";
    return 2;
}

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "glent_factorybank: cannot read " << path << "\n";
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    static const std::set<std::string> kOptions = {"--table",   "--code",           "--output",
                                                   "--palette", "--colour-presets", "--registry-id"};
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (kOptions.count(name) == 0 || i + 1 >= argc || options.count(name) != 0) {
            return usage();
        }
        options[name] = argv[i + 1];
    }
    const auto given = [&](std::set<std::string> names) {
        names.insert("--output");
        std::set<std::string> present;
        for (const auto& option : options) {
            present.insert(option.first);
        }
        return present == names;
    };
    enum class Mode { Bank, Palette, ColourPresets } mode;
    if (given({"--table", "--code"})) {
        mode = Mode::Bank;
    } else if (given({"--palette"})) {
        mode = Mode::Palette;
    } else if (given({"--colour-presets", "--palette", "--registry-id"})) {
        mode = Mode::ColourPresets;
    } else {
        return usage();
    }

    const std::string& tablePath = options[mode == Mode::Bank      ? "--table"
                                           : mode == Mode::Palette ? "--palette"
                                                                   : "--colour-presets"];
    std::string table;
    if (!readText(tablePath, table)) {
        return 1;
    }
    std::string out;
    std::string error;
    bool written = false;
    if (mode == Mode::Bank) {
        written = factorybank::writeBankStream(table, options["--code"], out, error);
    } else if (mode == Mode::Palette) {
        written = factorybank::writePaletteData(table, out, error);
    } else {
        std::string palette;
        if (!readText(options["--palette"], palette)) {
            return 1;
        }
        written = factorybank::writeColourPresetList(table, palette, options["--registry-id"], out, error);
    }
    if (!written) {
        std::cerr << tablePath << ": " << error << "\n";
        return 1;
    }
    if (!toolfiles::updateFile(options["--output"], out)) {
        std::cerr << "glent_factorybank: cannot write " << options["--output"] << "\n";
        return 1;
    }
    return 0;
}
