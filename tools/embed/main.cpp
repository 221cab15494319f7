// glent_embed --symbol <name> --manifest <file> --source <out.cpp> --header <out.h>
// Writes the source and header of an embedded resource table from a manifest (README.md).
// Errors go to stderr; the exit code is then 1 and the outputs are left untouched.

#include "ResourceEmbedder.h"
#include "../common/ToolFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: glent_embed --symbol <name> --manifest <file> --source <out.cpp> --header <out.h>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options{{"--symbol", ""}, {"--manifest", ""}, {"--source", ""}, {"--header", ""}};
    for (int i = 1; i < argc; i += 2) {
        const auto option = options.find(argv[i]);
        if (option == options.end() || i + 1 >= argc) {
            return usage();
        }
        option->second = argv[i + 1];
    }
    for (const auto& [name, value] : options) {
        if (value.empty()) {
            return usage();
        }
    }

    const std::string& manifestPath = options["--manifest"];
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in) {
        std::cerr << manifestPath << ": error: cannot open\n";
        return 1;
    }
    const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<embed::Resource> resources;
    embed::GeneratedTable table;
    std::string error;
    const std::string headerInclude = std::filesystem::path(options["--header"]).filename().string();
    if (!embed::readResources(manifest, resources, error) ||
        !embed::generateTable(resources, options["--symbol"], headerInclude, table, error)) {
        std::cerr << manifestPath << ": error: " << error << "\n";
        return 1;
    }
    for (const auto& [path, text] : {std::pair{options["--header"], &table.header}, std::pair{options["--source"], &table.source}}) {
        if (!toolfiles::updateFile(path, *text)) {
            std::cerr << path << ": error: cannot write\n";
            return 1;
        }
    }
    return 0;
}
