#pragma once
// A file written through the stream interface: each write is continued over short transfers and
// interrupted calls until every byte is out. Callers that write many small pieces put a
// COutputBufStream in front. Made with new it comes from the memory pool; mostly it lives on the
// stack of its writer.

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CPosStream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace kep {

class CWriteSeqBuffer;

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase {
public:
    CFileWriter() = default;

    // Closes what is open, then opens the file write-only, created when missing (permissions
    // 0644): emptied ("rewriting"), or with append every write going to the end ("appending").
    // "*" is standard output, "*e" standard error. A failure leaves the stream closed with the
    // name stored.
    CError* open(const CString& name, bool append = false);
    CError* write(const void* src, std::int32_t count) override;
    // Synchronises the file with the disk (fsync).
    CError* flush();

    // How long an in-place rewrite waits by default for another program rewriting the same file.
    static constexpr std::int32_t kRewriteLockWaitMilliseconds = 5000;

    // Replaces the file at path by one compressed data block (COutputStream::writeCompressedData)
    // around data, so that a failure never costs the file that was there: the block goes to a
    // temporary file beside the file (".<name>.<process>-<number>.tmp", named by CLeftoverSettler so
    // that every name the system allows fits), which is flushed, renamed
    // over it and closed; a file replaced keeps its permission bits. A symbolic link is written
    // through: the file it leads to is replaced (beside that file) and the link stays. A file that
    // exists must be a regular file that the user may write, else it is refused as a plain rewrite
    // would refuse it. On any failure the temporary is removed, the file is left as it was and the
    // error is returned.
    //
    // A file with more than one name (hard links) keeps being one file under all its names: the
    // temporary is written and flushed first (so a full disk or a quota fails there, with the file
    // untouched); then, under the file's own lock (flock, which all its names share, so that two
    // programs rewriting it never interleave and a reader that takes it shared never reads it half
    // written; waited for up to lockWaitMilliseconds, CFileLock::kTryOnly tries once, as the UI
    // thread and callers holding a mutex must; else refused untouched, and *lockBusy, when given, is
    // set), its old content is copied from the open file to a second temporary beside it, which,
    // once flushed, is renamed to ".<name>.<process>-<number>.<inode>.old" (so it is known whole,
    // and for which file); a file that cannot be read, or a disk without room for that copy, is
    // refused untouched. Then the room for the new content is reserved in the file, and the new
    // content is written over the file in place, cut to its length and flushed; both temporaries
    // are removed only then. Another program that saves its own file under the name meanwhile (a
    // rename over it) is never mistaken for this file: once the lock is held, and again once the
    // file is written, the path must still name the file opened, else the replacement starts over
    // on the file there now (a few times at most). Should that in-place write fail part-way (an I/O
    // error, a full disk that reserves nothing), the old content is written back in place, and the
    // error tells so. Only when that fails too do both contents stay beside the file, under names
    // the user sees ("<name>.old-<yyyymmdd-hhmmss>" and "<name>.new-..."), and the error's first
    // line names them.
    //
    // Each temporary and copy stays locked as its writer's (CLeftoverSettler::markAtWork) until
    // it is gone. What writers that are gone (killed, crashed, the power lost) left beside the file
    // is settled first (CLeftoverSettler): their temporaries are removed, and a whole copy of the
    // old content that one left is put back into the file while the file is still torn as it left
    // it (the file is then as before the rewrite that was cut short), else removed as stale.
    //
    // madeAt, when not 0, is when the content was made (nanoseconds since 1970, UTC): the file
    // carries it as its modification time, so that programs can tell which of two saves is newer.
    //
    // An error's first line tells the user, in words, about path as given and why it could not be
    // saved ("\"<path>\" could not be saved: the folder is read-only."), and never names a
    // temporary; the system's messages with their error numbers follow it, for the log.
    //
    // Any thread; two writers of one path leave one whole file.
    static CError* replaceWithCompressedData(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t id,
                                             std::int32_t lockWaitMilliseconds = kRewriteLockWaitMilliseconds,
                                             bool* lockBusy = nullptr, std::uint64_t madeAt = 0);

    // Writes one compressed data block around data (as replaceWithCompressedData does) to a new
    // file beside the file at path (links followed, unless throughLinks is false), under a name the
    // user sees, "<name>.<label>-<yyyymmdd-hhmmss>" ("-2", "-3" ... while taken), which kept
    // receives: for a change that cannot reach the file itself. The file at path is not touched; a
    // failure leaves nothing beside it. Any thread.
    static CError* keepBeside(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t id,
                              const char* label, CString& kept, bool throughLinks = true);

    // The system call every write goes through: ::write, or a stand-in with its contract (bytes
    // written or -1 with errno set) that makes writes fail as a full disk or a failing device does.
    // For tests; set it while no file is being written. Null restores ::write.
    using SystemWrite = ssize_t (*)(int descriptor, const void* data, std::size_t count);
    static void setSystemWrite(SystemWrite write) noexcept;

    // The steps of an in-place rewrite (a file with several names) at which a stand-in may act as
    // another program would: Unlocked, the file is open and its new content written beside it, and
    // nothing is locked yet; Locked, its lock is held and nothing of it has been read. For tests;
    // set it while no file is being written. Null: nothing is called.
    enum class RewriteStep { Unlocked, Locked };
    using RewriteStepHook = void (*)(RewriteStep step, const char* target);
    static void setRewriteStepHook(RewriteStepHook hook) noexcept;

    // Makes this closed stream write to descriptor, a file open for writing, under name; closing
    // the stream closes it.
    void attach(int descriptor, const CString& name);

private:
    // One try of replaceWithCompressedData with block, the whole new file. moved: another program
    // renamed a file over the path while the file there was being rewritten in place; nothing is
    // left of this try, and the replacement starts over.
    // why receives why it failed, in words.
    static CError* replaceOnce(const CString& path, const CWriteSeqBuffer& block, std::int32_t lockWaitMilliseconds,
                               std::uint64_t madeAt, bool& lockBusy, bool& moved, CString& why);
    // Creates a new temporary beside target (a system path; temp receives its name), opened for
    // reading and writing in writer and locked; with mode >= 0 it gets those permission bits (else
    // the usual ones). targetName is the file it stands in for, for errors.
    static CError* createTemporary(const std::string& target, const CString& targetName, int mode, CFileWriter& writer,
                                   CString& temp);
    // Writes a new temporary (as createTemporary makes it) through content and flushes it; writer
    // keeps it open, and so locked, until the caller has renamed or removed it. On failure nothing
    // is left of it.
    static CError* writeTemporary(const std::string& target, const CString& targetName, int mode,
                                  const std::function<CError*(CFileWriter&)>& content, CFileWriter& writer,
                                  CString& temp);
    // The in-place part of replaceWithCompressedData: existing is the open file (readable: opened
    // for reading too; opened its status when it was opened; target its system path, mode its
    // permission bits), block the new content, already whole in the temporary temp (open in
    // tempFile). Closes existing and removes the temporaries, except those it keeps for the user
    // after a failure; moved as for replaceOnce.
    static CError* rewriteInPlace(CFileWriter& existing, bool readable, const struct stat& opened,
                                  const std::string& target, int mode, const CWriteSeqBuffer& block,
                                  CFileWriter& tempFile, const CString& temp, std::int32_t lockWaitMilliseconds,
                                  std::uint64_t madeAt, bool& lockBusy, bool& moved, CString& why);
};

} // namespace kep
