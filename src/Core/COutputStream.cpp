#include "Core/COutputStream.h"

#include "Core/CWriteSeqBuffer.h"

#include <cstring>

namespace kep {

namespace {

constexpr const char* kSourcePath = "Core/COutputStream";

// The 512-byte staging area of the default text writers, held by the call. Before a one-byte
// character it is passed on when full; before a longer one when it has no room for the longest
// sequence of the text's width (2 bytes for 8-bit text, 4 for 32-bit text).
class CStagingArea {
public:
    CStagingArea(COutputStream& target, int longest) : m_target(target), m_longest(longest) {}

    CError* beforeChar(int bytes)
    {
        const bool full = bytes == 1 ? m_used == kBytes : (bytes > 1 && m_used > kBytes - m_longest);
        return full ? pass() : nullptr;
    }
    void put(const std::uint8_t* bytes, int n)
    {
        std::memcpy(m_area + m_used, bytes, static_cast<std::size_t>(n));
        m_used += n;
    }
    CError* terminate()
    {
        if (m_used == kBytes) {
            if (CError* err = pass()) {
                return err;
            }
        }
        m_area[m_used++] = 0;
        return nullptr;
    }
    // The last bytes: the target's result as it is.
    CError* finish() { return m_used > 0 ? m_target.write(m_area, m_used) : nullptr; }

private:
    static constexpr int kBytes = 512;

    CError* pass()
    {
        const int n = m_used;
        m_used = 0;
        if (CError* err = m_target.write(m_area, n)) {
            return makeError(err, kSourcePath, __LINE__);
        }
        return nullptr;
    }

    COutputStream& m_target;
    const int m_longest;
    int m_used = 0;
    std::uint8_t m_area[kBytes];
};

template <typename Char>
CError* writeStaged(COutputStream& target, const Char* text, bool withTerminator)
{
    CStagingArea area(target, sizeof(Char) == 1 ? 2 : 4);
    if (CError* err = encodeUtf8Text(text, withTerminator, area)) {
        return err;
    }
    return area.finish();
}

} // namespace

CError* COutputStream::writeText(const char* text, bool withTerminator)
{
    return writeStaged(*this, text, withTerminator);
}

CError* COutputStream::writeTextWide(const char32_t* text, bool withTerminator)
{
    return writeStaged(*this, text, withTerminator);
}

CError* COutputStream::writeString(const CString& string)
{
    CWriteSeqBuffer utf8;
    CError* err = string.isWide() ? utf8.writeTextWide(string.data32(), false) : utf8.writeText(string.data8(), false);
    if (err == nullptr) {
        err = writeValue(utf8.getSize());
    }
    if (err != nullptr) {
        return makeError(err, kSourcePath, __LINE__);
    }
    return utf8.writeTo(*this);
}

CError* COutputStream::writeBuffer(const CBuffer<std::uint8_t>& buffer)
{
    const std::int32_t size = buffer.size();
    if (CError* err = writeValue(size)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (CError* err = write(buffer.data(), size)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
