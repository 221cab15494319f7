// Outside bytes through the stream encodings: a memory reader, and the same bytes behind a stream
// that cannot tell its size (as zlib input or a host stream), are read as a sequence of strings,
// byte buffers, skipped buffers, fixed texts and numbers chosen by the input itself. No forged
// count may allocate beyond what the bounded steps allow, a string read must survive a round trip
// through writeString, and every failure must come back as an error list.

#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kep;

// The bytes of a memory reader without its position or size.
class CUnsizedReader : public CInputStream {
public:
    CUnsizedReader(const std::uint8_t* data, std::int32_t size) : m_reader(data, size) {}
    CError* read(void* dst, std::int32_t count) override { return m_reader.read(dst, count); }

private:
    CMemoryReader m_reader;
};

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void readAll(CInputStream& stream, std::int32_t size)
{
    for (int op = 0; op < 4096; ++op) {
        std::uint8_t selector = 0;
        if (CErrorPtr err{stream.readValue(selector)}) {
            return;
        }
        CErrorPtr err;
        switch (selector % 6) {
        case 0: {
            CString text;
            err.reset(stream.readString(text));
            if (!err) {
                CWriteSeqBuffer encoded;
                check(encoded.writeString(text) == nullptr);
                CBuffer<std::uint8_t> bytes;
                encoded.moveTo(bytes);
                CMemoryReader again(bytes.data(), bytes.size());
                CString back;
                check(again.readString(back) == nullptr);
                check(back == text && again.bytesLeft() == 0);
            } else {
                check(text.isEmpty());
            }
            break;
        }
        case 1: {
            CBuffer<std::uint8_t> buffer;
            err.reset(stream.readBuffer(buffer));
            // Bounded steps: never more than the first step beyond twice the input.
            check(buffer.size() <= 65536 || buffer.size() <= 2 * size);
            break;
        }
        case 2:
            err.reset(stream.skipBuffer());
            break;
        case 3: {
            std::uint8_t count = 0;
            err.reset(stream.readValue(count));
            CString text;
            if (!err) {
                err.reset(stream.readFixedText(count, text));
                check(text.length() <= count);
            }
            break;
        }
        case 4: {
            double value = 0;
            err.reset(stream.readValue(value));
            break;
        }
        default: {
            std::int16_t count = 0;
            err.reset(stream.readValue(count));
            if (!err) {
                err.reset(stream.skip(count));
            }
            break;
        }
        }
        if (err) {
            check(!err->lines.isEmpty());
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    const auto n = static_cast<std::int32_t>(size);
    CMemoryReaderStatic positioned(data, n);
    readAll(positioned, n);
    CUnsizedReader unsized(data, n);
    readAll(unsized, n);
    return 0;
}
