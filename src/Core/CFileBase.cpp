/*
 * Holds one file descriptor together with the state that says what may be done with it and what
 * closing must undo. An open operation runs beginOpen first, which closes the previous file, and
 * the deriving class then stores the descriptor it got. Locking, unlocking and truncating all work
 * from the file offset, so they read or move it through the position methods. Errors travel up as
 * CError objects that the receiver wraps, returns or frees.
 */
#include "Core/CFileBase.h"

#include "Core/CSystem.h"
#include "Platform/Clock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCFileBaseSourcePath = "Core/CFileBase";

CString errnoText(int error)
{
    return CString::initInt(error);
}

} // namespace

// The error of close() cannot be returned from here, so it is logged and then freed, since close()
// hands it over to its caller.
CFileBase::~CFileBase()
{
    if (CError* err = close()) {
        logErrors(err);
        freeError(err);
    }
}

CError* CFileBase::getPosition(std::int64_t& position)
{
    const off_t offset = ::lseek(m_descriptor, 0, SEEK_CUR);
    if (offset < 0) {
        const int error = errno;
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).", m_name,
                         errnoText(error));
    }
    position = offset;
    return nullptr;
}

CError* CFileBase::setPosition(std::int64_t position)
{
    if (::lseek(m_descriptor, static_cast<off_t>(position), SEEK_SET) < 0) {
        const int error = errno;
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).",
                         m_name, CString::initInt64(position), errnoText(error));
    }
    return nullptr;
}

CError* CFileBase::getSize(std::int64_t& size)
{
    const off_t current = ::lseek(m_descriptor, 0, SEEK_CUR);
    // A failed first seek skips the others, so errno still belongs to that failure. size is
    // written only after the offset is back where it was.
    const off_t end = current < 0 ? -1 : ::lseek(m_descriptor, 0, SEEK_END);
    if (end < 0 || ::lseek(m_descriptor, current, SEEK_SET) < 0) {
        const int error = errno;
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).", m_name,
                         errnoText(error));
    }
    size = end;
    return nullptr;
}

CError* CFileBase::lock(bool& locked)
{
    locked = false;
    std::int64_t position = 0;
    if (CError* err = getPosition(position)) {
        return makeError(err, kCFileBaseSourcePath, __LINE__);
    }
    // The lock covers the file from the current offset to its end and beyond.
    if (position > 0) {
        // lockf counts from the current offset: a lock taken at offset 100 would leave bytes 0 to
        // 99 free for another process.
        if (CError* err = setPosition(0)) {
            return makeError(err, kCFileBaseSourcePath, __LINE__);
        }
    }
    CError* lockError = nullptr;
    if (::lockf(m_descriptor, F_TLOCK, 0) == 0) {
        m_locked = true;
        locked = true;
    } else if (errno != EAGAIN && errno != EACCES) {
        // Linux reports a lock held by another process as EAGAIN or EACCES; anything else is an
        // error.
        const int error = errno;
        // Kept rather than returned at once, so that the offset is put back below also when
        // locking failed.
        lockError = makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                              "@kepstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).", m_name,
                              errnoText(error));
    }
    if (position > 0) {
        // A failure to go back outranks the lock error, which is freed. The lock may have been
        // taken even so; m_locked then records it for close() to release.
        if (CError* err = setPosition(position)) {
            freeError(lockError);
            return makeError(err, kCFileBaseSourcePath, __LINE__);
        }
    }
    return lockError;
}

CError* CFileBase::lock(bool& locked, std::int32_t timeoutMilliseconds, std::int32_t pollMilliseconds)
{
    const std::uint64_t start = timeoutMilliseconds > 0 ? platform::monotonicNanos() : 0;
    for (;;) {
        if (CError* err = lock(locked)) {
            return makeError(err, kCFileBaseSourcePath, __LINE__);
        }
        if (locked || timeoutMilliseconds == 0) {
            return nullptr;
        }
        // Checked after an attempt, so even the shortest limit gets one. The limit is widened to
        // 64 bits before it is multiplied: 5000 milliseconds are 5,000,000,000 nanoseconds, more
        // than 32 bits hold. The sleep is not shortened to the time left: with a limit of 100 and
        // a poll of 80, attempts come at about 0, 80 and 160, and the last one ends the wait.
        if (timeoutMilliseconds > 0 &&
            platform::monotonicNanos() - start >= static_cast<std::uint64_t>(timeoutMilliseconds) * 1'000'000u) {
            return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                             CString::initFixed(timeoutMilliseconds, 3));
        }
        if (pollMilliseconds > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMilliseconds));
        } else {
            std::this_thread::yield();
        }
    }
}

CError* CFileBase::truncate()
{
    if (!m_writable) {
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file is not writable.",
                         m_name);
    }
    std::int64_t position = 0;
    if (CError* err = getPosition(position)) {
        return makeError(err, kCFileBaseSourcePath, __LINE__);
    }
    int result;
    do {
        // The current offset becomes the length: at 100 a file of 300 bytes keeps its first 100,
        // while at 500 it grows to 500 with zero bytes.
        result = ::ftruncate(m_descriptor, static_cast<off_t>(position));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).", m_name,
                         errnoText(error));
    }
    return nullptr;
}

CError* CFileBase::inherit(CFileBase& other)
{
    if (other.m_descriptor < 0) {
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.");
    }
    if (!other.m_writable) {
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - file is not writable.",
                         other.m_name);
    }
    if (&other != this) {
        // A descriptor replaced without closing it would stay open for good.
        if (CError* err = close()) {
            return makeError(err, kCFileBaseSourcePath, __LINE__);
        }
        m_descriptor = other.m_descriptor;
        m_writable = true;
        m_locked = other.m_locked;
        m_standard = other.m_standard;
        m_name = other.m_name;
        // From here this stream alone owns the descriptor; otherwise both would close it. The lock
        // belongs to the process, so handing over m_locked is enough and no system call is needed.
        other.m_descriptor = -1;
        other.m_locked = false;
        other.m_standard = false;
        other.m_name.assignText("");
    }
    if (CError* err = setPosition(0)) {
        return makeError(err, kCFileBaseSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CFileBase::close()
{
    if (m_descriptor < 0) {
        m_name.assignText("");
        return nullptr;
    }
    if (m_locked) {
        // Cleared before unlocking is tried: when that fails the descriptor stays open, and the
        // next close() goes straight on to closing it.
        m_locked = false;
        if (CError* err = setPosition(0)) {
            return makeError(err, kCFileBaseSourcePath, __LINE__);
        }
        if (::lockf(m_descriptor, F_ULOCK, 0) != 0) {
            const int error = errno;
            return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).", m_name,
                             errnoText(error));
        }
    }
    const int descriptor = m_descriptor;
    // Given up before ::close runs, so that a failure there cannot lead to a second close of a
    // number that may by then belong to another file.
    m_descriptor = -1;
    const bool standard = m_standard;
    m_standard = false;
    // Linux releases the descriptor even when close reports EINTR, so that is no failure.
    if (!standard && ::close(descriptor) != 0 && errno != EINTR) {
        const int error = errno;
        return makeError(nullptr, kCFileBaseSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).", m_name,
                         errnoText(error));
    }
    m_name.assignText("");
    return nullptr;
}

CError* CFileBase::beginOpen(const CString& name, bool writable)
{
    if (CError* err = close()) {
        return makeError(err, kCFileBaseSourcePath, __LINE__);
    }
    m_name.assign(name);
    m_name.replaceAll("\\", "/");
    // close() leaves m_writable as it was, so it is set anew here.
    m_writable = writable;
    m_locked = false;
    return nullptr;
}

// Overwrites m_descriptor without closing it, so the stream must be closed already, which
// beginOpen sees to. m_standard makes close() skip the system call.
void CFileBase::attachStandard(int descriptor, const char* name)
{
    m_descriptor = descriptor;
    m_standard = true;
    m_name.assignText(name);
}

int CFileBase::openStoredName(int flags) const
{
    CBuffer<char> path;
    CSystem::toSystemPath(path, m_name);
    int descriptor;
    do {
        descriptor = ::open(path.data(), flags | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace kep
