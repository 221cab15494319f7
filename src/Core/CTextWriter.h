#pragma once
// Text lines written to a file as UTF-8 through a 32 KB buffer. No byte-order mark is written.
// A writer is opened (a new file, or a file someone else opened and hands over), written, and
// closed; the destructor flushes and closes what close did not. One thread at a time.

#include "Core/COutputBufStream.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CString.h"

namespace kep {

class CFileBase;

class CTextWriter {
public:
    // Line end: one line feed. The file is closed and the buffer has no target.
    CTextWriter();
    // Flushes (an error goes to the log), then closes the file.
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Flushes, then opens path for rewriting (emptied, created when missing).
    CError* open(const CString& path);
    // Flushes, then takes over an open, writable file (which is left closed); writing starts at
    // position 0 of it, and a lock it held stays held.
    CError* inherit(CFileBase& openFile);
    // The text up to its first 0 character as UTF-8, then with newLine the line end.
    CError* write(const CString& text, bool newLine);
    // Passes the buffered bytes to the file.
    CError* flush();
    // Flushes; with truncate cuts the file after the bytes written; closes it (releasing a lock).
    CError* close(bool truncate);

private:
    CError* writeText(const CString& text);

    CString m_lineEnd;
    CFileWriter m_file;
    COutputBufStream m_stream;
};

} // namespace kep
