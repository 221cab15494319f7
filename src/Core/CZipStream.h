#pragma once
// The zlib stream record shared by the inflating input and the deflating output of the compressed
// data blocks. zlib's working memory comes from the memory pools: the allocation function takes
// items x size bytes from them (a large block above 4080 bytes) and the free function gives a
// block back.

#include "Core/CKepMemAllocator.h"
#include "Core/CString.h"

#include <cstdint>
#include <zlib.h>

namespace kep {

class CZipStream : public CKepMemAllocator {
public:
    // Adler-32 (RFC 1950) of n bytes from its initial value 1: the header checksum of a block.
    static std::uint32_t checksum(const void* bytes, std::uint32_t n) noexcept;

protected:
    CZipStream() noexcept;

    // Points zlib's allocation at the pools (opaque pointer null).
    void installAllocator() noexcept;
    // zlib's message text of the last call, empty when it left none.
    CString zlibMessage() const;

    z_stream m_zstream;

private:
    static voidpf poolZAlloc(voidpf opaque, uInt items, uInt size);
    static void poolZFree(voidpf opaque, voidpf address);
};

} // namespace kep
