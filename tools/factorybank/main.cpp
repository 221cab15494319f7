// glent_factorybank --table <file> --code <four characters> --output <file>
// Writes the factory bank stream from its table (README.md). Errors go to stderr; the exit code is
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
    std::cerr << "usage: glent_factorybank --table <file> --code <four characters> --output <file>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if ((name != "--table" && name != "--code" && name != "--output") || i + 1 >= argc ||
            options.count(name) != 0) {
            return usage();
        }
        options[name] = argv[i + 1];
    }
    if (options.size() != 3) {
        return usage();
    }
    std::ifstream in(options["--table"], std::ios::binary);
    if (!in) {
        std::cerr << "glent_factorybank: cannot read " << options["--table"] << "\n";
        return 1;
    }
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string stream;
    std::string error;
    if (!factorybank::writeBankStream(table, options["--code"], stream, error)) {
        std::cerr << options["--table"] << ": " << error << "\n";
        return 1;
    }
    if (!toolfiles::updateFile(options["--output"], stream)) {
        std::cerr << "glent_factorybank: cannot write " << options["--output"] << "\n";
        return 1;
    }
    return 0;
}
