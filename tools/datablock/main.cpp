// glent_datablock --id <four letters> (--string <text> | --payload <file>) --output <file>
// Writes one compressed data block (README.md). Errors go to stderr; the exit code is then 1 and
// the output is left untouched.

#include "DataBlockWriter.h"
#include "../common/ToolFiles.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

namespace {

// Exit code 2 tells a wrong command line from the 1 of a failed run.
int usage()
{
    std::cerr << "usage: glent_datablock --id <four letters> (--string <text> | --payload <file>) --output <file>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    // Arguments are taken in pairs, and an unknown name, a repeated one or one without a value is
    // refused. The value is not inspected, so a text may itself begin with dashes.
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if ((name != "--id" && name != "--string" && name != "--payload" && name != "--output") || i + 1 >= argc ||
            options.count(name) != 0) {
            return usage();
        }
        options[name] = argv[i + 1];
    }
    // The sum is 0 with no source and 2 with both; either is refused.
    if (options.count("--id") == 0 || options.count("--output") == 0 ||
        options.count("--string") + options.count("--payload") != 1) {
        return usage();
    }

    std::string payload;
    std::string error;
    // Text is wrapped as a stream string with its byte count, while a payload file goes into the
    // block byte for byte.
    if (options.count("--string") != 0) {
        if (!datablock::makeStringPayload(options["--string"], payload, error)) {
            std::cerr << "glent_datablock: " << error << "\n";
            return 1;
        }
    } else {
        std::ifstream in(options["--payload"], std::ios::binary);
        if (!in) {
            std::cerr << "glent_datablock: cannot read " << options["--payload"] << "\n";
            return 1;
        }
        payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string block;
    if (!datablock::makeBlock(options["--id"], payload, block, error)) {
        std::cerr << "glent_datablock: " << error << "\n";
        return 1;
    }
    // The output is touched only once the whole block exists, and a file that already holds the
    // same bytes is not rewritten.
    if (!toolfiles::updateFile(options["--output"], block)) {
        std::cerr << "glent_datablock: cannot write " << options["--output"] << "\n";
        return 1;
    }
    return 0;
}
