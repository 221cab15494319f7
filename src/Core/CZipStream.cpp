/*
 * Binds a zlib stream record to the memory pools; installAllocator must run before zlib's init
 * call, which already allocates through the hooks.
 */
#include "Core/CZipStream.h"

#include <cstring>

namespace kep {

CZipStream::CZipStream() noexcept
{
    // Leaves msg null, so zlibMessage is valid before any zlib call.
    std::memset(&m_zstream, 0, sizeof(m_zstream));
}

void CZipStream::installAllocator() noexcept
{
    m_zstream.zalloc = &CZipStream::poolZAlloc;
    m_zstream.zfree = &CZipStream::poolZFree;
    m_zstream.opaque = nullptr;
}

CString CZipStream::zlibMessage() const
{
    return m_zstream.msg != nullptr ? CString(m_zstream.msg) : CString(emptyString);
}

std::uint32_t CZipStream::checksum(const void* bytes, std::uint32_t n) noexcept
{
    // For null bytes adler32 returns 1, whatever n is.
    return static_cast<std::uint32_t>(::adler32(1, static_cast<const Bytef*>(bytes), n));
}

voidpf CZipStream::poolZAlloc(voidpf, uInt items, uInt size)
{
    // Both factors are 32-bit, so the product fits in 64 bits.
    return memAlloc(static_cast<std::size_t>(items) * static_cast<std::size_t>(size));
}

void CZipStream::poolZFree(voidpf, voidpf address)
{
    memFree(address);
}

} // namespace kep
