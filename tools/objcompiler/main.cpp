// glent_objcompiler <source.xml> -o <output>: compiles an XML object description into compiled
// object data. Errors go to stderr as "<source>:<line>:<column>: error: <message>"; the exit code
// is then 1 and the output is left untouched.

#include "ObjCompiler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: glent_objcompiler <source.xml> -o <output>\n";
    return 2;
}

// Writes beside the output and renames, so an interrupted build never leaves a partial file.
bool writeAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string source;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (source.empty() && !argument.starts_with("-")) {
            source = argument;
        } else {
            return usage();
        }
    }
    if (source.empty() || output.empty()) {
        return usage();
    }

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": error: cannot open: " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::cerr << source << ": error: cannot read\n";
        return 1;
    }

    const objcompiler::CompileResult result = objcompiler::compileObjectData(xml, source);
    if (!result.ok()) {
        std::cerr << result.error << "\n";
        return 1;
    }
    if (!writeAtomically(output, result.data)) {
        std::cerr << output << ": error: cannot write: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
