#include "Core/CTextReader.h"

#include "Core/CFileReader.h"
#include "Core/CPosStream.h"
#include "Core/CharDigits.h"

namespace kep {

namespace {

constexpr const char* kCTextReaderSourcePath = "Core/CTextReader";

constexpr bool isAsciiLetterCode(char32_t c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isDigit(char32_t c) noexcept
{
    return c >= '0' && c <= '9';
}

} // namespace

CError* CTextReader::open(CFileReader& file, bool noComments, int encoding)
{
    const CString name(file.name());
    if (CError* err = open(file, name, noComments, encoding)) {
        return makeError(err, kCTextReaderSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CTextReader::open(CPosInputStream& stream, const CString& name, bool noComments, int encoding)
{
    m_name = name;
    m_noComments = noComments;
    switch (encoding) {
    case kEncodingUtf8:
        m_decode = &CTextReader::readUtf8;
        break;
    case kEncodingUnit32:
        m_decode = &CTextReader::readUnit32;
        break;
    case kEncodingUnit8:
        m_decode = &CTextReader::readUnit8;
        break;
    default:
        m_decode = &CTextReader::readUnit16;
        break;
    }
    // Until the text is in, the reader holds none: a failed open leaves it at its end.
    m_cur = nullptr;
    m_avail = 0;
    m_pushedBack.clear();
    std::int32_t size = 0;
    if (CError* err = stream.getSizeInt(size)) {
        return makeError(err, kCTextReaderSourcePath, __LINE__);
    }
    m_text.alloc(size);
    if (CError* err = stream.read(m_text.data(), size)) {
        return makeError(err, kCTextReaderSourcePath, __LINE__);
    }
    m_cur = m_text.data();
    m_avail = size;
    m_lineStart = true;
    m_line = 1;
    m_column = 0;
    m_newlinePending = false;
    m_skipNextLineFeed = true;
    m_skipLineFeeds = true;
    m_inDirective = false;
    m_escaped = false;
    return nullptr;
}

// The decoders return 0 when the text is used up. A 0 decoded from the text ends it as well, so
// that every later call also sees the end.

char32_t CTextReader::readUtf8()
{
    for (;;) {
        if (m_avail <= 0) {
            return 0;
        }
        const std::uint8_t lead = m_cur[0];
        std::int32_t more;
        char32_t code;
        if (lead < 0x80) {
            ++m_cur;
            --m_avail;
            if (lead == 0) {
                m_avail = 0;
            }
            return lead;
        }
        if ((lead & 0xE0) == 0xC0) {
            more = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            code = lead & 0x07;
        } else {
            // A continuation byte without a lead, or 11111xxx: skipped.
            ++m_cur;
            --m_avail;
            continue;
        }
        if (m_avail <= more) {
            // The sequence is cut short by the end: the text ends before it.
            m_avail = 0;
            return 0;
        }
        for (std::int32_t i = 1; i <= more; ++i) {
            code = (code << 6) | (m_cur[i] & 0x3F);
        }
        m_cur += more + 1;
        m_avail -= more + 1;
        if (code == 0) {
            m_avail = 0;
        }
        return code;
    }
}

char32_t CTextReader::readUnit16()
{
    if (m_avail < 2) {
        m_avail = 0;
        return 0;
    }
    const char32_t code = static_cast<char32_t>(m_cur[0]) | static_cast<char32_t>(m_cur[1]) << 8;
    m_cur += 2;
    m_avail = code == 0 ? 0 : m_avail - 2;
    return code;
}

char32_t CTextReader::readUnit32()
{
    if (m_avail < 4) {
        m_avail = 0;
        return 0;
    }
    const char32_t code = static_cast<char32_t>(m_cur[0]) | static_cast<char32_t>(m_cur[1]) << 8 |
                          static_cast<char32_t>(m_cur[2]) << 16 | static_cast<char32_t>(m_cur[3]) << 24;
    m_cur += 4;
    m_avail = code == 0 ? 0 : m_avail - 4;
    return code;
}

char32_t CTextReader::readUnit8()
{
    if (m_avail < 1) {
        return 0;
    }
    const char32_t code = m_cur[0];
    ++m_cur;
    m_avail = code == 0 ? 0 : m_avail - 1;
    return code;
}

char32_t CTextReader::nextChar()
{
    for (;;) {
        char32_t c;
        const std::int32_t pushed = m_pushedBack.count();
        if (pushed > 0) {
            const CTextPushback back = m_pushedBack[pushed - 1];
            m_pushedBack.setCount(pushed - 1);
            c = back.ch;
            m_line = back.line;
            m_column = back.column;
        } else {
            c = (this->*m_decode)();
            if (c == 0) {
                return 0;
            }
            if (m_newlinePending) {
                ++m_line;
                m_column = 1;
                m_newlinePending = false;
            } else {
                // Unsigned steps: an absurdly long line wraps instead of overflowing.
                m_column = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_column) + 1u);
            }
        }
        switch (c) {
        case 13:
            continue;
        case 9: {
            const auto column = static_cast<std::uint32_t>(m_column);
            m_column = static_cast<std::int32_t>(column + ((0u - column) & 3u));
            if (m_lineStart) {
                continue;
            }
            return c;
        }
        case 10: {
            m_newlinePending = true;
            m_lineStart = true;
            const bool drop = m_skipNextLineFeed;
            m_skipNextLineFeed = m_skipLineFeeds;
            if (drop) {
                continue;
            }
            return c;
        }
        case 32:
            if (m_lineStart) {
                continue;
            }
            return c;
        default:
            m_lineStart = false;
            return c;
        }
    }
}

void CTextReader::unreadChar(char32_t code)
{
    m_pushedBack.add(CTextPushback{code, m_line, m_column});
}

CError* CTextReader::positionError(int line, const char* message, const CTextPos& at) const
{
    return makeError(nullptr, kCTextReaderSourcePath, line, emptyString, message, m_name, CString::initInt(at.line),
                     CString::initInt(at.column));
}

CError* CTextReader::readChar(char32_t& out)
{
    for (;;) {
        char32_t c = nextChar();
        if (c == '/' && !m_noComments && !m_inDirective) {
            const CTextPos start = position();
            const bool saved = m_skipLineFeeds;
            setSkipFlags(false);
            c = nextChar();
            if (c == '/') {
                c = nextChar();
                if (c == '$') {
                    m_inDirective = true;
                    CError* err = readDirective();
                    m_inDirective = false;
                    if (err != nullptr) {
                        return makeError(err, kCTextReaderSourcePath, __LINE__);
                    }
                } else {
                    // A line comment, empty when c is its line feed already.
                    while (c != 10 && c != 0) {
                        c = nextChar();
                    }
                }
            } else if (c == '*') {
                if (CError* err = skipCommentBlock(start)) {
                    return makeError(err, kCTextReaderSourcePath, __LINE__);
                }
            } else {
                setSkipFlags(saved);
                unreadChar(c);
                out = '/';
                m_line = start.line;
                m_column = start.column;
                m_escaped = false;
                return nullptr;
            }
            setSkipFlags(saved);
            continue;
        }
        if (c == '\\') {
            const CTextPos start = position();
            const bool saved = m_skipLineFeeds;
            setSkipFlags(false);
            c = nextChar();
            setSkipFlags(saved);
            m_escaped = true;
            switch (c) {
            case 'b':
                out = 8;
                return nullptr;
            case 'n':
                out = 10;
                return nullptr;
            case 'r':
                out = 13;
                return nullptr;
            case 't':
                out = 9;
                return nullptr;
            case 'u':
            case 'U':
            case 'x':
                if (CError* err = readHex(c == 'u' ? 4 : (c == 'U' ? 8 : -1), out, start)) {
                    return makeError(err, kCTextReaderSourcePath, __LINE__);
                }
                return nullptr;
            case ' ':
            case '\t':
                // Line continuation: the coming line end is dropped.
                m_skipNextLineFeed = true;
                continue;
            case '\n':
                // Line continuation at the line end itself: the escape consumed that line feed,
                // and the next line's own end stays.
                continue;
            case 0:
                return positionError(__LINE__,
                                     "@kepstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', "
                                     "line %2, pos %3).",
                                     start);
            default:
                out = c;
                return nullptr;
            }
        }
        out = c;
        m_escaped = false;
        return nullptr;
    }
}

CError* CTextReader::skipCommentBlock(const CTextPos& start)
{
    bool star = false;
    for (;;) {
        const char32_t c = nextChar();
        if (c == 0) {
            return positionError(__LINE__,
                                 "@kepstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file "
                                 "'%1', line %2, pos %3).",
                                 start);
        }
        if (star && c == '/') {
            break;
        }
        star = c == '*';
    }
    m_lineStart = true;
    return nullptr;
}

CError* CTextReader::readHex(int digits, char32_t& out, const CTextPos& start)
{
    char32_t value = 0;
    int count = 0;
    for (;;) {
        const char32_t c = nextChar();
        const int digit = hexDigitValue(c);
        if (digit >= 0) {
            value = value * 16 + static_cast<char32_t>(digit);
            if (digits >= 0) {
                ++count;
                if (count == digits) {
                    out = value;
                    return nullptr;
                }
            } else {
                count = 1;
            }
            continue;
        }
        if (digits >= 0) {
            return positionError(__LINE__,
                                 "@kepstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', "
                                 "line %2, pos %3).",
                                 start);
        }
        if (count == 0) {
            return positionError(__LINE__,
                                 "@kepstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line "
                                 "%2, pos %3).",
                                 start);
        }
        unreadChar(c);
        out = value;
        return nullptr;
    }
}

CError* CTextReader::parseId(CString& out, CTextPos* where, char32_t extra1, char32_t extra2)
{
    out.assignText("");
    const bool saved = m_skipLineFeeds;
    setSkipFlags(false);
    m_lineStart = true;
    for (;;) {
        char32_t c = 0;
        if (CError* err = readChar(c)) {
            return makeError(err, kCTextReaderSourcePath, __LINE__);
        }
        if (out.isEmpty() && where != nullptr) {
            *where = position();
        }
        // The extras never match the end, so an extra of 0 cannot make the identifier endless.
        if (isAsciiLetterCode(c) || c == '_' || (c != 0 && (c == extra1 || c == extra2))) {
            out.appendChar(c);
            continue;
        }
        if (isDigit(c)) {
            if (out.isEmpty()) {
                return makeError(nullptr, kCTextReaderSourcePath, __LINE__, emptyString,
                                 "@kepstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered (file "
                                 "'%2', line %3, pos %4).",
                                 CString::initInt(static_cast<std::int32_t>(c)), m_name, CString::initInt(m_line),
                                 CString::initInt(m_column));
            }
            out.appendChar(c);
            continue;
        }
        if (out.isEmpty()) {
            return positionError(__LINE__,
                                 "@kepstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line "
                                 "%2, pos %3).",
                                 position());
        }
        if (c != 10 || !saved) {
            unreadChar(c);
        }
        setSkipFlags(saved);
        return nullptr;
    }
}

CError* CTextReader::parseStr(CString& out, CTextPos* where, bool allowUnquoted)
{
    out.assignText("");
    const bool savedNoComments = m_noComments;
    const bool saved = m_skipLineFeeds;
    setSkipFlags(false);
    char32_t quote = '"';
    int pieces = 0;
    for (;;) {
        m_lineStart = true;
        char32_t c = 0;
        if (CError* err = readChar(c)) {
            return makeError(err, kCTextReaderSourcePath, __LINE__);
        }
        const bool opens = (c == '"' || c == '\'') && (pieces == 0 || c == quote);
        if (!opens) {
            if (pieces > 0) {
                if (c == 10 && saved) {
                    continue;
                }
                unreadChar(c);
                break;
            }
            if (!allowUnquoted) {
                return positionError(__LINE__,
                                     "@kepstr_CTextReader_parseStr_StringStartExpected String's starting quote "
                                     "expected (file '%1', line %2, pos %3).",
                                     position());
            }
            unreadChar(c);
            if (CError* err = parseWord(out, where)) {
                return makeError(err, kCTextReaderSourcePath, __LINE__);
            }
            break;
        }
        if (pieces == 0) {
            quote = c;
            if (where != nullptr) {
                *where = position();
            }
        }
        m_noComments = true;
        ++pieces;
        for (;;) {
            if (CError* err = readChar(c)) {
                return makeError(err, kCTextReaderSourcePath, __LINE__);
            }
            if (c == quote && !m_escaped) {
                m_noComments = savedNoComments;
                break;
            }
            if (c == 0) {
                return positionError(__LINE__,
                                     "@kepstr_CTextReader_parseStr_PrematureEOF Premature end of file when reading "
                                     "string (file '%1', line %2, pos %3).",
                                     position());
            }
            if (c == 10 && !m_escaped) {
                return positionError(__LINE__,
                                     "@kepstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading string "
                                     "(file '%1', line %2, pos %3).",
                                     position());
            }
            out.appendChar(c);
        }
    }
    setSkipFlags(saved);
    return nullptr;
}

CError* CTextReader::parseWord(CString& out, CTextPos* where)
{
    out.assignText("");
    const bool saved = m_skipLineFeeds;
    setSkipFlags(false);
    if (where != nullptr) {
        *where = position();
    }
    for (;;) {
        char32_t c = 0;
        if (CError* err = readChar(c)) {
            return makeError(err, kCTextReaderSourcePath, __LINE__);
        }
        if (isAsciiLetterCode(c) || isDigit(c) || c == '-' || c == '_') {
            out.appendChar(c);
            continue;
        }
        if (c != 0 && c != 10) {
            unreadChar(c);
        }
        break;
    }
    setSkipFlags(saved);
    return nullptr;
}

CError* CTextReader::readDirective()
{
    char32_t c;
    do {
        c = nextChar();
    } while (c != 10 && c != 0);
    return nullptr;
}

} // namespace kep
