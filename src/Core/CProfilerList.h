#pragma once
// A persistent numbering of named profiler entries kept in one text file that several processes
// share: each line holds a number in decimal, ';' and a name (UTF-8, line feed after each line).
// The product never opens a list; a developer's tool gives the file's path.
//
// Sharing: open with a timeout of 0 or more reads the list and keeps the file open and locked
// until save writes it back, so another process that opens the list in between waits (or fails)
// instead of losing the entries added here. The lock is the advisory whole-file lock of
// Core/CFileBase (lockf), which belongs to the process, not to the open file: it keeps other
// processes out, but inside this process a second list on the same file gets the lock at once,
// and closing any other descriptor of the file in this process drops the lock. So one process
// uses a list file through one CProfilerList at a time and opens the file in no other way while
// the list holds it. One thread at a time.

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>
#include <memory>

namespace kep {

class CFileReader;

class CProfilerList : public CCheckedObject {
public:
    // The list kept in the file at path; nothing is read yet.
    explicit CProfilerList(const CString& path);
    // Closes a file still held (which releases its lock) without saving.
    ~CProfilerList() override;
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // Reads the list, replacing what was read before; the file is created when missing. With a
    // timeout of 0 or more (milliseconds; 0: one attempt) the file stays open and locked until
    // save; below 0 it waits for the lock without limit and releases it after reading. Not
    // getting the lock in time is an error; on any error no file is held.
    CError* open(std::int32_t timeoutMilliseconds);
    // Writes every entry in ascending number order and cuts the file after the last line;
    // releases the file that open held, or else rewrites the file without a lock.
    CError* save();

    // The number of name; false when the list has no such name.
    bool find(const CString& name, std::int32_t& number) const;
    // The number of name; a new name gets the number after the highest one (0 in an empty list).
    // False when the highest number is the largest 32-bit value and the name is new.
    bool add(const CString& name, std::int32_t& number);
    // The name of number, or null.
    const CString* nameOf(std::int32_t number) const;
    // Entries by number (a name given two numbers is counted twice).
    std::int32_t count() const noexcept { return m_byNumber.count(); }
    // The largest number; -1 for an empty list.
    std::int32_t highestNumber() const noexcept { return m_highest; }
    // True between an open with a timeout of 0 or more and save.
    bool isHeld() const noexcept { return m_file != nullptr; }
    const CString& path() const noexcept { return m_path; }

private:
    struct CFileReaderDeleter {
        void operator()(CFileReader* file) const noexcept;
    };

    // Files the entry (a repeated name takes the later number, a repeated number the later name).
    void addEntry(const CString& name, std::int32_t number);
    // Closes and deletes the held file; err (may be null) gets any close error appended.
    CError* dropFile(CError* err, int line);
    // Fills the maps from the held file's text.
    CError* readEntries();

    CString m_path;
    std::unique_ptr<CFileReader, CFileReaderDeleter> m_file;
    CMap<std::int32_t, const CString*> m_byNumber; // values point at keys of m_byName
    CMap<CString, std::int32_t> m_byName;
    std::int32_t m_highest = -1;
};

} // namespace kep
