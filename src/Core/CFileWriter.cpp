#include "Core/CFileWriter.h"

#include "Core/CFileLock.h"
#include "Core/CFileSteps.h"
#include "Core/CLeftoverSettler.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCFileWriterSourcePath = "Core/CFileWriter";

// The stand-in for ::write, when a test set one.
std::atomic<CFileWriter::SystemWrite> fileWriterSystemWrite{nullptr};

// The stand-in at the steps of an in-place rewrite, when a test set one.
std::atomic<CFileWriter::RewriteStepHook> fileWriterRewriteStepHook{nullptr};

void rewriteStep(CFileWriter::RewriteStep step, const std::string& target)
{
    if (const CFileWriter::RewriteStepHook hook = fileWriterRewriteStepHook.load(std::memory_order_acquire)) {
        hook(step, target.c_str());
    }
}

ssize_t systemWriteCall(int descriptor, const void* data, std::size_t count)
{
    const CFileWriter::SystemWrite call = fileWriterSystemWrite.load(std::memory_order_acquire);
    return call != nullptr ? call(descriptor, data, count) : ::write(descriptor, data, count);
}

// How often a replacement starts over when another program renames a file over the path while the
// file there is rewritten in place.
constexpr int kMaxRewriteStarts = 5;

// How many names a new temporary tries, while each is taken (left by a writer of an earlier process
// with the same number) or being cleared away.
constexpr int kMaxTemporaryTries = 8;

// What a replacement was doing when the system refused it, which words about the refusal depend on.
enum class Place {
    File,   // opening the file itself
    Folder, // making, renaming or removing files in its folder
    Disk,   // writing, flushing or reading content
};

// The system's error number that a file message carries ("(error N)" in its first line), or 0.
int systemErrorIn(const CError* err)
{
    if (err == nullptr || err->lines.isEmpty()) {
        return 0;
    }
    CBuffer<char> text;
    encodeUtf8(text, *err->lines[0]);
    const char* number = std::strstr(text.data(), "(error ");
    return number != nullptr ? std::atoi(number + 7) : 0;
}

// Why the system refused what a replacement was doing at place, in words a user reads.
CString inWords(Place place, int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return CString(place == Place::Folder ? "the folder is read-only"
                       : place == Place::File ? "the file is read-only"
                                              : "the system does not allow it");
    case EROFS:
        return CString("the disk is read-only");
    case ENOSPC:
        return CString("the disk is full");
    case EDQUOT:
        return CString("the disk quota is used up");
    case EFBIG:
        return CString("it would be larger than the disk allows");
    case EIO:
        return CString("the disk reported an error");
    case ENOENT:
        return CString("the folder does not exist");
    case ENOTDIR:
        return CString("a part of its path is not a folder");
    case EISDIR:
        return CString("a folder has its name");
    case ENAMETOOLONG:
        return CString("its name is too long");
    case ELOOP:
        return CString("its symbolic links lead round in a circle");
    case ETXTBSY:
        return CString("it is a program that is running");
    case EBUSY:
        return CString("the system is using it");
    case EMFILE:
    case ENFILE:
        return CString("too many files are open");
    case ENOLCK:
        return CString("its disk cannot lock files");
    case EEXIST:
        return CString("another file took the name of its temporary copy");
    case 0:
        return CString(place == Place::Disk ? "not all of it could be written" : "the system refused it");
    default: {
        char buffer[256];
        CString text("the system refused it (");
        text.appendText(::strerror_r(error, buffer, sizeof buffer));
        text.appendText(")");
        return text;
    }
    }
}

// The words about err, a refusal of the system at place.
CString inWords(Place place, const CError* err)
{
    return inWords(place, systemErrorIn(err));
}

// The error of a failed replacement of the file at path (as the caller named it): its first line
// says in words what became of the file and why (what a message window shows); the lines of
// details (taken over: the system's messages with their error numbers) follow for the log.
CError* replaceFailed(const CString& path, CError* details, const CString& why)
{
    CError* err = makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                            "@kepstr_CFileWriter_replace_Failed \"%1\" could not be saved: %2.", path, why);
    if (details != nullptr) {
        for (const CString* line : details->lines) {
            *err->lines.addNew() = *line;
        }
        freeError(details);
    }
    return err;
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

// Takes the exclusive lock of the open file, which belongs to the file and so to all its names, so
// that two programs rewriting it in place never interleave their writes. Waits up to
// waitMilliseconds (CFileLock::kTryOnly: one attempt); busy tells that another holder kept it for
// the whole wait.
CError* lockForRewrite(int descriptor, const CString& name, std::int32_t waitMilliseconds, bool& busy)
{
    int error = 0;
    const CFileLock::Result result = CFileLock::lockExclusive(descriptor, waitMilliseconds, error);
    busy = result == CFileLock::Result::Busy;
    if (result == CFileLock::Result::Failed) {
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_replace_LockError Unable to lock '%1' for rewriting (error %2).", name,
                         CString::initInt(error));
    }
    if (busy) {
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_replace_Busy '%1' is being rewritten by another program; it was "
                         "left as it was.",
                         name);
    }
    return nullptr;
}

// Stamps the open file with the time its content was made (nanoseconds since 1970, UTC) as its
// modification time; 0 leaves the time of the write.
void stampMadeAt(int descriptor, std::uint64_t madeAt)
{
    if (madeAt != 0) {
        CFileSteps::setModifiedTime(
            descriptor, {static_cast<time_t>(madeAt / 1000000000u), static_cast<long>(madeAt % 1000000000u)});
    }
}

// Synchronises the folder of path (a system path) with the disk, so that a name given in it
// outlasts a power loss. A folder that cannot be synchronised is left as it is.
void flushFolderOf(const std::string& path)
{
    const std::string folder = CFileSteps::folderOf(path);
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        [[maybe_unused]] const int ignored = ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

void CFileWriter::setSystemWrite(SystemWrite write) noexcept
{
    fileWriterSystemWrite.store(write, std::memory_order_release);
}

void CFileWriter::setRewriteStepHook(RewriteStepHook hook) noexcept
{
    fileWriterRewriteStepHook.store(hook, std::memory_order_release);
}

void CFileWriter::attach(int descriptor, const CString& name)
{
    m_descriptor = descriptor;
    m_name = name;
    m_writable = true;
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
                             "@kepstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 "
                             "bytes, written %3 bytes).",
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

CError* CFileWriter::replaceWithCompressedData(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t id,
                                               std::int32_t lockWaitMilliseconds, bool* lockBusy, std::uint64_t madeAt)
{
    if (lockBusy != nullptr) {
        *lockBusy = false;
    }
    // Packed first, so that a failure there costs no file.
    CWriteSeqBuffer block;
    if (CError* err = block.writeCompressedData(data, id)) {
        return replaceFailed(path, makeError(err, kCFileWriterSourcePath, __LINE__),
                             CString("its content could not be packed"));
    }
    for (int start = 1;; ++start) {
        bool busy = false;
        bool moved = false;
        CString why;
        CError* err = replaceOnce(path, block, lockWaitMilliseconds, madeAt, busy, moved, why);
        if (lockBusy != nullptr) {
            *lockBusy = busy;
        }
        if (!moved) {
            return err != nullptr ? replaceFailed(path, err, why) : nullptr;
        }
        if (start == kMaxRewriteStarts) {
            return replaceFailed(path,
                                 makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                                           "@kepstr_CFileWriter_replace_KeptMoving '%1' was replaced by another "
                                           "program at each of %2 tries to rewrite it.",
                                           path, CString::initInt(kMaxRewriteStarts)),
                                 CString("another program kept replacing it"));
        }
    }
}

CError* CFileWriter::replaceOnce(const CString& path, const CWriteSeqBuffer& block, std::int32_t lockWaitMilliseconds,
                                 std::uint64_t madeAt, bool& lockBusy, bool& moved, CString& why)
{
    // A link is written through: the file it leads to is replaced and the link stays a link.
    std::string target;
    if (CError* err = CFileSteps::fileOf(path, target)) {
        why = inWords(Place::File, err);
        return makeError(err, kCFileWriterSourcePath, __LINE__);
    }
    const CString targetName = CFileSteps::fromSystemPath(target);
    // An existing file must be one the user may write, as for a plain rewrite; opening it proves it
    // without changing it (and without waiting, should it be a pipe). It is read as well where it
    // may be, for an in-place rewrite keeps its old content from this very file.
    struct stat status {};
    // What is not a file (a pipe, a device) is refused before anything opens it, which might wake
    // another program waiting on it.
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        why = CString("it is not an ordinary file");
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_replace_NotRegular Cannot replace \"%1\": it is not a regular file.",
                         targetName);
    }
    bool exists = false;
    bool readable = true;
    CFileWriter existing;
    int descriptor = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0 && errno == EACCES) {
        readable = false;
        descriptor = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (descriptor >= 0) {
        existing.attach(descriptor, targetName);
        exists = true;
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            why = CString("it is not an ordinary file");
            return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileWriter_replace_NotRegular Cannot replace \"%1\": it is not a regular file.",
                             targetName);
        }
    } else if (errno != ENOENT) {
        const int error = errno;
        why = inWords(Place::File, error);
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", targetName,
                         "rewriting", CString::initInt(error));
    }
    // A file with further names (hard links) must stay one file: a rename would part its names.
    const bool inPlace = exists && status.st_nlink > 1;
    if (!inPlace) {
        if (CError* err = existing.close()) {
            why = inWords(Place::Disk, err);
            return makeError(err, kCFileWriterSourcePath, __LINE__);
        }
    }

    // The whole new content, on the disk, before the file is touched. The file keeps the
    // permissions its owner gave it (a new one gets the usual mode), and the temporary has them
    // from the start, since it holds the same content. It stays open, and so locked, until it is
    // renamed or removed.
    const int mode = exists ? static_cast<int>(status.st_mode & 0777) : -1;
    CFileWriter tempFile;
    CString temp;
    CError* err = writeTemporary(
        target, targetName, mode,
        [&block, madeAt](CFileWriter& writer) {
            CError* writeErr = block.writeTo(writer);
            stampMadeAt(writer.m_descriptor, madeAt);
            return writeErr;
        },
        tempFile, temp);
    if (err != nullptr) {
        why = inWords(Place::Folder, err);
        freeError(existing.close());
        return makeError(err, kCFileWriterSourcePath, __LINE__);
    }
    if (inPlace) {
        return rewriteInPlace(existing, readable, status, target, mode, block, tempFile, temp, lockWaitMilliseconds,
                              madeAt, lockBusy, moved, why);
    }
    if (!CSystem::renameFile(temp, targetName)) {
        const int error = errno;
        why = inWords(Place::Folder, error);
        CSystem::deleteFile(temp);
        freeError(tempFile.close());
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_replace_Rename Cannot replace \"%1\" (error %2).", targetName,
                         CString::initInt(error));
    }
    freeError(tempFile.close());
    // What writers that are gone left beside the file that was there is of no use any more.
    CLeftoverSettler(target).clearGone();
    return nullptr;
}

CError* CFileWriter::keepBeside(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t id,
                                const char* label, CString& kept, bool throughLinks)
{
    CWriteSeqBuffer block;
    if (CError* err = block.writeCompressedData(data, id)) {
        return makeError(err, kCFileWriterSourcePath, __LINE__);
    }
    std::string target = CFileSteps::systemPath(path);
    if (CError* err = throughLinks ? CFileSteps::fileOf(path, target) : nullptr) {
        return makeError(err, kCFileWriterSourcePath, __LINE__);
    }
    const CString targetName = CFileSteps::fromSystemPath(target);
    CFileWriter tempFile;
    CString temp;
    CError* err = writeTemporary(
        target, targetName, -1, [&block](CFileWriter& writer) { return block.writeTo(writer); }, tempFile, temp);
    if (err == nullptr && !CSystem::renameBeside(temp, targetName, label, kept)) {
        const int error = errno;
        err = makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                        "@kepstr_CFileWriter_keepBeside_Rename No name beside '%1' for its new content (error %2).",
                        targetName, CString::initInt(error));
        CSystem::deleteFile(temp);
    }
    freeError(tempFile.close());
    return err != nullptr ? makeError(err, kCFileWriterSourcePath, __LINE__) : nullptr;
}

CError* CFileWriter::createTemporary(const std::string& target, const CString& targetName, int mode,
                                     CFileWriter& writer, CString& temp)
{
    for (int attempt = 1;; ++attempt) {
        const std::string name = CLeftoverSettler::temporaryBeside(target);
        temp = CFileSteps::fromSystemPath(name);
        // A new file of its own: a name taken meanwhile (a file, or a link leading elsewhere) is
        // never written through.
        int descriptor;
        do {
            descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0 && (errno != EEXIST || attempt == kMaxTemporaryTries)) {
            const int error = errno;
            return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", temp,
                             "rewriting", CString::initInt(error));
        }
        if (descriptor < 0) {
            continue; // left by a writer of an earlier process that had this number
        }
        // Locked from the start, so that nobody takes it for the leftover of a writer that is gone;
        // one that somebody took for that in the moment before is left to them.
        struct stat status {};
        if (!CLeftoverSettler::markAtWork(descriptor) || ::fstat(descriptor, &status) != 0 ||
            !CFileSteps::namesFile(name, status)) {
            ::close(descriptor);
            if (attempt == kMaxTemporaryTries) {
                return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                                 "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", temp,
                                 "rewriting", CString::initInt(EEXIST));
            }
            continue;
        }
        writer.attach(descriptor, temp);
        if (mode >= 0 && ::fchmod(descriptor, static_cast<mode_t>(mode)) != 0) {
            const int error = errno;
            return makeError(
                nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                "@kepstr_CFileWriter_replace_Mode Cannot give \"%1\" the permissions of \"%2\" (error %3).", temp,
                targetName, CString::initInt(error));
        }
        return nullptr;
    }
}

CError* CFileWriter::writeTemporary(const std::string& target, const CString& targetName, int mode,
                                    const std::function<CError*(CFileWriter&)>& content, CFileWriter& writer,
                                    CString& temp)
{
    CError* err = createTemporary(target, targetName, mode, writer, temp);
    if (err == nullptr) {
        err = content(writer);
    }
    if (err == nullptr) {
        err = writer.flush();
    }
    if (err != nullptr && writer.isOpen()) {
        CSystem::deleteFile(temp);
        freeError(writer.close());
    }
    return err;
}

CError* CFileWriter::rewriteInPlace(CFileWriter& existing, bool readable, const struct stat& opened,
                                    const std::string& target, int mode, const CWriteSeqBuffer& block,
                                    CFileWriter& tempFile, const CString& temp, std::int32_t lockWaitMilliseconds,
                                    std::uint64_t madeAt, bool& lockBusy, bool& moved, CString& why)
{
    const CString targetName = existing.m_name;
    // Removes and closes the temporary and, when given, the copy of the old content.
    const auto finish = [&](CFileWriter* copy, const CString& copyName) {
        if (copy != nullptr) {
            CSystem::deleteFile(copyName);
            freeError(copy->close());
        }
        CSystem::deleteFile(temp);
        freeError(tempFile.close());
    };
    // Another program rewriting the same file (under any of its names) waits, and the content kept
    // below is the one this rewrite replaces.
    rewriteStep(RewriteStep::Unlocked, target);
    CError* err = lockForRewrite(existing.m_descriptor, targetName, lockWaitMilliseconds, lockBusy);
    if (err != nullptr) {
        why = lockBusy ? CString("another program is using it") : inWords(Place::File, err);
    }
    // Another program may have saved its own file under the name meanwhile (renamed over it): the
    // file open here is no longer the one there, and the replacement starts over on that one.
    moved = err == nullptr && !CFileSteps::namesFile(target, opened);
    if (err == nullptr && !moved) {
        rewriteStep(RewriteStep::Locked, target);
        if (!readable) {
            why = CString("the file cannot be read, so its old content could not be kept while it is rewritten");
            err = makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                            "@kepstr_CFileWriter_replace_CopyOpen Unable to open file '%1' for reading (error %2).",
                            targetName, CString::initInt(EACCES));
        }
    }
    // A rewrite that a writer that is gone left part-way is undone first, so that the old content
    // kept below is whole.
    if (err == nullptr && !moved) {
        bool restored = false;
        err = CLeftoverSettler(target).settleForRewrite(existing, opened, restored);
        if (err != nullptr) {
            why = CString("a rewrite that another program left part-way could not be undone");
        }
    }
    // The old content, taken from the file being rewritten (never by its name, which another
    // program may have given another file by now), on the disk too, so that a failure part-way can
    // put it back, also after this process is gone: once whole, the copy gets a name that says so
    // and which file it belongs to, and it stays locked while this rewrite goes on.
    CFileWriter oldCopy;
    CString old;
    if (err == nullptr && !moved) {
        err = createTemporary(target, targetName, mode, oldCopy, old);
        if (err != nullptr) {
            why = inWords(Place::Folder, err);
        }
        if (err == nullptr) {
            // With the file's time, which content put back from it takes again.
            err = CFileSteps::copyOver(existing.m_descriptor, targetName, oldCopy, opened.st_mtim);
        }
        if (err == nullptr) {
            const CString whole = CFileSteps::fromSystemPath(
                CLeftoverSettler::copyName(CFileSteps::systemPath(old), static_cast<std::uint64_t>(opened.st_ino)));
            if (!CSystem::renameFile(old, whole)) {
                const int error = errno;
                why = inWords(Place::Folder, error);
                err = makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                                "@kepstr_CFileWriter_replace_CopyName Unable to name the copy of '%1' (error %2).",
                                targetName, CString::initInt(error));
            } else {
                old = whole;
                flushFolderOf(target);
            }
        }
        if (err == nullptr) {
            err = CFileSteps::reserveRoom(existing.m_descriptor, targetName, block.getSize());
        }
        if (err != nullptr && why.isEmpty()) {
            why = inWords(Place::Disk, err);
        }
        if (err != nullptr && oldCopy.isOpen()) {
            CSystem::deleteFile(old);
            freeError(oldCopy.close());
        }
    }
    if (err != nullptr || moved) {
        finish(nullptr, CString());
        freeError(existing.close());
        return err != nullptr ? makeError(err, kCFileWriterSourcePath, __LINE__) : nullptr;
    }

    // From here a failure can leave the file part old, part new.
    err = existing.setPosition(0);
    if (err == nullptr) {
        err = block.writeTo(existing);
    }
    if (err == nullptr) {
        err = existing.truncate();
    }
    if (err == nullptr) {
        stampMadeAt(existing.m_descriptor, madeAt);
        err = existing.flush();
    }
    if (err == nullptr) {
        // Renamed over while it was written: the new content is in the file that lost the name, and
        // the replacement starts over on the file there now, so that the name holds it on return.
        moved = !CFileSteps::namesFile(target, opened);
        finish(&oldCopy, old);
        err = existing.close();
        if (moved) {
            freeError(err);
            return nullptr;
        }
        if (err != nullptr) {
            why = inWords(Place::Disk, err);
        }
        return err;
    }
    const CString failure = inWords(Place::Disk, err);
    const CString reason = errorReason(err);
    freeError(err);
    CError* restoreErr = CFileSteps::copyOver(oldCopy.m_descriptor, old, existing, opened.st_mtim);
    restoreErr = closeAfter(existing, restoreErr);
    if (restoreErr == nullptr) {
        finish(&oldCopy, old);
        why = CString::concat(CString("writing it failed part-way ("), failure);
        why.appendText("); its old content was put back");
        return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_replace_PutBack '%1' could not be rewritten (%2); its old content was "
                         "put back.",
                         targetName, reason);
    }
    freeError(restoreErr);
    // Neither content is whole in the file: both stay beside it, under names the user sees.
    CString oldKept = old;
    CString newKept = temp;
    CString visible;
    if (CSystem::renameBeside(old, targetName, "old", visible)) {
        oldKept = visible;
    }
    if (CSystem::renameBeside(temp, targetName, "new", visible)) {
        newKept = visible;
    }
    freeError(oldCopy.close());
    freeError(tempFile.close());
    why = CString::concat(CString("writing it failed part-way ("), failure);
    why.appendText("); its old content is kept in \"");
    why.append(oldKept);
    why.appendText("\" and its new content in \"");
    why.append(newKept);
    why.appendText("\"");
    return makeError(nullptr, kCFileWriterSourcePath, __LINE__, emptyString,
                     "@kepstr_CFileWriter_replace_PartlyWritten '%1' was left partly rewritten (%2); its old content "
                     "is kept in '%3' and its new content in '%4'.",
                     targetName, reason, oldKept, newKept);
}

} // namespace kep
