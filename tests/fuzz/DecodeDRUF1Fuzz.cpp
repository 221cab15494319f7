// Format-1 DRUF decoder on arbitrary streams: never outside its buffers, never a code it does not
// document.

#include "DRUFFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    glent::fuzz::DecodeRun run;
    glent::fuzz::runDecoder(
        data, size,
        [](const std::uint8_t* src, std::uint8_t* dst, int srcLen, int dstLen, int*) {
            return kep::decodeDRUF1(src, dst, srcLen, dstLen);
        },
        run);
    return 0;
}
