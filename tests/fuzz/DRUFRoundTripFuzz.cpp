// DRUF encoder on arbitrary input: the stream fits its bound and decodes back to the input, and
// decoding into one byte less or more fails as it should.

#include "DRUFFuzzSupport.h"

using glent::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kep;
    if (size > (1u << 24)) {
        return 0;
    }
    const int n = static_cast<int>(size);
    const int bound = boundDRUF(n);
    const auto stream = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(bound));
    const int packed = encodeDRUF(data, n, stream.get(), bound);
    if (n == 0) {
        check(packed == 0);
        return 0;
    }
    check(packed >= 8 && packed <= bound && stream[0] == 0x25);

    // Exactly sized copies, so a sanitizer sees any access outside them.
    const auto src = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(packed));
    std::memcpy(src.get(), stream.get(), static_cast<std::size_t>(packed));
    const auto out = std::make_unique<std::uint8_t[]>(size + 1);
    check(decodeDRUF(src.get(), packed, out.get(), n) == n);
    check(std::memcmp(out.get(), data, size) == 0);

    int written = -1;
    check(decodeDRUF2(src.get(), out.get(), packed, n + 1, &written) == kDRUFLengthMismatch && written == n);
    check(decodeDRUF2(src.get(), out.get(), packed, n - 1, &written) == kDRUFOutputOverflow && written == n - 1);
    return 0;
}
