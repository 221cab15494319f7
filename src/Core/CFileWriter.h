#pragma once
// A file written through the stream interface: each write is continued over short transfers and
// interrupted calls until every byte is out. Callers that write many small pieces put a
// COutputBufStream in front. Made with new it comes from the memory pool; mostly it lives on the
// stack of its writer.

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CPosStream.h"

#include <cstdint>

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
    // temporary file beside path (".<name>.<process>-<number>.tmp"), which is flushed, closed and
    // renamed over path; a file replaced keeps its permission bits. On any failure the temporary is
    // removed, path is left as it was and the error is returned. Any thread; two writers of one path
    // leave one whole file.
    static CError* replaceWithCompressedData(const CString& path, const CBuffer<std::uint8_t>& data,
                                             std::uint32_t id);
};

} // namespace kep
