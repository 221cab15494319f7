#pragma once
// Plain steps on files by path and by open descriptor that the file writer's safe replace
// (CFileWriter) and the recovery of what gone writers left beside a file (CLeftoverSettler) share:
// paths as the system takes them, the file a path leads to, whether a path still names an open
// file, and the copy of a whole file's content over another. Any thread.

#include "Core/CError.h"
#include "Core/CString.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace kep {

class CFileWriter;

class CFileSteps {
public:
    // The system path of a path (UTF-8), and back.
    static std::string systemPath(const CString& path);
    static CString fromSystemPath(const std::string& path);
    // The system path of the file that path leads to through symbolic links (which need not exist:
    // a link to a missing file leads to that file's path).
    static CError* fileOf(const CString& path, std::string& target);
    // The folder of path (a system path), with its closing slash; empty for a bare name.
    static std::string folderOf(const std::string& path);
    // True while path (a system path) names the file that status describes: nothing was renamed
    // over it.
    static bool namesFile(const std::string& path, const struct stat& status);
    // True when the file that path leads to has more than one name (hard links).
    static bool hasSeveralNames(const CString& path);

    // Writes the whole content of the open file from (fromName, for errors; read from its start,
    // its position untouched) over to from its start, cuts it to that length, flushes it and gives
    // it the modification time modified (where the file system allows). Its writes go through
    // to's own (CFileWriter::write).
    static CError* copyOver(int from, const CString& fromName, CFileWriter& to, const timespec& modified);
    // Reserves room for size bytes in the open file without changing its content or its size, so
    // that writing that much over it cannot run out of space part-way. A file system that reserves
    // nothing in advance is written without.
    static CError* reserveRoom(int descriptor, const CString& name, std::int64_t size);
    // Gives the open file the modification time modified; a file system that refuses keeps the
    // time it has.
    static void setModifiedTime(int descriptor, const timespec& modified);
};

} // namespace kep
