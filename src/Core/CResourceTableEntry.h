#pragma once
// One entry of an embedded resource table: a static array in the module's read-only data, made at
// build time. blob points at a little-endian 32-bit byte count followed by that many bytes; name is
// the resource's 0-terminated 8-bit name. The table ends with an entry whose blob is null (its name
// is the empty text).

namespace kep {

struct CResourceTableEntry {
    const unsigned char* blob;
    const char* name;
};

} // namespace kep
