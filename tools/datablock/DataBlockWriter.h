#pragma once
// Builds compressed data blocks at build time through the framework's own block writer (README.md).

#include <string>

namespace datablock {

// The payload of a "dstr" item: the stream string of the UTF-8 text (its byte count as 32-bit
// little-endian, then the bytes). False with a message when the text is not valid UTF-8 (or holds
// a zero character) or is longer than a stream string may be.
bool makeStringPayload(const std::string& utf8, std::string& payload, std::string& error);

// One zlib compressed data block of payload with the four-letter id. False with a message when id
// is not four characters or the payload is 2 GB or more.
bool makeBlock(const std::string& id, const std::string& payload, std::string& block, std::string& error);

} // namespace datablock
