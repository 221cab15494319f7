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
// A copy belongs to the file whose name it carries, whatever inode number it names (a folder
// copied elsewhere, a backup restored or a move to another disk gives every file a new one). It
// goes back into the file only over what its writer left torn: a file that does not read as one
// whole compressed data block, with a copy that does (the one of the file's own number first, then
// the newest). It is removed only once the file reads whole, whatever made it whole (the copy put
// back, a save through another of its names, a backup copied over it, a new file under the name,
// or the writer's own new content that it had not cut to its length yet); never while the file is
// torn or missing, for then it may hold the only whole content. A file that is set aside under
// another name takes its copies along (followSetAside).
//
// A rewrite in place goes through one of the file's names, and its copy lies beside that name
// only: through another name a torn file shows no copy (CRepair::copyBeside), and it is not to be
// judged damaged from there, since the reader of that other name puts it back.
//
// Readers repair without disturbing: the file is opened for writing only to put content back, so a
// watch of its folder for files written (Platform/FolderWatch) sees nothing where nothing changed,
// and they look beside a file only when its rewrite may have been cut short: when it has several
// names (a rewrite of it goes in place) or does not read. A copy whose writer is at work is never
// touched, nor one that cannot be opened (another user's). A copy that cannot be put back (a full
// disk, a file that may not be written, a damaged copy) stays beside the file; a reader tells of it
// once in the process and tries it again only once the file or the copy changed, or when it reads
// the file to change it (as the rewrite does).
//
// Any thread.

#include "Core/CBuffer.h"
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
    // Finds, by their names, what writers left beside target (a system path, links not followed):
    // one listing of its folder.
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
    // True when the open file (descriptor; its position untouched) reads as one whole compressed
    // data block, whatever its id: a writer of it either never began or finished.
    static bool readsWhole(int descriptor);
    // How many times this thread listed a folder to find what writers left beside a file. For tests.
    static std::uint64_t folderListings() noexcept;

    // What a reader's repair met.
    struct CRepair {
        bool restored = false;   // a copy was put back (which is logged)
        bool busy = false;       // another program held the file's lock: a rewrite may be under way
        bool copyBeside = false; // a copy of the file's old content lies beside it still
    };
    // For a reader of the file at path (links followed), before it reads: settles what writers
    // that are gone left beside it. Nothing is put back while another program holds the file's
    // lock. again: a copy that could not go back before is tried again though nothing changed (the
    // read of a change, which would otherwise set the file aside). The error tells, once in the
    // process, of a copy that could not be put back.
    static CError* repair(const CString& path, CRepair& result, bool again = false);
    // For a loader of the resource or file name (CResourceReader): reads one compressed data block
    // of id, of at most maxUnpacked bytes, into out. A file that a program that ended left part-way
    // rewritten gets its old content back first, when that lies whole beside it (what the repair
    // tells goes to the log); beside it is looked at only when the file has several names or does
    // not read.
    static CError* readBlock(const CString& name, std::uint32_t id, std::uint32_t maxUnpacked,
                             CBuffer<std::uint8_t>& out);
    // For the file that was at path and has just been renamed to aside (set aside, neither read nor
    // written over; links not followed): the copies of its old content that writers that are gone
    // left beside path go along beside aside, so that whoever reads it there can still have that
    // content back, and a new file at path does not take them for its own stale ones. When aside
    // reads whole (set aside for what it holds), they are stale and removed.
    static void followSetAside(const CString& path, const CString& aside);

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
    struct Judgement;

    // Opens every leftover whose writer is gone and removes the temporaries among them, and the
    // copies too with removeCopies; the copies kept come back open.
    std::vector<Taken> takeGone(bool removeCopies);
    // The check both the reader and the rewrite settle by: what becomes of the copies taken (still
    // named as found) beside the file at m_target, open in descriptor (its status status, its
    // exclusive lock held).
    static Judgement judge(const std::vector<const Taken*>& copies, int descriptor, const struct stat& status);
    // The reader's rules: the file is opened for writing only to put content back, and a copy that
    // could not go back is told of once and tried again only once it or the file changed, or with
    // again.
    CError* settleForReader(const std::vector<Taken>& copies, int descriptor, const struct stat& status, bool again,
                            bool& restored);
    // Opens the file at m_target for writing into file, to put content back; status is the file's
    // as the repair opened it, which it must still be.
    CError* openForPutBack(const struct stat& status, CFileWriter& file) const;
    // Puts the whole copy taken back into file, open for writing.
    static CError* putBack(const Taken& copy, CFileWriter& file);
    // True when a copy of the old content lies beside the file (its writer gone or at work).
    bool copyBeside() const;

    std::string m_target;
    std::vector<Leftover> m_leftovers;
};

} // namespace kep
