/*
 * Forwards a write to the host stream in one call, with no retry for a remainder the host did not
 * take.
 */
#include "Audio/VST/COutputStreamVST.h"

#include "Vst3/IBStream.h"

namespace kep {

namespace {

constexpr const char* kCOutputStreamVSTSourcePath = "Audio/VST/COutputStreamVST";

} // namespace

CError* COutputStreamVST::write(const void* src, std::int32_t count)
{
    // An empty or negative count succeeds without reaching the host or reading src.
    if (count <= 0) {
        return nullptr;
    }
    // Starts at 0, so a host that reports success without setting it still fails the count check.
    Steinberg::int32 written = 0;
    // The host interface takes a non-const buffer; it only reads it.
    const Steinberg::tresult result = m_stream.write(const_cast<void*>(src), count, &written);
    if (result != Steinberg::kResultOk || written != count) {
        // A count outside 0..count is reported as 0: 12 for a write of 10 reads "0 of 10".
        return makeError(nullptr, kCOutputStreamVSTSourcePath, __LINE__, emptyString,
                         "@kepstr_COutputStreamVST_write_ShortWrite Host stream took %1 of %2 bytes.",
                         CString::initInt(written < 0 || written > count ? 0 : written), CString::initInt(count));
    }
    return nullptr;
}

} // namespace kep
