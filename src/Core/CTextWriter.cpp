/*
 * Writes strings to a file through a buffered stream that sits on top of the file object, both
 * held as members. Opening or inheriting prepares the file first and then attaches the stream to
 * it, and text reaches the file only when the stream passes its bytes on. Errors from the lower
 * calls are wrapped with the source path and line and returned at once, so the steps after a
 * failed one are not run.
 */
#include "Core/CTextWriter.h"

#include "Core/CFileBase.h"

namespace kep {

namespace {

constexpr const char* kCTextWriterSourcePath = "Core/CTextWriter";

} // namespace

CTextWriter::CTextWriter() : m_lineEnd("\n") {}

CTextWriter::~CTextWriter()
{
    // A destructor cannot return an error list, so the list ends here: logged, then freed.
    if (CError* err = flush()) {
        logErrors(err);
        freeError(err);
    }
}

CError* CTextWriter::open(const CString& path)
{
    // Bytes still in the buffer belong to the previous target, so they must leave before m_file
    // changes.
    if (CError* err = flush()) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    if (CError* err = m_file.open(path, false)) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    if (CError* err = m_stream.open(&m_file)) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CTextWriter::inherit(CFileBase& openFile)
{
    if (CError* err = flush()) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    if (CError* err = m_file.inherit(openFile)) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    if (CError* err = m_stream.open(&m_file)) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CTextWriter::writeText(const CString& text)
{
    // Only a bare pointer is passed, without a length, so the text's terminating 0 is what ends
    // it.
    return text.isWide() ? m_stream.writeTextWide(text.data32(), false) : m_stream.writeText(text.data8(), false);
}

CError* CTextWriter::write(const CString& text, bool newLine)
{
    if (CError* err = writeText(text)) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    if (newLine) {
        if (CError* err = writeText(m_lineEnd)) {
            return makeError(err, kCTextWriterSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CTextWriter::flush()
{
    if (CError* err = m_stream.flush()) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CTextWriter::close(bool truncate)
{
    if (CError* err = flush()) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    // Cutting comes after the flush, since buffered bytes would otherwise not yet count as
    // written. An error in either step returns before m_file is closed.
    if (truncate) {
        if (CError* err = m_file.truncate()) {
            return makeError(err, kCTextWriterSourcePath, __LINE__);
        }
    }
    if (CError* err = m_file.close()) {
        return makeError(err, kCTextWriterSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
