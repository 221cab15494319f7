#include "Core/CFileWriter.h"

#include "Core/CSystem.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kSourcePath = "Core/CFileWriter";

// Numbers the temporary files of this process, so two writes never share one.
std::atomic<std::uint32_t> tempFileCounter{0};

// Gives the file at to the permission bits of the regular file at from; true when from is no such
// file.
bool keepMode(const CString& from, const CString& to)
{
    CBuffer<char> a;
    CSystem::toSystemPath(a, from);
    struct stat old {};
    if (::stat(a.data(), &old) != 0 || !S_ISREG(old.st_mode)) {
        return true;
    }
    CBuffer<char> b;
    CSystem::toSystemPath(b, to);
    return ::chmod(b.data(), old.st_mode & 0777) == 0;
}

} // namespace

CError* CFileWriter::open(const CString& name, bool append)
{
    if (CError* err = beginOpen(name, true)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (m_name.equals("*")) {
        attachStandard(STDOUT_FILENO, "stdout");
        return nullptr;
    }
    if (m_name.equals("*e")) {
        attachStandard(STDERR_FILENO, "stderr");
        return nullptr;
    }
    const int descriptor = openStoredName(O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    if (descriptor < 0) {
        const int error = errno;
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", m_name,
                         append ? "appending" : "rewriting", CString::initInt(error));
    }
    m_descriptor = descriptor;
    return nullptr;
}

CError* CFileWriter::write(const void* src, std::int32_t count)
{
    if (count < 1) {
        return nullptr;
    }
    const auto* in = static_cast<const char*>(src);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_descriptor, in + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).", m_name,
                             CString::initInt(error));
        }
        if (n == 0) {
            return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, written %3 bytes).",
                             m_name, CString::initInt(count), CString::initInt64(done));
        }
        done += n;
    }
    return nullptr;
}

CError* CFileWriter::flush()
{
    int result;
    do {
        result = ::fsync(m_descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).", m_name,
                         CString::initInt(error));
    }
    return nullptr;
}

CError* CFileWriter::replaceWithCompressedData(const CString& path, const CBuffer<std::uint8_t>& data,
                                               std::uint32_t id)
{
    // Beside the target, so that the rename stays within one file system.
    const int slash = path.findLast(CString("/"));
    CString temp = CString::initSubstring(path, 0, slash + 1);
    temp.appendText(".");
    temp.append(CString::initSubstring(path, slash + 1, path.length() - slash - 1));
    temp.appendText(".");
    temp.append(CString::initInt64(static_cast<std::int64_t>(::getpid())));
    temp.appendText("-");
    temp.append(CString::initInt64(tempFileCounter.fetch_add(1, std::memory_order_relaxed)));
    temp.appendText(".tmp");

    CError* err = nullptr;
    {
        CFileWriter writer;
        err = writer.open(temp);
        if (err == nullptr) {
            err = writer.writeCompressedData(data, id);
        }
        if (err == nullptr) {
            err = writer.flush();
        }
        if (CError* closeErr = writer.close(); err == nullptr) {
            err = closeErr;
        } else {
            freeError(closeErr);
        }
    }
    // The replaced file keeps the permissions its owner gave it (a new one gets the usual mode).
    if (err == nullptr && !keepMode(path, temp)) {
        const int error = errno;
        err = makeError(nullptr, kSourcePath, __LINE__, emptyString,
                        "@kepstr_CFileWriter_replace_Mode Cannot give \"%1\" the permissions of \"%2\" (error %3).",
                        temp, path, CString::initInt(error));
    }
    if (err == nullptr && !CSystem::renameFile(temp, path)) {
        const int error = errno;
        err = makeError(nullptr, kSourcePath, __LINE__, emptyString,
                        "@kepstr_CFileWriter_replace_Rename Cannot replace \"%1\" (error %2).", path,
                        CString::initInt(error));
    }
    if (err != nullptr) {
        CSystem::deleteFile(temp);
        return makeError(err, kSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
