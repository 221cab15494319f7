#include "Core/CFileWriter.h"

#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCFileWriterSourcePath = "Core/CFileWriter";

// Numbers the temporary files of this process, so two writes never share one.
std::atomic<std::uint32_t> tempFileCounter{0};

// The stand-in for ::write, when a test set one.
std::atomic<CFileWriter::SystemWrite> fileWriterSystemWrite{nullptr};

ssize_t systemWriteCall(int descriptor, const void* data, std::size_t count)
{
    const CFileWriter::SystemWrite call = fileWriterSystemWrite.load(std::memory_order_acquire);
    return call != nullptr ? call(descriptor, data, count) : ::write(descriptor, data, count);
}

// The most symbolic links followed to the file a replacement writes (the system's own limit).
constexpr int kMaxLinks = 40;

std::string systemPath(const CString& path)
{
    CBuffer<char> bytes;
    CSystem::toSystemPath(bytes, path);
    return std::string(bytes.data(), static_cast<std::size_t>(bytes.size() - 1));
}

CString fromSystemPath(const std::string& path)
{
    CString out;
    decodeUtf8(out, path.data(), static_cast<int>(path.size()));
    return out;
}

// Follows path through symbolic links to the file they lead to, which need not exist (a link to
// a missing file leads to that file's path, which a save then creates). 0, or the errno.
int followLinks(std::string& path)
{
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return 0;
        }
        if (links == kMaxLinks) {
            return ELOOP;
        }
        std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= link.size()) {
            return ENAMETOOLONG; // changed while it was read
        }
        link.resize(static_cast<std::size_t>(length));
        if (!link.empty() && link[0] == '/') {
            path = link;
        } else {
            const std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
}

// Closes file after the writes that ended with err: the first error of the two, or null.
CError* closeAfter(CFileBase& file, CError* err)
{
    CError* closeErr = file.close();
    if (err == nullptr) {
        return closeErr;
    }
    freeError(closeErr);
    return err;
}

// The path of a new temporary file beside target (a system path), in the same folder so that a
// rename stays within one file system.
CString temporaryBeside(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return fromSystemPath(folder + "." + target.substr(folder.size()) + "." + std::to_string(::getpid()) + "-" +
                          std::to_string(tempFileCounter.fetch_add(1, std::memory_order_relaxed)) + ".tmp");
}

// Reserves room for size bytes in the open file without changing its content or its size, so that
// writing that much over it cannot run out of space part-way. A file system that reserves nothing
// in advance is written without.
CError* reserveRoom(int descriptor, const CString& name, std::int64_t size)
{
    if (size <= 0) {
        return nullptr;
    }
    int result;
    do {
        result = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        const int error = errno;
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_replace_NoRoom Unable to make room for %2 bytes in '%1' (error %3).",
                         name, CString::initInt64(size), CString::initInt(error));
    }
    return nullptr;
}

} // namespace

void CFileWriter::setSystemWrite(SystemWrite write) noexcept
{
    fileWriterSystemWrite.store(write, std::memory_order_release);
}

CError* CFileWriter::open(const CString& name, bool append)
{
    if (CError* err = beginOpen(name, true)) {
        return makeError(err, kCFileWriterSourcePath, __LINE__);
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
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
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
        const ssize_t n = systemWriteCall(m_descriptor, in + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).", m_name,
                             CString::initInt(error));
        }
        if (n == 0) {
            return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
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
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).", m_name,
                         CString::initInt(error));
    }
    return nullptr;
}

CError* CFileWriter::replaceWithCompressedData(const CString& path, const CBuffer<std::uint8_t>& data,
                                               std::uint32_t id)
{
    // Packed first, so that a failure there costs no file.
    CWriteSeqBuffer block;
    if (CError* err = block.writeCompressedData(data, id)) {
        return makeError(err, kCFileWriterSourcePath, __LINE__);
    }
    // A link is written through: the file it leads to is replaced and the link stays a link.
    std::string target = systemPath(path);
    if (const int error = followLinks(target)) {
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", path,
                         "rewriting", CString::initInt(error));
    }
    const CString targetName = fromSystemPath(target);
    // An existing file must be one the user may write, as for a plain rewrite; opening it proves it
    // without changing it (and without waiting, should it be a pipe).
    struct stat status {};
    bool exists = false;
    CFileWriter existing;
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        existing.m_descriptor = descriptor;
        existing.m_name = targetName;
        existing.m_writable = true;
        exists = true;
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileWriter_replace_NotRegular Cannot replace \"%1\": it is not a regular file.",
                             targetName);
        }
    } else if (errno != ENOENT) {
        const int error = errno;
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", targetName,
                         "rewriting", CString::initInt(error));
    }
    // A file with further names (hard links) must stay one file: a rename would part its names.
    const bool inPlace = exists && status.st_nlink > 1;
    if (!inPlace) {
        if (CError* err = existing.close()) {
            return makeError(err, kCFileWriterSourcePath, __LINE__);
        }
    }

    // The whole new content, on the disk, before the file is touched.
    const CString temp = temporaryBeside(target);
    CError* err = nullptr;
    {
        CFileWriter writer;
        err = writer.open(temp);
        // The file keeps the permissions its owner gave it (a new one gets the usual mode), and
        // the temporary has them from the start, since it holds the same content.
        if (err == nullptr && exists && ::fchmod(writer.m_descriptor, status.st_mode & 0777) != 0) {
            const int error = errno;
            err = makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                            "@kepstr_CFileWriter_replace_Mode Cannot give \"%1\" the permissions of \"%2\" (error %3).",
                            temp, targetName, CString::initInt(error));
        }
        if (err == nullptr) {
            err = block.writeTo(writer);
        }
        if (err == nullptr) {
            err = writer.flush();
        }
        err = closeAfter(writer, err);
    }
    if (err == nullptr && inPlace) {
        err = reserveRoom(existing.m_descriptor, targetName, block.getSize());
    }
    if (err == nullptr && !inPlace && !CSystem::renameFile(temp, targetName)) {
        const int error = errno;
        err = makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                        "@kepstr_CFileWriter_replace_Rename Cannot replace \"%1\" (error %2).", targetName,
                        CString::initInt(error));
    }
    if (err != nullptr) {
        CSystem::deleteFile(temp);
        freeError(existing.close());
        return makeError(err, kCFileWriterSourcePath, __LINE__);
    }
    if (!inPlace) {
        return nullptr;
    }

    // From here a failure can leave the file part old, part new: the temporary then stays.
    err = existing.setPosition(0);
    if (err == nullptr) {
        err = block.writeTo(existing);
    }
    if (err == nullptr) {
        err = existing.truncate();
    }
    if (err == nullptr) {
        err = existing.flush();
    }
    err = closeAfter(existing, err);
    if (err != nullptr) {
        const CString reason = errorReason(err);
        freeError(err);
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_replace_PartlyWritten '%1' was left partly rewritten (%2); its new "
                         "content is kept in '%3'.",
                         targetName, reason, temp);
    }
    CSystem::deleteFile(temp);
    return nullptr;
}

} // namespace kep
