// glent_objcompiler <source.xml> -o <output>: compiles an XML object description into compiled
// object data. Errors go to stderr as "<source>:<line>:<column>: error: <message>"; the exit code
// is then 1 and the output is left untouched.

#include "ObjCompiler.h"
#include "../common/ToolFiles.h"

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
    if (!toolfiles::writeAtomically(output, reinterpret_cast<const char*>(result.data.data()), result.data.size())) {
        std::cerr << output << ": error: cannot write: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
