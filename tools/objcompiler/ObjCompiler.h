#pragma once
// Compiles an XML description of an object tree into compiled object data, the binary form the
// object loader reads. README.md in this folder describes the XML dialect.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace objcompiler {

// Limits of the binary form: string and child indices are 16-bit.
inline constexpr std::size_t maxStrings = 65536;
inline constexpr std::size_t maxAttributes = 65535;
inline constexpr std::size_t maxChildren = 65535;

struct CompileResult {
    std::vector<std::uint8_t> data; // the compiled object data; empty on failure
    std::string error;              // "<source>:<line>:<column>: error: <message>"; empty on success

    bool ok() const { return error.empty(); }
};

// Compiles a whole XML document. sourceName only names the source in error messages.
CompileResult compileObjectData(std::string_view xml, std::string_view sourceName);

} // namespace objcompiler
