#pragma once
// What writers leave beside a file while they replace it (CFileWriter::replaceWithCompressedData),
// and what becomes of it once they are gone. A writer keeps beside the file temporaries
// ".<name>.<pid>-<n>.tmp" and, while it rewrites a file of several names in place, the whole copy
// of the file's old content ".<name>.<pid>-<n>.<inode>.old" (flushed before it gets that name,
// with the file's time). Each is locked by its writer (an open file description lock) from the
// moment it is made until the writer is gone, so one found unlocked was left by a writer that is
// gone (killed, crashed, the power lost). <name> is the file's name; a name too long for both
// names to fit the system's 255 bytes gives its beginning, "~" and 16 hexadecimal digits of a hash
// of the whole name, so that every name the system allows can be saved and no file's leftovers
// pass for another's.
//
// Whoever reads or writes the file next settles what gone writers left: temporaries are removed.
// A copy goes back into the file only over what its writer left torn: a file that does not read as
// one whole compressed data block, with a copy that does. A file that reads whole is kept, whatever
// wrote it (a save through another of its names, a backup copied over it, a new file that was given
// the old one's inode number, or the writer's own new content that it had not cut to its length
// yet), and the copy, stale, is removed. A copy of a file no longer at the path is removed too.
//
// Readers repair without disturbing: the file is opened for writing only to put content back, so a
// watch of its folder for files written (Platform/FolderWatch) sees nothing where nothing changed.
// A copy whose writer is at work is never touched, nor one that cannot be opened (another user's).
// A copy that cannot be put back (a full disk, a file that may not be written, a damaged copy) stays
// beside the file; a reader tells of it once in the process and tries it again only once the file
// or the copy changed.
//
// Any thread.

#include "Core/CError.h"
#include "Core/CString.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kep {

class CFileWriter;

class CLeftoverSettler {
public:
    // Finds, by their names, what writers left beside target (a system path, links not followed).
    explicit CLeftoverSettler(std::string target);
    ~CLeftoverSettler();
    CLeftoverSettler(const CLeftoverSettler&) = delete;
    CLeftoverSettler& operator=(const CLeftoverSettler&) = delete;

    // A new name for a temporary beside target (system paths), unique in the process.
    static std::string temporaryBeside(const std::string& target);
    // The name that the temporary at temporary (as temporaryBeside named it) takes once it holds a
    // whole copy of the old content of the file of inode number inode.
    static std::string copyName(const std::string& temporary, std::uint64_t inode);
    // Takes the writer's lock of a temporary it has just made (descriptor), which tells others that
    // its writer is at work for as long as the descriptor stays open. False when another took it
    // first (for the leftover of a writer that is gone). A system without such locks takes it
    // always, so that its leftovers never pass for those of a writer that is gone.
    static bool markAtWork(int descriptor);
    // How many times this thread listed a folder to find what writers left beside a file. For tests.
    static std::uint64_t folderListings() noexcept;

    // For a reader of the file at path (links followed), before it reads: settles what writers
    // that are gone left beside it (restored: a copy was put back, which is logged). Nothing is put
    // back while another program holds the file's lock (busy: a rewrite may be under way). Cheap
    // when nothing lies beside the file (one look at its folder). The error tells, once in the
    // process, of a copy that could not be put back.
    static CError* repair(const CString& path, bool& restored, bool& busy);
    // repair for a file that the user chose, before it is loaded; what it tells goes to the log.
    // A name that a resource reader does not open as a file (an embedded resource's) is left alone.
    static void repairBeforeLoading(const CString& path);

    // For a writer that holds the exclusive lock of the file (file, open for reading and writing;
    // status, its status when opened) and is about to rewrite it in place: settles what writers
    // that are gone left beside it, so that the old content it keeps is whole. The error tells of a
    // copy that was due to go back and could not.
    CError* settleForRewrite(CFileWriter& file, const struct stat& status, bool& restored);
    // For a writer that has renamed a new file over target: removes everything that writers that
    // are gone left beside it, which is of no use any more.
    void clearGone();

private:
    struct Leftover;
    class Taken;

    // Opens every leftover whose writer is gone and removes the temporaries among them, and the
    // copies too with removeCopies; the copies kept come back open.
    std::vector<Taken> takeGone(bool removeCopies);
    // Settles the copies taken against the file at m_target, open in descriptor (its status when
    // opened status; its exclusive lock held). With writable (the same file, open for writing) it
    // is the rewrite's: content is put back through it, and content due to go back and not put back
    // is returned. Without, it is a reader's: the file is opened for writing only to put content
    // back, and a copy that could not go back is told of once and tried again only once it or the
    // file changed.
    CError* settleCopies(std::vector<Taken>& copies, int descriptor, const struct stat& status, CFileWriter* writable,
                         bool& restored);
    // Puts the whole copy taken back into the file (writable, or opened for writing here); status is
    // the file's.
    CError* putBack(const Taken& copy, const struct stat& status, CFileWriter* writable);

    std::string m_target;
    std::vector<Leftover> m_leftovers;
};

} // namespace kep
