/*
 * Inflates a zlib stream pulled chunk by chunk from another input stream through one fixed buffer.
 * After open, each read gives zlib an output window and repeats inflateSome until it is full, and
 * inflateSome calls fill when the input has run out. A caller that needs proof of a whole stream
 * calls readEnd after its last read and before close. These steps share m_zstream, whose input
 * pointer looks into m_inputBuffer between calls, and m_source, which is non-null exactly while
 * the stream is in use.
 */
#include "Core/CInputZipStream.h"

namespace kep {

namespace {

constexpr const char* kCInputZipStreamSourcePath = "Core/CInputZipStream";

} // namespace

CInputZipStream::CInputZipStream()
{
    m_inputBuffer.alloc(kBufferBytes);
}

CInputZipStream::~CInputZipStream()
{
    // A destructor cannot return the error, so it is logged, and the CErrorPtr releases it.
    if (CErrorPtr err{close()}) {
        logErrors(err.get());
    }
}

CError* CInputZipStream::open(CInputStream& source)
{
    // Ends an earlier use first, as inflateInit would overwrite its zlib state without freeing it.
    if (CError* err = close()) {
        return makeError(err, kCInputZipStreamSourcePath, __LINE__);
    }
    m_source = &source;
    m_ended = false;
    installAllocator();
    // zlib wants next_in, avail_in and the allocator fields set before inflateInit, hence this
    // order. An empty source is no error yet; the first pass that needs input reports it.
    if (CError* err = fill()) {
        // Resetting the source marks the stream closed, so that close does not call inflateEnd on
        // a state that was never set up.
        m_source = nullptr;
        return makeError(err, kCInputZipStreamSourcePath, __LINE__);
    }
    const int result = inflateInit(&m_zstream);
    if (result != Z_OK) {
        m_source = nullptr;
        return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).",
                         CString::initInt(result), zlibMessage());
    }
    return nullptr;
}

CError* CInputZipStream::fill()
{
    // In and out: the room offered, then the number of bytes delivered, where 0 means the source
    // has ended.
    std::int32_t count = kBufferBytes;
    if (CError* err = m_source->readAvailable(m_inputBuffer.data(), count)) {
        return makeError(err, kCInputZipStreamSourcePath, __LINE__);
    }
    // zlib would read outside the buffer on a count the source made up.
    if (count < 0 || count > kBufferBytes) {
        return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputZipStream_fill_BadCount Input stream delivered an invalid byte count %1.",
                         CString::initInt(count));
    }
    // Starts again at the front of the buffer, so after open this may run only when avail_in is 0;
    // unread input would be lost.
    m_zstream.next_in = m_inputBuffer.data();
    m_zstream.avail_in = static_cast<uInt>(count);
    return nullptr;
}

CError* CInputZipStream::inflateSome(bool& moved)
{
    moved = false;
    if (m_zstream.avail_in == 0) {
        if (CError* err = fill()) {
            return makeError(err, kCInputZipStreamSourcePath, __LINE__);
        }
        if (m_zstream.avail_in == 0) {
            return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                             "@kepstr_CInputZipStream_read_EOF Premature end of file.");
        }
    }
    const uInt inBefore = m_zstream.avail_in;
    const uInt outBefore = m_zstream.avail_out;
    const int result = inflate(&m_zstream, Z_SYNC_FLUSH);
    // Z_BUF_ERROR and Z_NEED_DICT count as failures too, not as requests to try again.
    if (result != Z_OK && result != Z_STREAM_END) {
        return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).", CString::initInt(result),
                         zlibMessage());
    }
    m_ended = result == Z_STREAM_END;
    // Taking input without giving output is progress as well, for instance while zlib reads a
    // block header.
    moved = m_zstream.avail_in != inBefore || m_zstream.avail_out != outBefore;
    return nullptr;
}

CError* CInputZipStream::read(void* dst, std::int32_t count)
{
    if (m_source == nullptr) {
        return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputZipStream_read_NoStream Input stream not specified.");
    }
    if (count < 1) {
        return nullptr;
    }
    m_zstream.next_out = static_cast<Bytef*>(dst);
    m_zstream.avail_out = static_cast<uInt>(count);
    // zlib lowers avail_out as it writes and advances next_out, so the next pass continues where
    // the last one stopped, even across a refill. When the end arrives together with the last
    // wanted byte, the read succeeds and m_ended is already set for readEnd.
    while (m_zstream.avail_out > 0) {
        bool moved = false;
        if (CError* err = inflateSome(moved)) {
            return err;
        }
        // Inflating again after the end, or after a pass that moved nothing, would never finish.
        if (m_ended && m_zstream.avail_out > 0) {
            return makeError(
                nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                "@kepstr_CInputZipStream_read_StreamEnd Compressed data ended before the expected length.");
        }
        if (!moved) {
            return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                             "@kepstr_CInputZipStream_read_NoProgress zlib inflate made no progress.");
        }
    }
    return nullptr;
}

CError* CInputZipStream::readEnd()
{
    if (m_source == nullptr) {
        return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputZipStream_readEnd_NoStream Input stream not specified.");
    }
    // Room for one byte: any byte inflated here lies beyond the expected length.
    std::uint8_t beyond = 0;
    // Runs no pass when the last read already met the end. Otherwise it carries on through the
    // trailer, which may be split between two chunks.
    while (!m_ended) {
        m_zstream.next_out = &beyond;
        m_zstream.avail_out = 1;
        bool moved = false;
        if (CError* err = inflateSome(moved)) {
            return err;
        }
        // Tested before the end flag, so one surplus byte is refused even if the same pass also
        // reaches the end.
        if (m_zstream.avail_out == 0) {
            return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                             "@kepstr_CInputZipStream_readEnd_TooLong Compressed data is longer than the expected "
                             "length.");
        }
        if (!m_ended && !moved) {
            return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                             "@kepstr_CInputZipStream_read_NoProgress zlib inflate made no progress.");
        }
    }
    return nullptr;
}

CError* CInputZipStream::close()
{
    if (m_source == nullptr) {
        return nullptr;
    }
    // Cleared before inflateEnd, so the stream counts as closed even if that fails, and the close
    // in the destructor does not end the same state twice.
    m_source = nullptr;
    const int result = inflateEnd(&m_zstream);
    if (result != Z_OK) {
        return makeError(nullptr, kCInputZipStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).",
                         CString::initInt(result), zlibMessage());
    }
    return nullptr;
}

} // namespace kep
