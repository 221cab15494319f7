// glent_fontbuild --description <file> --font-dir <folder> --output <file>
// Writes one font file from its description (README.md). Errors go to stderr as
// "<description>:<line>: <reason>"; the exit code is then 1 and the output is left untouched.

#include "../common/ToolFiles.h"
#include "FontBuilder.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: glent_fontbuild --description <file> --font-dir <folder> --output <file>\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if ((name != "--description" && name != "--font-dir" && name != "--output") || i + 1 >= argc ||
            options.count(name) != 0) {
            return usage();
        }
        options[name] = argv[i + 1];
    }
    if (options.size() != 3) {
        return usage();
    }
    const std::string& path = options["--description"];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << path << ": cannot read the description\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fontbuild::FontDescription description;
    std::string error;
    kep::CFont font;
    std::string bytes;
    if (!fontbuild::parseDescription(text, description, error) ||
        !fontbuild::buildFont(description, options["--font-dir"], font, error)) {
        // "line N: reason" becomes "<file>:N: reason".
        const std::string prefix = "line ";
        if (error.compare(0, prefix.size(), prefix) == 0) {
            const std::size_t colon = error.find(':');
            error = error.substr(prefix.size(), colon - prefix.size()) + error.substr(colon);
        }
        std::cerr << path << ":" << error << "\n";
        return 1;
    }
    if (!fontbuild::writeFont(font, bytes, error)) {
        std::cerr << path << ": " << error << "\n";
        return 1;
    }
    if (!toolfiles::updateFile(options["--output"], bytes)) {
        std::cerr << "glent_fontbuild: cannot write " << options["--output"] << "\n";
        return 1;
    }
    return 0;
}
