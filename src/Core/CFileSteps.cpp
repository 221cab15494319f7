/*
 * Resolves paths to the files they lead to, tells by device and inode whether a path still names a
 * file, and copies one open file over another. The path steps work on system paths as byte
 * strings, into which a CString is converted first. The copy writes, cuts, flushes and stamps in
 * that order, and the first error stops the rest. A refused time stamp is ignored.
 */
#include "Core/CFileSteps.h"

#include "Core/CBuffer.h"
#include "Core/CFileWriter.h"
#include "Core/CSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCFileStepsSourcePath = "Core/CFileSteps";

// The most symbolic links followed to a file (the system's own limit).
constexpr int kMaxLinks = 40;

// Follows path through symbolic links to the file they lead to, which need not exist. 0, or the
// errno.
int followLinks(std::string& path)
{
    for (int links = 0;; ++links) {
        struct stat status {};
        // A missing file ends the search just as a real one does: path then holds the place where
        // it would be. Other errors of lstat end it too, with 0.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return 0;
        }
        // links counts those already followed, so 40 are followed and a 41st gives ELOOP, which is
        // also how a circle ends.
        if (links == kMaxLinks) {
            return ELOOP;
        }
        // One byte more than the link is long, so that a full buffer shows the link has grown: for
        // a length of 10 it holds 11, and 11 bytes read may be cut short. A reported length of 0
        // gets 256 bytes.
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
            // A relative link counts from the folder it lies in: "/a/b/link" leading to "../c"
            // becomes "/a/b/../c".
            const std::size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
}

} // namespace

std::string CFileSteps::systemPath(const CString& path)
{
    CBuffer<char> bytes;
    CSystem::toSystemPath(bytes, path);
    // The last byte is the terminating zero, which std::string adds by itself.
    return std::string(bytes.data(), static_cast<std::size_t>(bytes.size() - 1));
}

CString CFileSteps::fromSystemPath(const std::string& path)
{
    CString out;
    decodeUtf8(out, path.data(), static_cast<int>(path.size()));
    return out;
}

CError* CFileSteps::fileOf(const CString& path, std::string& target)
{
    target = systemPath(path);
    if (const int error = followLinks(target)) {
        return makeError(nullptr, kCFileStepsSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", path,
                         "rewriting", CString::initInt(error));
    }
    return nullptr;
}

std::string CFileSteps::folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool CFileSteps::namesFile(const std::string& path, const struct stat& status)
{
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino;
}

bool CFileSteps::hasSeveralNames(const CString& path)
{
    struct stat status {};
    return ::stat(systemPath(path).c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1;
}

CError* CFileSteps::copyOver(int from, const CString& fromName, CFileWriter& to, const timespec& modified)
{
    CError* err = to.setPosition(0);
    char chunk[64 * 1024];
    off_t offset = 0;
    while (err == nullptr) {
        const ssize_t n = ::pread(from, chunk, sizeof chunk, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            err = makeError(nullptr, kCFileStepsSourcePath, __LINE__, emptyString,
                            "@kepstr_CFileSteps_copyOver_ReadError Unable to read file '%1' (error %2).", fromName,
                            CString::initInt(error));
            break;
        }
        if (n == 0) {
            break;
        }
        offset += n;
        err = to.write(chunk, static_cast<std::int32_t>(n));
    }
    if (err == nullptr) {
        // The position is now the length copied, so 100 bytes written over a file of 300 leave
        // 100.
        err = to.truncate();
    }
    if (err == nullptr) {
        err = to.flush();
    }
    if (err == nullptr) {
        // Comes after the last write and the cut, which would set the time anew.
        setModifiedTime(to.descriptor(), modified);
    }
    return err != nullptr ? makeError(err, kCFileStepsSourcePath, __LINE__) : nullptr;
}

CError* CFileSteps::reserveRoom(int descriptor, const CString& name, std::int64_t size)
{
    if (size <= 0) {
        return nullptr;
    }
    int result;
    do {
        result = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    // The errors let through mean that room cannot be reserved in advance here, and the caller
    // goes on without; a full disk (ENOSPC) is still reported.
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
        const int error = errno;
        return makeError(nullptr, kCFileStepsSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileSteps_reserveRoom_NoRoom Unable to make room for %2 bytes in '%1' (error %3).",
                         name, CString::initInt64(size), CString::initInt(error));
    }
    return nullptr;
}

void CFileSteps::setModifiedTime(int descriptor, const timespec& modified)
{
    // UTIME_OMIT leaves the access time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    [[maybe_unused]] const int ignored = ::futimens(descriptor, times);
}

} // namespace kep
