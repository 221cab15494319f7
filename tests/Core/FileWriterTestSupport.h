#pragma once
// The writes of one test through a stand-in for the file writer's system call (CFileWriter::
// setSystemWrite): a small file system that has room for budget more bytes (then ENOSPC), and a
// device that fails (EIO) once failAfter bytes went to the file failInode; with failOnce the device
// works again after that one failure.

#include "Core/CFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace glent::test {

struct FileWriterFaults {
    static inline std::int64_t budget = -1; // -1: no limit
    static inline ino_t failInode = 0;      // 0: none
    static inline std::int64_t failAfter = 0;
    static inline bool failOnce = false;

    static ssize_t write(int descriptor, const void* data, std::size_t count)
    {
        struct stat status {};
        const bool failing = failInode != 0 && ::fstat(descriptor, &status) == 0 && status.st_ino == failInode;
        std::int64_t& left = failing ? failAfter : budget;
        if (!failing && budget < 0) {
            return ::write(descriptor, data, count);
        }
        if (left <= 0) {
            if (failing && failOnce) {
                failInode = 0;
            }
            errno = failing ? EIO : ENOSPC;
            return -1;
        }
        const ssize_t n = ::write(descriptor, data, std::min<std::size_t>(count, static_cast<std::size_t>(left)));
        if (n > 0) {
            left -= n;
        }
        return n;
    }

    // The device fails part-way through the file at path (any of its names).
    static bool failFile(const std::string& path, std::int64_t after, bool once)
    {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return false;
        }
        failInode = status.st_ino;
        failAfter = after;
        failOnce = once;
        return true;
    }
};

// Installs FileWriterFaults for its lifetime.
class FileWriterFaultScope {
public:
    FileWriterFaultScope() { kep::CFileWriter::setSystemWrite(&FileWriterFaults::write); }
    ~FileWriterFaultScope()
    {
        kep::CFileWriter::setSystemWrite(nullptr);
        FileWriterFaults::budget = -1;
        FileWriterFaults::failInode = 0;
        FileWriterFaults::failOnce = false;
    }
    FileWriterFaultScope(const FileWriterFaultScope&) = delete;
    FileWriterFaultScope& operator=(const FileWriterFaultScope&) = delete;
};

} // namespace glent::test
