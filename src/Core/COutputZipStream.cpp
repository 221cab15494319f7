/*
 * Runs zlib's deflate over the written bytes and sends the result on through one fixed output
 * buffer. A non-null m_target means that zlib's state exists, so open sets it only after
 * deflateInit succeeds, and close clears it and ends deflating once. Between calls avail_out is
 * above 0, because a full buffer is passed on right after the deflate call that filled it. Only
 * close completes the zlib stream; until then part of the data may still sit inside zlib or in the
 * buffer.
 */
#include "Core/COutputZipStream.h"

namespace kep {

namespace {

constexpr const char* kCOutputZipStreamSourcePath = "Core/COutputZipStream";

} // namespace

COutputZipStream::COutputZipStream()
{
    m_outputBuffer.alloc(kBufferBytes);
}

COutputZipStream::~COutputZipStream()
{
    if (CErrorPtr err{close()}) {
        logErrors(err.get());
    }
}

CError* COutputZipStream::open(COutputStream& target, int level)
{
    if (CError* err = close()) {
        return makeError(err, kCOutputZipStreamSourcePath, __LINE__);
    }
    // zlib reads its allocator fields in deflateInit, so this comes first.
    installAllocator();
    const int result = deflateInit(&m_zstream, level);
    if (result != Z_OK) {
        return makeError(nullptr, kCOutputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).",
                         CString::initInt(result), zlibMessage());
    }
    m_target = &target;
    m_failed = false;
    m_zstream.next_out = m_outputBuffer.data();
    m_zstream.avail_out = static_cast<uInt>(kBufferBytes);
    return nullptr;
}

CError* COutputZipStream::passOn(COutputStream& target, std::int32_t bytes)
{
    // Reset before the write, so the buffer counts as free even when the target fails; the bytes
    // stay in place until the next deflate.
    m_zstream.next_out = m_outputBuffer.data();
    m_zstream.avail_out = static_cast<uInt>(kBufferBytes);
    if (CError* err = target.write(m_outputBuffer.data(), bytes)) {
        return makeError(err, kCOutputZipStreamSourcePath, __LINE__);
    }
    return nullptr;
}

CError* COutputZipStream::write(const void* src, std::int32_t count)
{
    if (m_target == nullptr) {
        return makeError(nullptr, kCOutputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_COutputZipStream_write_NoStream Output stream not specified.");
    }
    if (count < 1) {
        return nullptr;
    }
    // zlib only reads the input; its record declares it writable.
    m_zstream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    m_zstream.avail_in = static_cast<uInt>(count);
    // zlib may take all input without producing output, or fill the buffer several times for one
    // input. The loop ends when the input is used up, not when its output is out.
    while (m_zstream.avail_in > 0) {
        const int result = deflate(&m_zstream, Z_NO_FLUSH);
        if (result != Z_OK) {
            m_failed = true;
            return makeError(nullptr, kCOutputZipStreamSourcePath, __LINE__, emptyString,
                             "@kepstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).",
                             CString::initInt(result), zlibMessage());
        }
        if (m_zstream.avail_out == 0) {
            if (CError* err = passOn(*m_target, kBufferBytes)) {
                m_failed = true;
                return makeError(err, kCOutputZipStreamSourcePath, __LINE__);
            }
        }
    }
    return nullptr;
}

CError* COutputZipStream::close()
{
    if (m_target == nullptr) {
        return nullptr;
    }
    COutputStream& target = *m_target;
    // Cleared first, so a second close, such as the destructor's, does nothing even if this one
    // fails.
    m_target = nullptr;
    const bool failed = m_failed;
    m_failed = false;
    // A stream whose output already failed is only ended: its rest would land after a gap.
    CError* err = nullptr;
    while (!failed && err == nullptr) {
        const int result = deflate(&m_zstream, Z_FINISH);
        if (result == Z_STREAM_END) {
            // avail_out counts the free part: 32700 left means 68 bytes to write.
            err = passOn(target, kBufferBytes - static_cast<std::int32_t>(m_zstream.avail_out));
            break;
        }
        if (result != Z_OK) {
            err = makeError(nullptr, kCOutputZipStreamSourcePath, __LINE__, emptyString,
                            "@kepstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).",
                            CString::initInt(result), zlibMessage());
        } else if (m_zstream.avail_out == 0) {
            err = passOn(target, kBufferBytes);
        }
    }
    // Always ended, so zlib's state goes back to the pools on every path.
    const int endResult = deflateEnd(&m_zstream);
    if (err != nullptr) {
        return err;
    }
    // zlib reports an error when a stream is ended before it is finished; after a failed write
    // that is expected, so the result is ignored.
    if (!failed && endResult != Z_OK) {
        return makeError(nullptr, kCOutputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).",
                         CString::initInt(endResult), zlibMessage());
    }
    return nullptr;
}

} // namespace kep
