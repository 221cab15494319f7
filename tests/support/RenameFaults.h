#pragma once
// Stand-ins that the test programs are linked with in front of renameat2, lstat, linkat, remove and
// unlink (--wrap): a file system that cannot refuse to replace on a rename (renameat2 with
// RENAME_NOREPLACE fails with EINVAL, as network file systems answer), another process that takes
// a free name at the worst moment for a rename that must not replace: right after lstat found it
// free, or right before linkat takes it, and files that may be neither removed nor renamed (an
// immutable file, or another user's in a folder with the sticky bit). Calls from the program's own
// code and the libraries built with it go through them; while nothing is set they are the system's
// calls.

#include <string>

namespace glent::test {

struct RenameFaults {
    // While set, every renameat2 with RENAME_NOREPLACE fails with EINVAL and changes nothing.
    static void refuseNoReplace(bool refused) noexcept;
    // The next free name that begins with prefix and is looked at (lstat) or about to be taken
    // (linkat) is taken first by another process: a new file holding content. Once.
    static void armRival(const std::string& prefix, const std::string& content);
    // The name the other process took; empty while it took none.
    static std::string rivalPath();
    // From now on, files whose paths begin with prefix can be neither removed (remove, unlink)
    // nor renamed away (renameat2): EPERM. An empty prefix ends it.
    static void refuseRemoval(const std::string& prefix);
    // How many removals or renames refuseRemoval refused so far.
    static int refusedRemovals() noexcept;
    // Ends them all.
    static void reset() noexcept;
};

// Refuses RENAME_NOREPLACE for its lifetime; ends a rival still armed.
class RenameNoReplaceRefused {
public:
    RenameNoReplaceRefused() { RenameFaults::refuseNoReplace(true); }
    ~RenameNoReplaceRefused() { RenameFaults::reset(); }
    RenameNoReplaceRefused(const RenameNoReplaceRefused&) = delete;
    RenameNoReplaceRefused& operator=(const RenameNoReplaceRefused&) = delete;
};

// Files below prefix can be neither removed nor renamed for its lifetime.
class RemovalRefused {
public:
    explicit RemovalRefused(const std::string& prefix) { RenameFaults::refuseRemoval(prefix); }
    ~RemovalRefused() { RenameFaults::reset(); }
    RemovalRefused(const RemovalRefused&) = delete;
    RemovalRefused& operator=(const RemovalRefused&) = delete;
};

} // namespace glent::test
