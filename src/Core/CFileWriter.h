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
    // temporary file beside the file (".<name>.<process>-<number>.tmp"), which is flushed, closed
    // and renamed over it; a file replaced keeps its permission bits. A symbolic link is written
    // through: the file it leads to is replaced (beside that file) and the link stays. A file that
    // exists must be a regular file that the user may write, else it is refused as a plain rewrite
    // would refuse it. On any failure the temporary is removed, the file is left as it was and the
    // error is returned.
    //
    // A file with more than one name (hard links) keeps being one file under all its names: the
    // temporary is written and flushed first (so a full disk or a quota fails there, with the file
    // untouched); then, under the file's own lock (flock, which all its names share, so that two
    // programs rewriting it never interleave; waited for up to lockWaitMilliseconds, 0 tries once,
    // else refused untouched, and *lockBusy, when given, is set), its
    // old content is copied to a second temporary beside it (a file that cannot be read, or a disk
    // without room for that copy, is refused untouched), the room for the new content is
    // reserved in the file, and the new content is written over the file in place, cut to its
    // length and flushed; both temporaries are removed only then. Should that in-place write fail
    // part-way (an I/O error, a full disk that reserves nothing), the old content is written back
    // in place, and the error tells so. Only when that fails too do both contents stay beside the
    // file, under names the user sees ("<name>.old-<yyyymmdd-hhmmss>" and "<name>.new-..."), and
    // the error's first line names them.
    //
    // Any thread; two writers of one path leave one whole file.
    static CError* replaceWithCompressedData(const CString& path, const CBuffer<std::uint8_t>& data,
                                             std::uint32_t id,
                                             std::int32_t lockWaitMilliseconds = kRewriteLockWaitMilliseconds,
                                             bool* lockBusy = nullptr);

    // The system call every write goes through: ::write, or a stand-in with its contract (bytes
    // written or -1 with errno set) that makes writes fail as a full disk or a failing device does.
    // For tests; set it while no file is being written. Null restores ::write.
    using SystemWrite = ssize_t (*)(int descriptor, const void* data, std::size_t count);
    static void setSystemWrite(SystemWrite write) noexcept;

private:
    // Writes a new file temp through content, flushed and closed; with mode >= 0 it gets those
    // permission bits (else the usual ones). targetName is the file it stands in for, for errors.
    static CError* writeTemporary(const CString& temp, const CString& targetName, int mode,
                                  const std::function<CError*(CFileWriter&)>& content);
    // The in-place part of replaceWithCompressedData: existing is the open file (target its system
    // path, mode its permission bits), block the new content, already whole in temp. Closes
    // existing and removes the temporaries, except those it keeps for the user after a failure.
    static CError* rewriteInPlace(CFileWriter& existing, const std::string& target, int mode,
                                  const CWriteSeqBuffer& block, const CString& temp,
                                  std::int32_t lockWaitMilliseconds, bool& lockBusy);
};

} // namespace kep
