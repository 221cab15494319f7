#pragma once
// Generates the C++ source of an embedded resource table: one 16-byte aligned blob per resource
// (a little-endian 32-bit byte count, then the bytes) and a table of kep::CResourceTableEntry
// {blob, name} that ends with {nullptr, ""}. README.md in this folder describes the manifest.

#include <string>
#include <string_view>
#include <vector>

namespace embed {

struct Resource {
    std::string name;  // the name the module looks the resource up by
    std::string bytes; // the resource's content
};

struct GeneratedTable {
    std::string header; // declares the table
    std::string source; // defines the blobs and the table
};

// Reads a manifest (pairs of lines: resource name, then the path of its file) and the files it
// names. False with a message in error when the manifest is malformed, a name is empty or given
// twice, or a file cannot be read or is too large.
bool readResources(std::string_view manifest, std::vector<Resource>& resources, std::string& error);

// The table's header and source. symbol must be a C++ identifier; the source includes the
// header as headerInclude. False with a message in error otherwise.
bool generateTable(const std::vector<Resource>& resources, const std::string& symbol, const std::string& headerInclude,
                   GeneratedTable& out, std::string& error);

} // namespace embed
