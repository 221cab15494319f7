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
#include <sys/types.h>

namespace kep {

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
    // untouched), the room for the new content is reserved in the file, and then the content is
    // written over the file in place, cut to its length and flushed; the temporary is removed only
    // then. Should that in-place write fail part-way (an I/O error), the temporary stays with the
    // whole new content, and the error's first line names it.
    //
    // Any thread; two writers of one path leave one whole file.
    static CError* replaceWithCompressedData(const CString& path, const CBuffer<std::uint8_t>& data,
                                             std::uint32_t id);

    // The system call every write goes through: ::write, or a stand-in with its contract (bytes
    // written or -1 with errno set) that makes writes fail as a full disk or a failing device does.
    // For tests; set it while no file is being written. Null restores ::write.
    using SystemWrite = ssize_t (*)(int descriptor, const void* data, std::size_t count);
    static void setSystemWrite(SystemWrite write) noexcept;
};

} // namespace kep
