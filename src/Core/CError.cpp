/*
 * Builds error lists line by line and turns them into log lines, standard output or text.
 * makeError starts a list or extends the one passed in, and callers hand its result upwards. At
 * the end of that path freeError, logAndFree and takeErrorText destroy the list, while the other
 * functions only read it.
 */
#include "Core/CError.h"

#include "Core/CConsole.h"
#include "Core/CSystem.h"

#include <cstdio>

namespace kep {

namespace {

// The text of a message: what follows the first blank of an "@identifier text" message; a message
// without a leading "@", or an "@" message without a blank, is used whole.
CString messageText(const CString& message)
{
    // makeError passes only messages that are not empty, so character 0 exists. In "@id Bad file"
    // the blank is at index 3 and the text starts at 4.
    if (message.charAt(0) == '@') {
        for (int i = 1; i < message.length(); ++i) {
            if (message.charAt(i) == ' ') {
                return CString::initSubstring(message, i + 1, -1);
            }
        }
    }
    return message;
}

} // namespace

CError* makeError(CError* err, const CString& path, std::int32_t line, const CString& name, const CString& message,
                  const CString& a1, const CString& a2, const CString& a3, const CString& a4, const CString& a5)
{
    if (err == nullptr) {
        err = new CError;
    }
    if (!message.isEmpty()) {
        const CString* const args[] = {&a1, &a2, &a3, &a4, &a5};
        err->lines.addOwned(CStringList::makeItem(formatMessage(messageText(message), args, 5)));
    } else if (err->lines.isEmpty()) {
        err->lines.addNew();
    }
    CString* trace = err->lines.addNew();
    trace->append(path);
    trace->appendText("( ");
    trace->append(CString::initInt(line));
    if (!name.isEmpty()) {
        trace->appendText(" ) // ");
        trace->append(name);
    } else {
        trace->appendText(" )");
    }
    return err;
}

void freeError(CError* err) noexcept
{
    delete err;
}

void logAndFree(CError* err)
{
    if (err != nullptr) {
        logErrors(err);
        freeError(err);
    }
}

void logErrors(const CError* err)
{
    if (err == nullptr) {
        return;
    }
    for (const CString* line : err->lines) {
        // As a "%s" into 1024 bytes: ends at the first zero character, at most 1023 bytes.
        char buffer[1024];
        int n = 0;
        // Stops at index 1023 at the latest, which leaves room for the closing zero.
        for (; n < line->length() && n < static_cast<int>(sizeof buffer) - 1; ++n) {
            const char32_t c = line->charAt(n);
            if (c == 0) {
                break;
            }
            // Characters above 255 lose their upper bits: U+0141 is logged as byte 0x41, "A".
            buffer[n] = static_cast<char>(c & 0xFF);
        }
        buffer[n] = 0;
        consolePrint(buffer, true);
    }
}

void printErrors(const CError* err)
{
    if (err == nullptr) {
        return;
    }
    std::fputc('\n', stdout);
    CBuffer<char> utf8;
    for (const CString* line : err->lines) {
        encodeUtf8(utf8, *line);
        std::fwrite(utf8.data(), 1, static_cast<std::size_t>(utf8.size() - 1), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

CString errorToText(const CError* err)
{
    CString text;
    if (err != nullptr) {
        for (const CString* line : err->lines) {
            text.append(*line);
            text.appendChar('\n');
        }
    }
    return text;
}

bool takeErrorText(CError* err, CString& out, bool allLines)
{
    // Emptied before the null test, so out holds no old text even when false is returned.
    out.assignText("");
    if (err == nullptr) {
        return false;
    }
    // A list without lines gives n = 0: out stays empty, but the list is still freed and true
    // returned.
    const int n = allLines ? err->lines.count() : (err->lines.isEmpty() ? 0 : 1);
    for (int i = 0; i < n; ++i) {
        out.append(*err->lines[i]);
        out.appendChar('\n');
    }
    freeError(err);
    return true;
}

CString errorReason(const CError* err)
{
    CString text = err != nullptr && !err->lines.isEmpty() ? CString::initTrimmed(*err->lines[0]) : CString();
    // Removes a single full stop: " File not found. " becomes "File not found", while "Wait..."
    // keeps two of its three.
    if (text.length() > 0 && text.charAt(text.length() - 1) == '.') {
        text = CString::initSubstring(text, 0, text.length() - 1);
    }
    return text;
}

} // namespace kep
