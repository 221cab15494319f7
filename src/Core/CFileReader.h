#pragma once
// A file read through the stream interface: each read is taken until the requested bytes have
// come (short transfers and interrupted calls are continued), so a shortfall means the end of the
// file. Made with new it comes from the memory pool; mostly it lives on the stack of its reader.

#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CPosStream.h"

#include <cstdint>

namespace kep {

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase {
public:
    CFileReader() = default;

    // Closes what is open, then opens the file: read-only, or with writable read-write and created
    // when missing (permissions 0644). "*" is standard input. Anything but a regular file (a named
    // pipe, a device, a folder) is refused, without waiting for a pipe's writer. A failure leaves
    // the stream closed with the name stored.
    CError* open(const CString& name, bool writable = false);

    // Seeks count bytes on; past the end succeeds and the next read fails. A negative count is
    // refused.
    CError* skip(std::int32_t count) override;
    // Exactly count bytes, or the read-beyond-end error naming the bytes that were there.
    CError* read(void* dst, std::int32_t count) override;
    // Up to count bytes; fewer only at the end of the file.
    CError* readAvailable(void* dst, std::int32_t& count) override;

private:
    // Reads until count bytes have come, the file ends or an error occurs; the bytes read, or -1
    // with errno set.
    std::int64_t readFully(void* dst, std::int32_t count);
    // The read error for count bytes, with errno as the failed read left it.
    CError* readError(std::int32_t count) const;
};

} // namespace kep
