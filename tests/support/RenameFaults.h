#pragma once
// Stand-ins that the test programs are linked with in front of renameat2, lstat and linkat
// (--wrap): a file system that cannot refuse to replace on a rename (renameat2 with
// RENAME_NOREPLACE fails with EINVAL, as network file systems answer), and another process that
// takes a free name at the worst moment for a rename that must not replace: right after lstat found
// it free, or right before linkat takes it. Calls from the program's own code and the libraries
// built with it go through them; while nothing is set they are the system's calls.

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
    // Ends both.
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

} // namespace glent::test
