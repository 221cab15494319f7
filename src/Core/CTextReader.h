#pragma once
// A whole text file in memory, handed out character by character in one of four encodings, with
// the line and column of every character kept for messages; on top of that a small tokenizer:
// line and block comments, backslash escapes with hexadecimal code points, identifiers, quoted
// strings made of adjacent pieces, and bare words.
//
// Character level (nextChar): carriage returns are dropped, leading spaces and tabs of every line
// are dropped, and line feeds are dropped while the skip flags are set (as after open). Line and
// column count every byte's character, dropped ones included; a tab moves the column to the next
// multiple of 4. Character code 0 is the end of the text everywhere: a 0 in the text ends it too.
//
// The text comes from outside: malformed encodings, unfinished escapes, comments and strings give
// error lists or end the text, and every operation consumes input or stops at the end, so no
// input makes the reader loop for ever. Errors name the reader's name, a line and a column.
//
// A reader is opened once, read, and destroyed; one thread at a time.

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CFileReader;
class CPosInputStream;

// A character given back with its position.
struct CTextPushback {
    char32_t ch;        // character code
    std::int32_t line;  // from 1
    std::int32_t column;
};

// The position of a token's first character.
struct CTextPos {
    std::int32_t line = 0;
    std::int32_t column = 0;
    const CString* file = nullptr; // the reader's name
};

class CTextReader : public CCheckedObject {
public:
    // Encodings of open.
    static constexpr int kEncodingUtf8 = 0;
    static constexpr int kEncodingUnit16 = 1; // 16-bit little-endian units (any value but 0, 2, 3)
    static constexpr int kEncodingUnit32 = 2; // 32-bit little-endian units
    static constexpr int kEncodingUnit8 = 3;  // single bytes

    CTextReader() = default;
    ~CTextReader() override = default;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // Reads the whole file from its current position (its size in one exact read) and prepares
    // for reading; the file may be closed afterwards. The name for messages is the file's name.
    // Files of 2 GB and more are refused.
    CError* open(CFileReader& file, bool noComments, int encoding);
    // The same for any positioned stream, with the name given.
    CError* open(CPosInputStream& stream, const CString& name, bool noComments, int encoding);

    // The next character after line-end and indentation handling; 0 at the end.
    char32_t nextChar();
    // Gives a character back with the current line and column; the next nextChar returns it and
    // restores that position. Characters given back are read again last first.
    void unreadChar(char32_t code);
    // The next character after comments and escapes (escaped() tells which came from an escape).
    CError* readChar(char32_t& out);
    // Skips the rest of a block comment whose "/*" began at start.
    CError* skipCommentBlock(const CTextPos& start);
    // A hexadecimal code of exactly digits digits, or of any number of digits (at least one) with
    // digits -1; 32-bit, so older digits shift out. Errors carry start (the escape's backslash).
    CError* readHex(int digits, char32_t& out, const CTextPos& start);
    // An identifier: letters, '_', extra1, extra2 and (not first) digits; indentation before it is
    // dropped. An extra of 0 allows nothing more. where (may be null) gets its first position.
    CError* parseId(CString& out, CTextPos* where, char32_t extra1 = 0, char32_t extra2 = 0);
    // A string of one or more adjacent quoted pieces ('"' or '\'', the first piece's quote for
    // all), or with allowUnquoted a bare word (parseWord). where gets the first quote's position.
    CError* parseStr(CString& out, CTextPos* where, bool allowUnquoted);
    // A bare word of letters, digits, '-' and '_' (may be empty); a line feed or the end after it
    // is dropped.
    CError* parseWord(CString& out, CTextPos* where);

    // The current position (of the last character read) with the reader's name.
    CTextPos position() const noexcept { return CTextPos{m_line, m_column, &m_name}; }
    std::int32_t line() const noexcept { return m_line; }
    std::int32_t column() const noexcept { return m_column; }
    const CString& name() const noexcept { return m_name; }
    // True when the last character from readChar came from a backslash escape.
    bool escaped() const noexcept { return m_escaped; }
    // Line feeds reach the caller only with both flags cleared: skipNextLineFeed drops the next
    // one, and after each line feed it takes the value of skipLineFeeds again.
    void setSkipLineFeeds(bool skipNext, bool skipAll) noexcept
    {
        m_skipNextLineFeed = skipNext;
        m_skipLineFeeds = skipAll;
    }

protected:
    // Handles the rest of a directive line (after "//$"); the base reads up to and including the
    // line feed. Line feeds reach it as characters.
    virtual CError* readDirective();

private:
    using Decoder = char32_t (CTextReader::*)();

    char32_t readUtf8();
    char32_t readUnit16();
    char32_t readUnit32();
    char32_t readUnit8();

    // Both skip flags take the value.
    void setSkipFlags(bool value) noexcept
    {
        m_skipNextLineFeed = value;
        m_skipLineFeeds = value;
    }
    // A new error list: message with the reader's name, line and column.
    CError* positionError(int line, const char* message, const CTextPos& at) const;

    bool m_lineStart = true;
    bool m_noComments = false;
    CString m_name;
    Decoder m_decode = &CTextReader::readUtf8;
    CBuffer<std::uint8_t> m_text;
    const std::uint8_t* m_cur = nullptr;
    std::int32_t m_avail = 0;
    std::int32_t m_line = 1;
    std::int32_t m_column = 0;
    bool m_newlinePending = false;
    bool m_inDirective = false;
    bool m_skipNextLineFeed = true;
    bool m_skipLineFeeds = true;
    bool m_escaped = false;
    CArray<CTextPushback, 4> m_pushedBack;
};

} // namespace kep
