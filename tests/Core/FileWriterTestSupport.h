#pragma once
// The writes of one test through a stand-in for the file writer's system call (CFileWriter::
// setSystemWrite): a small file system that has room for budget more bytes (then ENOSPC), and a
// device that fails (EIO) once failAfter bytes went to the file failInode; with failOnce the device
// works again after that one failure. And, for a child process (ChildProcess), a writer that stops
// at an exact byte of a file: it dies there, as a killed program or a power loss leaves a file,
// or it holds there until the test lets it go on; and a file that such a program left torn.

#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/FileTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace glent::test {

// Letters that do not pack much, varied by seed, so that a file torn part-way mixes two different
// streams.
inline std::string letterNoise(std::uint32_t seed, std::size_t length)
{
    std::string out(length, 'a');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (seed >> 24) % 26);
    }
    return out;
}

// The names in folder, sorted.
inline std::vector<std::string> sortedNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The payload of the one compressed data block of id in the file at path, "<unreadable>" or
// "<bad block>".
inline std::string blockContentOf(const std::string& path, std::uint32_t id)
{
    kep::CFileReader reader;
    kep::CString name;
    kep::decodeUtf8(name, path.data(), static_cast<int>(path.size()));
    if (kep::CError* err = reader.open(name)) {
        kep::freeError(err);
        return "<unreadable>";
    }
    kep::CBuffer<std::uint8_t> out;
    if (kep::CError* err = reader.readCompressedData(out, id)) {
        kep::freeError(err);
        return "<bad block>";
    }
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.size()));
}

inline kep::CBuffer<std::uint8_t> byteBufferOf(const std::string& text)
{
    kep::CBuffer<std::uint8_t> out;
    out.alloc(static_cast<std::int32_t>(text.size()));
    std::copy(text.begin(), text.end(), out.data());
    return out;
}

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

// In a child process: the writes of the file whose name (in the folder, without it) is name stop
// once after bytes went to it: the process dies there (SIGKILL) or holds there
// (ChildProcess::holdHere) and then goes on. With hidden, the file is the hidden file beside name
// written hidden-th (1: the first), as a writer's temporary copies are named ".<name>.<...>"; the
// file is told by what /proc says the descriptor names.
struct WriteStop {
    enum class Action { Die, Hold };
    static inline std::string name;
    static inline int hidden = 0;
    static inline std::int64_t after = 0;
    static inline Action action = Action::Die;
    static inline ino_t seenHidden = 0; // the hidden file written last
    static inline int hiddenCount = 0;

    static void install(std::string file, int hiddenFile, std::int64_t bytes, Action act)
    {
        name = std::move(file);
        hidden = hiddenFile;
        after = bytes;
        action = act;
        seenHidden = 0;
        hiddenCount = 0;
        kep::CFileWriter::setSystemWrite(&WriteStop::write);
    }

    static ssize_t write(int descriptor, const void* data, std::size_t count)
    {
        if (name.empty() || !isTheFile(descriptor)) {
            return ::write(descriptor, data, count);
        }
        if (static_cast<std::int64_t>(count) <= after) {
            const ssize_t n = ::write(descriptor, data, count);
            after -= n > 0 ? n : 0;
            return n;
        }
        const ssize_t n = after > 0 ? ::write(descriptor, data, static_cast<std::size_t>(after)) : 0;
        name.clear();
        if (action == Action::Die) {
            ::kill(::getpid(), SIGKILL);
        }
        ChildProcess::holdHere();
        return n > 0 ? n : ::write(descriptor, data, count);
    }

private:
    static bool isTheFile(int descriptor)
    {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        char target[4096];
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length <= 0) {
            return false;
        }
        const std::string path(target, static_cast<std::size_t>(length));
        const std::string base = path.substr(path.rfind('/') + 1);
        if (hidden == 0) {
            return base == name;
        }
        if (base.rfind("." + name + ".", 0) != 0) {
            return false;
        }
        struct stat status {};
        if (::fstat(descriptor, &status) != 0) {
            return false;
        }
        if (status.st_ino != seenHidden) {
            seenHidden = status.st_ino;
            ++hiddenCount;
        }
        return hiddenCount == hidden;
    }
};

// For its lifetime: a full disk for the writes to the file at path (under any of its names);
// every write tried there is counted.
class FullDiskForFile {
public:
    explicit FullDiskForFile(const std::string& path)
    {
        struct stat status {};
        inode_ = ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
        writes_ = 0;
        kep::CFileWriter::setSystemWrite(&FullDiskForFile::write);
    }
    ~FullDiskForFile() { kep::CFileWriter::setSystemWrite(nullptr); }
    FullDiskForFile(const FullDiskForFile&) = delete;
    FullDiskForFile& operator=(const FullDiskForFile&) = delete;

    // The writes to the file tried so far.
    static int tried() { return writes_.load(); }

private:
    static ssize_t write(int descriptor, const void* data, std::size_t count)
    {
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && status.st_ino == inode_) {
            ++writes_;
            errno = ENOSPC;
            return -1;
        }
        return ::write(descriptor, data, count);
    }

    static inline std::atomic<ino_t> inode_{0};
    static inline std::atomic<int> writes_{0};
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

// Copies the folder from to the new folder to, hidden files included, as a file manager, a backup
// restore, a sync tool or a move to another file system does: every file there is a new one (its
// own inode number, one name). True when every file was copied.
inline bool copyFolder(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    return !error;
}

// Another program rewrites the file at path (a UTF-8 path of a file with several names, so that it is
// rewritten in place) into one block of content with id, and is killed half-way through writing the
// file itself: the file is left torn, and the whole copy of its old content, which that program
// made first, lies beside it. True when the program was killed there.
inline bool tearInPlace(const std::string& path, const std::string& content, std::uint32_t id)
{
    const kep::CBuffer<std::uint8_t> bytes = byteBufferOf(content);
    kep::CWriteSeqBuffer block;
    if (kep::CError* err = block.writeCompressedData(bytes, id)) {
        kep::freeError(err);
        return false;
    }
    kep::CString target;
    kep::decodeUtf8(target, path.data(), static_cast<int>(path.size()));
    ChildProcess writer([&] {
        WriteStop::install(path.substr(path.rfind('/') + 1), 0, block.getSize() / 2, WriteStop::Action::Die);
        kep::freeError(kep::CFileWriter::replaceWithCompressedData(target, bytes, id));
    });
    return writer.waitForEnd(std::chrono::seconds(10)) && WIFSIGNALED(writer.status()) &&
           WTERMSIG(writer.status()) == SIGKILL;
}

} // namespace glent::test
