// glent_isbuild --description <file> --font-dir <folder> --output <file>
// Writes one image-set file from its description (README.md); pictures are read from the
// description's folder. Errors go to stderr as "<description>:<line>: <reason>"; the exit code is
// then 1 and the output is left untouched.

#include "../common/ToolFiles.h"
#include "ImageSetBuilder.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: glent_isbuild --description <file> --font-dir <folder> --output <file>\n";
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
    const std::size_t slash = path.find_last_of('/');
    isbuild::BuildPaths paths;
    paths.pictureDir = slash == std::string::npos ? "." : path.substr(0, slash);
    paths.fontDir = options["--font-dir"];
    kep::CImageSet set;
    std::string error;
    if (!isbuild::buildImageSet(text, paths, set, error)) {
        // "line N: reason" becomes "<file>:N: reason".
        const std::size_t colon = error.find(':');
        std::cerr << path << ":" << error.substr(5, colon - 5) << error.substr(colon) << "\n";
        return 1;
    }
    std::string bytes;
    if (!isbuild::writeImageSet(set, bytes, error)) {
        std::cerr << path << ": " << error << "\n";
        return 1;
    }
    if (!toolfiles::updateFile(options["--output"], bytes)) {
        std::cerr << "glent_isbuild: cannot write " << options["--output"] << "\n";
        return 1;
    }
    return 0;
}
