/*
 * Streams and copies a record with a variable number of doubles followed by five fixed fields. The
 * count goes ahead of the array so that read can check it and size the array before filling it.
 * write and read must keep the same field order, since the stream carries no field names.
 */
#include "Audio/CAudioVizDataSpectrum.h"

namespace kep {

namespace {
constexpr const char* kCAudioVizDataSpectrumSourcePath = "Audio/CAudioVizDataSpectrum";
} // namespace

CError* CAudioVizDataSpectrum::write(COutputStream& stream) const
{
    const std::int32_t n = values.count();
    CError* err = writeCommon(stream);
    if (err == nullptr) {
        err = stream.writeValue(n);
    }
    if (err == nullptr) {
        // The array goes out as one raw block of 8-byte doubles; three values make a payload of 56
        // + 24 = 80 bytes.
        err = stream.write(values.data(), n * 8);
    }
    if (err == nullptr) {
        err = stream.writeValue(a);
    }
    if (err == nullptr) {
        err = stream.writeValue(b);
    }
    if (err == nullptr) {
        err = stream.writeValue(c);
    }
    if (err == nullptr) {
        err = stream.writeValue(d);
    }
    if (err == nullptr) {
        err = stream.writeValue(e);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataSpectrumSourcePath, __LINE__) : nullptr;
}

CError* CAudioVizDataSpectrum::read(CInputStream& stream)
{
    std::int32_t n = 0;
    CError* err = readCommon(stream);
    if (err == nullptr) {
        // Must succeed before the array is resized, as n comes from the stream; its upper limit
        // also keeps n * 8 within an int32.
        err = readCount(stream, 8, n);
    }
    if (err == nullptr) {
        values.clear();
        values.setCount(n);
        err = stream.read(values.data(), n * 8);
    }
    if (err == nullptr) {
        err = stream.readValue(a);
    }
    if (err == nullptr) {
        err = stream.readValue(b);
    }
    if (err == nullptr) {
        err = stream.readValue(c);
    }
    if (err == nullptr) {
        err = stream.readValue(d);
    }
    if (err == nullptr) {
        err = stream.readValue(e);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataSpectrumSourcePath, __LINE__) : nullptr;
}

// Each field is copied by hand, so a field added to the class must be added here, in write and in
// read.
CAudioVizDataSpectrum* CAudioVizDataSpectrum::cloneSpectrum() const
{
    auto* copy = new CAudioVizDataSpectrum();
    copy->copyCommon(*this);
    copy->values = values;
    copy->a = a;
    copy->b = b;
    copy->c = c;
    copy->d = d;
    copy->e = e;
    return copy;
}

} // namespace kep
