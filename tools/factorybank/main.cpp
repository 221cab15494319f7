// glent_factorybank --table <file> --code <four characters> --output <file>
// glent_factorybank --palette <file> --output <file>
// Writes the factory bank stream from its table, or the palette data item from a colour table
// (README.md). Errors go to stderr; the exit code is
// then 1 and the output is left untouched.

#include "../common/ToolFiles.h"
#include "FactoryBankWriter.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: glent_factorybank --table <file> --code <four characters> --output <file>\n"
                 "       glent_factorybank --palette <file> --output <file>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if ((name != "--table" && name != "--code" && name != "--output" && name != "--palette") || i + 1 >= argc ||
            options.count(name) != 0) {
            return usage();
        }
        options[name] = argv[i + 1];
    }
    const bool palette = options.count("--palette") != 0;
    if (options.count("--output") == 0 ||
        (palette ? options.size() != 2 : options.count("--table") == 0 || options.count("--code") == 0)) {
        return usage();
    }
    const std::string& tablePath = options[palette ? "--palette" : "--table"];
    std::ifstream in(tablePath, std::ios::binary);
    if (!in) {
        std::cerr << "glent_factorybank: cannot read " << tablePath << "\n";
        return 1;
    }
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string stream;
    std::string error;
    if (!(palette ? factorybank::writePaletteData(table, stream, error)
                  : factorybank::writeBankStream(table, options["--code"], stream, error))) {
        std::cerr << tablePath << ": " << error << "\n";
        return 1;
    }
    if (!toolfiles::updateFile(options["--output"], stream)) {
        std::cerr << "glent_factorybank: cannot write " << options["--output"] << "\n";
        return 1;
    }
    return 0;
}
