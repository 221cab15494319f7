/*
 * Turns text into a stream-string payload, and a payload into a compressed block, by running the
 * kep stream writer on a buffer in memory. Each function checks its input first and then passes
 * the writer's result to finish, which copies the bytes out or turns the error into text. On
 * failure the output string keeps its old content.
 */
#include "DataBlockWriter.h"

#include "Core/CInputStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

#include <cstdint>
#include <cstring>

namespace datablock {

namespace {

// The written bytes as a string; frees the error list of a failed write into error.
bool finish(kep::CError* err, kep::CWriteSeqBuffer& buffer, std::string& out, std::string& error)
{
    if (err != nullptr) {
        // The text is taken before the error list is freed.
        error = kep::CString::initNarrowCopy(kep::errorToText(err)).data8();
        kep::freeError(err);
        return false;
    }
    out.resize(static_cast<std::size_t>(buffer.getSize()));
    buffer.copyTo(out.data());
    return true;
}

} // namespace

bool makeStringPayload(const std::string& utf8, std::string& payload, std::string& error)
{
    // Checked first, as the length is cast to int below.
    if (utf8.size() > static_cast<std::size_t>(kep::kMaxStreamStringBytes)) {
        error = "text longer than " + std::to_string(kep::kMaxStreamStringBytes) + " bytes";
        return false;
    }
    kep::CString text;
    kep::decodeUtf8(text, utf8.data(), static_cast<int>(utf8.size()));
    kep::CBuffer<char> check;
    kep::encodeUtf8(check, text);
    // Text that does not survive decoding and encoding unchanged is refused. The - 1 leaves out
    // the terminating zero that the encoded buffer counts.
    if (static_cast<std::size_t>(check.size() - 1) != utf8.size() || std::memcmp(check.data(), utf8.data(), utf8.size()) != 0) {
        error = "text is not valid UTF-8 or holds a zero character";
        return false;
    }
    kep::CWriteSeqBuffer buffer;
    return finish(buffer.writeString(text), buffer, payload, error);
}

bool makeBlock(const std::string& id, const std::string& payload, std::string& block, std::string& error)
{
    if (id.size() != 4) {
        error = "block id '" + id + "' is not four characters";
        return false;
    }
    if (payload.size() >= static_cast<std::size_t>(INT32_MAX)) {
        error = "payload of 2 GB or more";
        return false;
    }
    // The first character goes into the lowest byte: "dstr" becomes 0x72747364. The cast to
    // unsigned char stops bytes of 128 and above from spreading their sign into the others.
    std::uint32_t typeId = 0;
    for (int i = 0; i < 4; ++i) {
        typeId |= static_cast<std::uint32_t>(static_cast<unsigned char>(id[static_cast<std::size_t>(i)])) << (8 * i);
    }
    kep::CBuffer<std::uint8_t> data;
    data.alloc(static_cast<std::int32_t>(payload.size()));
    if (!payload.empty()) {
        std::memcpy(data.data(), payload.data(), payload.size());
    }
    kep::CWriteSeqBuffer buffer;
    return finish(buffer.writeCompressedData(data, typeId), buffer, block, error);
}

} // namespace datablock
