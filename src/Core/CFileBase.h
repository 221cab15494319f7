#pragma once
// The open file behind CFileReader and CFileWriter: descriptor, name, flags, and the operations
// both share (position, size, the whole-file lock, truncation, hand-over, closing). Every failure
// names the file, and every failure of a system call its errno.
//
// The names "*" and "*e" stand for the standard streams: "*" is standard input for a reader and
// standard output for a writer, "*e" standard error for a writer. Such a stream holds the name
// "stdin", "stdout" or "stderr" and descriptor 0, 1 or 2; closing it leaves the descriptor open.
//
// Implementation notes: the whole-file lock is an advisory lockf lock between processes, taken
// without blocking (F_TLOCK) and waited for by polling. Such locks belong to the process, not to
// the descriptor: another stream of the same process gets the lock at once, and closing any
// descriptor of the file in this process releases it. Descriptors are opened close-on-exec.
// A file stream is used by one thread at a time.

#include "Core/CError.h"
#include "Core/CPosStream.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CFileBase : public virtual CPosStream {
public:
    CFileBase() = default;
    // Closes; an error goes to the log. A writer is not synchronised to the disk here.
    ~CFileBase() override;

    CError* getPosition(std::int64_t& position) override;
    CError* setPosition(std::int64_t position) override;
    // The size by seeking to the end; the position stays where it was.
    CError* getSize(std::int64_t& size) override;

    // One attempt at the whole-file lock; locked tells whether it was taken. A lock held by
    // another process is no error. The position is kept.
    CError* lock(bool& locked);
    // Attempts until the lock is taken, an attempt fails, or timeoutMilliseconds have passed
    // (0: one attempt; below 0: no limit), sleeping pollMilliseconds between attempts (0 or less:
    // yielding the processor instead). Running out of time is an error.
    CError* lock(bool& locked, std::int32_t timeoutMilliseconds, std::int32_t pollMilliseconds);
    // Cuts a writable file at the current position.
    CError* truncate();
    // Takes over the open, writable file of other, which is left closed with an empty name; this
    // stream, closed first when open, ends at position 0.
    CError* inherit(CFileBase& other);
    // Releases the lock, closes the descriptor and empties the name. Closing a closed stream
    // succeeds. A failure keeps the name.
    CError* close();

    bool isOpen() const noexcept { return m_descriptor >= 0; }
    // -1 while closed.
    int descriptor() const noexcept { return m_descriptor; }
    // As opened, backslashes turned into slashes; "stdin", "stdout" or "stderr" for the standard
    // streams; empty after a successful close.
    const CString& name() const noexcept { return m_name; }
    bool isWritable() const noexcept { return m_writable; }
    bool isLocked() const noexcept { return m_locked; }

protected:
    // The open operations' first steps: closes what is open, stores the name with slashes and
    // sets the flags.
    CError* beginOpen(const CString& name, bool writable);
    // Attaches a standard stream: no system call is made.
    void attachStandard(int descriptor, const char* name);
    // open() of the stored name with flags (close-on-exec added) and permissions 0644; the
    // descriptor, or -1 with errno set.
    int openStoredName(int flags) const;

    int m_descriptor = -1;
    CString m_name;
    bool m_writable = false;
    bool m_locked = false;
    bool m_standard = false; // descriptor 0 to 2 attached by name; never closed here
};

} // namespace kep
