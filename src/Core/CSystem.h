#pragma once
// The framework's small services between the object model and the operating system: the formatter
// of error messages, paths, folders and files, wildcard masks, UUID texts, notices and the report
// of fatal errors. None keeps state or takes a lock; all may run on any thread. Paths are framework
// strings; every operation on the file system converts them with toSystemPath first. The file and
// folder operations report failure only through their result and never log.
//
// Notices: a plug-in opens no dialog of its own inside a host, so a notice becomes lines in the
// log (the platform layer's Notice writer, installed by routeNoticesToLog at start-up).

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

// The text with its placeholders filled: "%1" to "%9" take the argument of that number when
// there is one (nothing otherwise), "%%" gives "%", "%" with any other character or at the end
// leaves nothing. Arguments are not expanded themselves; "%10" is the first argument and "0".
// args holds count pointers to strings that stay the caller's. Any thread.
CString formatMessage(const CString& text, const CString* const* args, int count);

// True when the text from character position pos (0 to its length) to its end matches the mask:
// "*" stands for any run of characters (also none), "?" for exactly one, any other character for
// itself (codes compared exactly, case-sensitive). Either may be 8- or 32-bit. Time grows with the
// product of the lengths at worst, however many "*" the mask holds.
bool matchWildcard(const CString& text, const CString& mask, int pos = 0);

// Reads a UUID text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" into 16 bytes in the order its hex
// digits stand (either case). The characters between the groups and after the 36th are not looked
// at. False for a text shorter than 36 characters (bytes all 0) or a character that is not a hex
// digit (the bytes read before it stay, the rest are 0).
bool parseUUID(const CString& text, std::uint8_t bytes[16]);

// Reports an error that ends an operation of the application: its lines go to the log, and the
// notice "Application Message" with the lines as details goes to the log as well (nothing is shown,
// nothing waits). Takes over the error (null: details "<no details>").
void reportFatalError(CError* error);

// An entry of collectFiles' result.
struct CFileEntry {
    CString name;          // the entry's own name, without folder
    bool isFolder = false; // true for folders
};
// collectFiles' result: full path of each entry to its entry, in CString::compare order.
using CFileMap = CMap<CString, CFileEntry>;

class CSystem {
public:
    CSystem() = delete;

    // out becomes the path's NUL-terminated UTF-8 bytes (encodeUtf8) with every backslash written
    // as '/'; out.size() counts the terminator.
    static void toSystemPath(CBuffer<char>& out, const CString& path);

    // The user's preferences folder ($XDG_CONFIG_HOME, else ~/.config) with a trailing '/'; with
    // user false the machine's, which this platform does not have (empty). Empty when unknown.
    static CString getPreferencesFolder(bool user);
    static CString getUserPreferencesFolder() { return getPreferencesFolder(true); }
    static CString getLocalPreferencesFolder() { return getPreferencesFolder(false); }
    // The working folder with a trailing '/'; empty when it cannot be read.
    static CString getCurrentFolder();
    // The path made absolute against the working folder (unless it begins with '/' or '\'),
    // backslashes as '/', "/./" and "<folder>/../" removed; empty for an empty path.
    static CString makeAbsolutePath(const CString& path);
    // In place: leading blanks dropped, '\' as '/', runs of separators as one, a '/' after a drive
    // name ("C:" gives "C:/"), a leading '/' otherwise, "/" for an empty path; with
    // withTrailingSlash the result ends with '/'.
    static void normalizeFolderPath(CString& path, bool withTrailingSlash);
    // The lower-cased text after the last '.' of the path's last part (after its last '/'); empty
    // when that part has no '.'.
    static CString getFileExtension(const CString& path);

    // True for an empty path, else when the path exists.
    static bool fileExists(const CString& path);
    // True for an empty path, else when the folder's entries can be listed.
    static bool folderExists(const CString& path);
    // The modification time in whole seconds; false (seconds untouched) when the path has none.
    static bool getFileTime(const CString& path, std::int64_t& seconds);
    // True when either path has no modification time or the first one's is the earlier second.
    static bool isFileOlder(const CString& path, const CString& other);
    // Creates every missing folder of the path (mode 0755); true when all exist afterwards. False
    // for an empty path or a file in the way; folders made before a failure stay.
    static bool makeFolders(const CString& path);
    // Remove a file or an empty folder; true on success.
    static bool deleteFile(const CString& path);
    static bool deleteFolder(const CString& path);
    static bool renameFile(const CString& from, const CString& to);
    // Renames the file from to a free name beside base, "<base>.<label>-<yyyymmdd-hhmmss>" (local
    // time), with "-2", "-3" ... appended while the name is taken; a file already there is never
    // replaced. to receives the new path. False with errno set on failure (EEXIST when no free name
    // was found).
    static bool renameBeside(const CString& from, const CString& base, const char* label, CString& to);

    // Adds the files of folder whose names pass matchFileMasks to result, keyed by folder + name;
    // with recursive also the files of its sub-folders, and with includeFolders the sub-folders
    // themselves (keyed without a trailing '/'). Names beginning with '.' and symbolic links are
    // skipped. An entry already in result keeps its place and gets its name again. Returns an
    // error when the folder or a sub-folder cannot be listed; what was added stays.
    static CError* collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileMap& result,
                                const CStringList& includeMasks, const CStringList& excludeMasks);
    // The lower-cased name against the masks (matchWildcard; masks as written): false when an
    // exclude mask matches, else true when there are no include masks or one of them matches.
    static bool matchFileMasks(const CString& name, const CStringList& includeMasks, const CStringList& excludeMasks);

    // Writes the notice to the log as "<title>: <text>" (one log line per text line); level 0 is a
    // note, 1 a caution, 2 plain. Returns at once.
    static void showNotice(const CString& title, const CString& text, int level);
    // There is no dialog here: the question goes to the log and the answer is "no" (the alternate
    // button), the choice that leaves things as they are. Returns at once.
    static bool askYesNo(const CString& title, const CString& text, const CString& yesTitle, const CString& noTitle);
    // Start-up step: the platform's notices are written to the log from now on.
    static void routeNoticesToLog();

    // printErrors when the error's first line is not empty, then frees it; null is ignored.
    static void printErrorAndFree(CError* error);
    // errorToText of the error, which is freed; empty for null.
    static CString errorToTextAndFree(CError* error);
};

} // namespace kep
