/*
 * Holds what the record classes share: the stream form of the common fields, the check on array
 * counts, and static functions that handle a record whose class is known only at run time.
 * writeEnvelope collects a payload in a scratch buffer to learn its size, then emits kind, size
 * and payload; createFromStream reads kind and size, picks the class and lets its virtual read
 * take the payload. Subclasses call writeCommon or readCommon before handling their own fields.
 * Errors travel up as pointers, null meaning success.
 */
#include "Audio/CAudioVizData.h"

#include "Audio/CAudioVizDataInfo.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CAudioVizDataVScope.h"
#include "Core/CWriteSeqBuffer.h"

namespace kep {

namespace {
constexpr const char* kCAudioVizDataSourcePath = "Audio/CAudioVizData";
} // namespace

CError* CAudioVizData::write(COutputStream& stream) const
{
    if (CError* err = writeCommon(stream)) {
        return makeError(err, kCAudioVizDataSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioVizData::read(CInputStream& stream)
{
    if (CError* err = readCommon(stream)) {
        return makeError(err, kCAudioVizDataSourcePath, __LINE__);
    }
    return nullptr;
}

// Each write runs only while err is null, so the first error is the one returned. The order is the
// stream format, with time at payload byte 12 and slot at byte 20; readCommon must change together
// with it.
CError* CAudioVizData::writeCommon(COutputStream& stream) const
{
    CError* err = stream.writeValue(channel);
    if (err == nullptr) {
        err = stream.writeValue(group);
    }
    if (err == nullptr) {
        err = stream.writeValue(element);
    }
    if (err == nullptr) {
        err = stream.writeValue(time);
    }
    if (err == nullptr) {
        err = stream.writeValue(slot);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataSourcePath, __LINE__) : nullptr;
}

CError* CAudioVizData::readCommon(CInputStream& stream)
{
    CError* err = stream.readValue(channel);
    if (err == nullptr) {
        err = stream.readValue(group);
    }
    if (err == nullptr) {
        err = stream.readValue(element);
    }
    if (err == nullptr) {
        err = stream.readValue(time);
    }
    if (err == nullptr) {
        err = stream.readValue(slot);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataSourcePath, __LINE__) : nullptr;
}

// Info, spectrum and scope records inherit this, so even identical ones count as different; the
// meter class overrides it.
bool CAudioVizData::sameValues(const CAudioVizData&) const
{
    return false;
}

// Leaves refCount and next alone too, so a clone keeps its own single reference and no link into
// the source's queue.
void CAudioVizData::copyCommon(const CAudioVizData& source) noexcept
{
    channel = source.channel;
    group = source.group;
    element = source.element;
    time = source.time;
    slot = source.slot;
}

CError* CAudioVizData::readCount(CInputStream& stream, std::int32_t itemBytes, std::int32_t& count)
{
    std::int32_t n = 0;
    if (CError* err = stream.readValue(n)) {
        return makeError(err, kCAudioVizDataSourcePath, __LINE__);
    }
    // The product is formed in 64 bits: 2^30 items of 8 bytes make 2^33, which an int32 cannot
    // hold.
    if (CError* err = stream.checkCount(std::int64_t{n} * itemBytes)) {
        return makeError(err, kCAudioVizDataSourcePath, __LINE__);
    }
    // Also keeps the callers' 32-bit byte counts in range: 2^22 items of 8 bytes are 33554432
    // bytes.
    if (n > kMaxStreamItems) {
        return makeError(nullptr, kCAudioVizDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioVizData_read_CountTooLarge Item count %1 too large in visualisation data.",
                         CString::initInt(n));
    }
    // Set only once every check has passed, so a failure leaves the caller's count unchanged.
    count = n;
    return nullptr;
}

CError* CAudioVizData::createFromStream(CInputStream& stream, CAudioVizData*& out)
{
    std::int32_t kind = 0;
    std::int32_t size = 0;
    if (CError* err = stream.readValue(kind)) {
        return makeError(err, kCAudioVizDataSourcePath, __LINE__);
    }
    if (CError* err = stream.readValue(size)) {
        return makeError(err, kCAudioVizDataSourcePath, __LINE__);
    }
    CAudioVizData* record = nullptr;
    switch (kind) {
    case kKindMeter:
        record = new CAudioVizDataMeter();
        break;
    case kKindInfo:
        record = new CAudioVizDataInfo();
        break;
    case kKindSpectrum:
        record = new CAudioVizDataSpectrum();
        break;
    case kKindVScope:
        record = new CAudioVizDataVScope();
        break;
    default:
        break;
    }
    if (record != nullptr) {
        // The record reads exactly its own layout; the size field is not needed for it.
        if (CError* err = record->read(stream)) {
            // Nothing else refers to the partly read record yet, so it is freed here.
            delete record;
            return makeError(err, kCAudioVizDataSourcePath, __LINE__);
        }
    } else {
        // An unknown kind: its payload is passed over, never read into memory.
        if (CError* err = stream.checkCount(size)) {
            return makeError(err, kCAudioVizDataSourcePath, __LINE__);
        }
        if (CError* err = stream.skip(size)) {
            return makeError(err, kCAudioVizDataSourcePath, __LINE__);
        }
    }
    // On entry out must be null or a heap record owned by the caller alone, because this delete
    // does not look at refCount.
    delete out;
    out = record;
    return nullptr;
}

CError* CAudioVizData::writeEnvelope(COutputStream& stream, const CAudioVizData& record, CWriteSeqBuffer& scratch)
{
    // Leftover bytes would be counted into the size. A meter record, for example, yields 40 bytes
    // here, so the stream receives kind 0, size 40 and the payload, 48 bytes in all.
    scratch.clear();
    CError* err = record.write(scratch);
    const std::int32_t size = scratch.getSize();
    if (err == nullptr) {
        err = stream.writeValue(record.kind);
    }
    if (err == nullptr) {
        err = stream.writeValue(size);
    }
    if (err == nullptr) {
        err = scratch.writeTo(stream);
    }
    scratch.clear();
    return err != nullptr ? makeError(err, kCAudioVizDataSourcePath, __LINE__) : nullptr;
}

CAudioVizData* CAudioVizData::clone(const CAudioVizData& source)
{
    // The kind and the real class must agree; if the cast fails, the record is copied as a plain
    // one.
    switch (source.kind) {
    case kKindMeter:
        if (const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&source)) {
            return meter->cloneMeter();
        }
        break;
    case kKindInfo:
        if (const auto* info = dynamic_cast<const CAudioVizDataInfo*>(&source)) {
            return info->cloneInfo();
        }
        break;
    case kKindSpectrum:
        if (const auto* spectrum = dynamic_cast<const CAudioVizDataSpectrum*>(&source)) {
            return spectrum->cloneSpectrum();
        }
        break;
    case kKindVScope:
        if (const auto* scope = dynamic_cast<const CAudioVizDataVScope*>(&source)) {
            return scope->cloneScope();
        }
        break;
    default:
        break;
    }
    auto* copy = new CAudioVizData();
    copy->copyCommon(source);
    return copy;
}

} // namespace kep
