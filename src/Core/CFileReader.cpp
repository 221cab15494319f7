/*
 * Reads a regular file or standard input in whole requests. Opening a file stores its descriptor
 * only once the checks have passed. Both kinds of read share one loop that gathers the bytes, and
 * they differ in what a shortfall means: an error for one, a smaller count for the other.
 */
#include "Core/CFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCFileReaderSourcePath = "Core/CFileReader";

} // namespace

CError* CFileReader::open(const CString& name, bool writable)
{
    if (CError* err = beginOpen(name, writable)) {
        return makeError(err, kCFileReaderSourcePath, __LINE__);
    }
    if (m_name.equals("*")) {
        attachStandard(STDIN_FILENO, "stdin");
        return nullptr;
    }
    // Without blocking: opening a named pipe waits for a writer, which may never come. What opens
    // is then read only when it is a regular file (a pipe, a device or a folder never is what the
    // system reads).
    const int descriptor = openStoredName((writable ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        return makeError(nullptr, kCFileReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", m_name,
                         CString::initInt(error));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return makeError(nullptr, kCFileReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileReader_open_NotRegular Unable to open file '%1' for reading: it is not a "
                         "regular file.",
                         m_name);
    }
    // O_NONBLOCK served the opening alone and is cleared again. A failure of either call is
    // ignored, as the flag makes no difference to reading a regular file.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    m_descriptor = descriptor;
    return nullptr;
}

CError* CFileReader::skip(std::int32_t count)
{
    if (count == 0) {
        return nullptr;
    }
    // lseek itself would take a negative count and move back, so that is refused before the call,
    // with EINVAL as the error number.
    if (count < 0 || ::lseek(m_descriptor, count, SEEK_CUR) < 0) {
        const int error = count < 0 ? EINVAL : errno;
        return makeError(nullptr, kCFileReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).",
                         m_name, CString::initInt(count), CString::initInt(error));
    }
    return nullptr;
}

std::int64_t CFileReader::readFully(void* dst, std::int32_t count)
{
    auto* out = static_cast<char*>(dst);
    std::int64_t done = 0;
    while (done < count) {
        // With count 100 and 60 bytes left in the file, the first read may bring 60 and the next
        // 0, which ends the loop with 60. An error after some bytes still gives -1.
        const ssize_t n = ::read(m_descriptor, out + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

CError* CFileReader::readError(std::int32_t count) const
{
    // Taken before anything else, since errno must still be that of the failed read; the callers
    // put no other call between the two.
    const int error = errno;
    return makeError(nullptr, kCFileReaderSourcePath, __LINE__, emptyString,
                     "@kepstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                     m_name, CString::initInt(count), CString::initInt(error));
}

CError* CFileReader::read(void* dst, std::int32_t count)
{
    if (count < 1) {
        return nullptr;
    }
    const std::int64_t done = readFully(dst, count);
    if (done < 0) {
        return readError(count);
    }
    if (done < count) {
        // The bytes that did come are already in dst, and the position is behind them.
        return makeError(nullptr, kCFileReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, read %3 bytes).",
                         m_name, CString::initInt(count), CString::initInt64(done));
    }
    return nullptr;
}

CError* CFileReader::readAvailable(void* dst, std::int32_t& count)
{
    if (count < 1) {
        return nullptr;
    }
    const std::int64_t done = readFully(dst, count);
    if (done < 0) {
        return readError(count);
    }
    // Fits 32 bits, since done never exceeds count. After an error count keeps the number
    // requested.
    count = static_cast<std::int32_t>(done);
    return nullptr;
}

} // namespace kep
