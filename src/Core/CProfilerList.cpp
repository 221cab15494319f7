/*
 * Loads a shared text file of numbers and names into two maps, gives new names a number and writes
 * the whole set back. open locks the file and fills the maps through readEntries and addEntry;
 * find, add and nameOf then work in memory, and save writes the lines out from the number map. A
 * non-null m_file is the one sign that the file is held between open and save. The number map
 * stores pointers to keys that live inside the name map, so the two maps belong together and are
 * cleared together.
 */
#include "Core/CProfilerList.h"

#include "Core/CFileReader.h"
#include "Core/CTextReader.h"
#include "Core/CTextWriter.h"

#include <limits>

namespace kep {

namespace {

constexpr const char* kCProfilerListSourcePath = "Core/CProfilerList";

// Between two attempts at the lock.
constexpr std::int32_t kLockPollMilliseconds = 10;

} // namespace

// Defined here because the header only declares CFileReader; the delete needs the complete type to
// run its destructor.
void CProfilerList::CFileReaderDeleter::operator()(CFileReader* file) const noexcept
{
    delete file;
}

CProfilerList::CProfilerList(const CString& path) : m_path(path) {}

CProfilerList::~CProfilerList() = default;

CError* CProfilerList::dropFile(CError* err, int line)
{
    // Closed by an explicit call first, since the reset that follows has no way to hand an error
    // back.
    CError* closeError = m_file->close();
    m_file.reset();
    if (closeError != nullptr) {
        // The first failure is the one to report; the other one goes to the log.
        if (err != nullptr) {
            logErrors(closeError);
            freeError(closeError);
        } else {
            err = closeError;
        }
    }
    // line is the caller's, so the trace names the step in open that gave up and not this helper.
    return err != nullptr ? makeError(err, kCProfilerListSourcePath, line) : nullptr;
}

CError* CProfilerList::open(std::int32_t timeoutMilliseconds)
{
    // The number map goes first, as its values point at keys that the next line destroys.
    m_byNumber.clear();
    m_byName.clear();
    m_highest = -1;
    // The old file goes first: closing it later would drop the new lock, which belongs to the
    // process.
    m_file.reset();
    m_file.reset(new CFileReader());
    // A file that failed to open needs no close, so this path resets it directly and does not go
    // through dropFile.
    if (CError* err = m_file->open(m_path, true)) {
        m_file.reset();
        return makeError(err, kCProfilerListSourcePath, __LINE__);
    }
    bool locked = false;
    if (CError* err = m_file->lock(locked, timeoutMilliseconds, kLockPollMilliseconds)) {
        return dropFile(err, __LINE__);
    }
    // Running out of time is no error of lock: it returns null with locked still false, so it
    // needs a test of its own. A close error then takes the place of the "not locked" message.
    if (!locked) {
        if (CError* err = dropFile(nullptr, __LINE__)) {
            return err;
        }
        return makeError(nullptr, kCProfilerListSourcePath, __LINE__, emptyString, "@kepstr_CProfilerList_open File was not locked.");
    }
    if (CError* err = readEntries()) {
        return dropFile(err, __LINE__);
    }
    if (timeoutMilliseconds < 0) {
        return dropFile(nullptr, __LINE__);
    }
    return nullptr;
}

CError* CProfilerList::readEntries()
{
    CTextReader reader;
    if (CError* err = reader.open(*m_file, true, CTextReader::kEncodingUtf8)) {
        return makeError(err, kCProfilerListSourcePath, __LINE__);
    }
    // The loop below finds the end of a line by seeing character 10, so line feeds have to come
    // through.
    reader.setSkipLineFeeds(false, false);
    // The first two fields of the line (number and name); later ones are ignored.
    CString fields[2];
    // Index of the field being filled. It stops at 2, which drops the rest of the line: "7;draw;x"
    // gives number 7 and name "draw".
    int field = 0;
    for (;;) {
        const char32_t c = reader.nextChar();
        if (c == 0 || c == 10) {
            // A line whose only field is empty holds no entry.
            if (field > 0 || !fields[0].isEmpty()) {
                // Runs at the end of the text too, so a last line without a line feed still
                // counts. A first field that is no number is filed as 0.
                addEntry(fields[1], fields[0].toInt(0));
            }
            if (c == 0) {
                return nullptr;
            }
            fields[0].assignText("");
            fields[1].assignText("");
            field = 0;
        } else if (c == ';') {
            if (field < 2) {
                ++field;
            }
        } else if (field < 2) {
            fields[field].appendChar(c);
        }
    }
}

void CProfilerList::addEntry(const CString& name, std::int32_t number)
{
    auto* named = m_byName.findOrInsert(name);
    named->value = number;
    // Points at the key inside the map, not at the name parameter, which may be a buffer that
    // readEntries reuses for the next line. If "a" comes with 3 and then 5, "a" maps to 5 while 3
    // and 5 both lead to "a".
    m_byNumber.findOrInsert(number)->value = &named->key;
    if (number > m_highest) {
        m_highest = number;
    }
}

CError* CProfilerList::save()
{
    CTextWriter writer;
    if (m_file != nullptr) {
        // Save ends the hold either way: on failure the file is closed, which releases the lock.
        CError* err = writer.inherit(*m_file);
        m_file.reset();
        if (err != nullptr) {
            return makeError(err, kCProfilerListSourcePath, __LINE__);
        }
    } else if (CError* err = writer.open(m_path)) {
        return makeError(err, kCProfilerListSourcePath, __LINE__);
    }
    for (const auto& entry : m_byNumber) {
        CString line = CString::initInt(entry.key);
        line.appendText(";");
        line.append(*entry.value);
        if (CError* err = writer.write(line, true)) {
            return makeError(err, kCProfilerListSourcePath, __LINE__);
        }
    }
    if (CError* err = writer.close(true)) {
        return makeError(err, kCProfilerListSourcePath, __LINE__);
    }
    return nullptr;
}

bool CProfilerList::find(const CString& name, std::int32_t& number) const
{
    const auto* node = m_byName.find(name);
    if (node == nullptr) {
        return false;
    }
    number = node->value;
    return true;
}

bool CProfilerList::add(const CString& name, std::int32_t& number)
{
    if (find(name, number)) {
        return true;
    }
    // Tested before the addition below, which would overflow at this value.
    if (m_highest == std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    addEntry(name, m_highest + 1);
    // addEntry has just raised m_highest to the new number. Gaps are not refilled: with 0 and 9 in
    // the list, the next name gets 10.
    number = m_highest;
    return true;
}

const CString* CProfilerList::nameOf(std::int32_t number) const
{
    // The pointer handed out is a key of the name map, so it ends with the next open or with the
    // list.
    const auto* node = m_byNumber.find(number);
    return node != nullptr ? node->value : nullptr;
}

} // namespace kep
