// Format-2 DRUF decoder on arbitrary streams: never outside its buffers, never a code it does not
// document, and the reported output count agrees with the result.

#include "DRUFFuzzSupport.h"

using glent::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    glent::fuzz::DecodeRun run;
    if (!glent::fuzz::runDecoder(data, size, kep::decodeDRUF2, run)) {
        return 0;
    }
    check(run.written >= 0 && run.written <= run.dstLen);
    if (run.result == run.dstLen || run.result == kep::kDRUFOutputOverflow) {
        check(run.written == run.dstLen);
    }
    if (run.result == kep::kDRUFLengthMismatch) {
        check(run.written != run.dstLen);
    }
    return 0;
}
