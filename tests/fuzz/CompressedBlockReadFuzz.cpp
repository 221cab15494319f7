// Outside bytes read as one compressed data block of either kind: from static memory (DRUF decoded
// in place), from sized memory (copied), and from a stream without a size that hands out chunks
// as host streams do. Every failure must come back as an error list; a success must hold exactly
// the stated length, leave a DRUF reader right after the block, and survive writing the data as a
// block again. Forged lengths must not allocate beyond what the data can unpack to, which a run
// with -malloc_limit_mb shows.
//
// Input: one flag byte, then the block. Bit 0: DRUF (else zlib). Bits 1-2: the reader (0 static
// memory, 1 sized memory, else unsized). Bit 3: repair the header (write the expected id and the
// checksum of the length fields, so that the fuzzer reaches the payload). Bits 4-7: the unsized
// reader's chunk is 1 << (bits) bytes.

#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/CZipStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace kep;

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// A memory reader without its position or size, delivering at most chunk bytes per readAvailable.
class CChunkedReader : public CInputStream {
public:
    CChunkedReader(const std::uint8_t* data, std::int32_t size, std::int32_t chunk) : m_reader(data, size), m_chunk(chunk)
    {
    }
    CError* read(void* dst, std::int32_t count) override { return m_reader.read(dst, count); }
    CError* readAvailable(void* dst, std::int32_t& count) override
    {
        count = count < m_chunk ? count : m_chunk;
        return m_reader.readAvailable(dst, count);
    }

private:
    CMemoryReader m_reader;
    std::int32_t m_chunk;
};

constexpr std::uint32_t kZlibId = kBlockIdPreset;
constexpr std::uint32_t kDRUFId = kBlockIdImageSet;

CError* readBlock(CInputStream& stream, bool druf, CBuffer<std::uint8_t>& out)
{
    return druf ? stream.readCompressedDataDRUF(out, kDRUFId) : stream.readCompressedData(out, kZlibId);
}

void checkRoundTrip(bool druf, const CBuffer<std::uint8_t>& data)
{
    CWriteSeqBuffer written;
    check((druf ? written.writeCompressedDataDRUF(data, kDRUFId) : written.writeCompressedData(data, kZlibId)) ==
          nullptr);
    CBuffer<std::uint8_t> bytes;
    written.moveTo(bytes);
    CMemoryReader reader(bytes.data(), bytes.size());
    CBuffer<std::uint8_t> again;
    check(readBlock(reader, druf, again) == nullptr);
    check(again.size() == data.size() &&
          (data.size() == 0 || std::memcmp(again.data(), data.data(), static_cast<std::size_t>(data.size())) == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const bool druf = (flags & 1) != 0;
    const int readerKind = (flags >> 1) & 3;
    std::vector<std::uint8_t> block(data + 1, data + size);
    const std::size_t fieldBytes = druf ? 8 : 4;
    const std::size_t headerBytes = 8 + fieldBytes;
    if ((flags & 8) != 0 && block.size() >= headerBytes) {
        const std::uint32_t id = druf ? kDRUFId : kZlibId;
        std::memcpy(block.data(), &id, 4);
        const std::uint32_t checksum = CZipStream::checksum(block.data() + 4, static_cast<std::uint32_t>(fieldBytes));
        std::memcpy(block.data() + 4 + fieldBytes, &checksum, 4);
    }
    const auto n = static_cast<std::int32_t>(block.size());

    CMemoryReaderStatic inPlace(block.data(), n);
    CMemoryReader copied(block.data(), n);
    CChunkedReader chunked(block.data(), n, 1 << (flags >> 4));
    CMemoryReader* sized = readerKind == 0 ? &inPlace : readerKind == 1 ? &copied : nullptr;
    CInputStream& reader = sized != nullptr ? static_cast<CInputStream&>(*sized) : chunked;

    CBuffer<std::uint8_t> out;
    CErrorPtr err{readBlock(reader, druf, out)};
    if (err) {
        check(!err->lines.isEmpty());
        return 0;
    }
    check(block.size() >= headerBytes);
    std::uint32_t unpacked = 0;
    std::memcpy(&unpacked, block.data() + 4, 4);
    check(out.size() >= 0 && static_cast<std::uint32_t>(out.size()) == unpacked);
    if (druf && sized != nullptr) {
        std::uint32_t packed = 0;
        std::memcpy(&packed, block.data() + 8, 4);
        check(static_cast<std::uint32_t>(sized->position()) == headerBytes + packed);
    }
    if (out.size() <= (1 << 20)) {
        checkRoundTrip(druf, out);
    }
    return 0;
}
