/*
 * Wraps the POSIX file calls, path text handling, wildcard matching and user notices behind
 * functions that take CString. Paths go through toSystemPath on their way to the system, so
 * callers may use either slash. The file functions mostly report failure as false, while
 * collectFiles returns a CError chain that gains one link per folder level. Functions that end by
 * freeing an error take it over from the caller, who must not use it afterwards. Notices pass
 * through platform::Notice, whose writer routeNoticesToLog can point at the console.
 */
#include "Core/CSystem.h"

#include "Core/CConsole.h"
#include "Core/CharDigits.h"
#include "Platform/Notice.h"
#include "Platform/UserFolders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCSystemSourcePath = "Core/CSystem";
// The trace lines of collectFiles keep the line numbers under which its two failures are known.
constexpr std::int32_t kLineFolderError = 817;
constexpr std::int32_t kLineSubFolderError = 875;

// The characters of an 8-bit string as codes 0 to 255.
const unsigned char* bytesOf(const CString& s) noexcept
{
    // Unsigned, because a signed char above 127 would turn negative and widen to a huge char32_t,
    // so it would never equal the same character of a wide string.
    return reinterpret_cast<const unsigned char*>(s.data8());
}

// Glob matching with a single backtrack point: on a mismatch, the last "*" takes one more text
// character and matching resumes after it. Earlier "*"s never need to be revisited, because
// whatever the later "*" can absorb they could have absorbed too; so the work is at most the
// product of the lengths, never exponential in the number of "*"s.
template <typename T, typename M> bool matchChars(const T* text, int n, int t, const M* mask, int m) noexcept
{
    // Text "abcbd" with mask "a*bd": the "*" sets starK 2 and starT 1. "b" matches, "c" fails
    // against "d", so matching resumes at text 2, then at 3, where "bd" fits to the end.
    int k = 0;
    int starK = -1; // mask position after the last "*" run seen
    int starT = 0;  // text position that run's match currently ends at
    while (t < n) {
        if (k < m && mask[k] == '*') {
            while (k < m && mask[k] == '*') {
                ++k;
            }
            // A mask that ends in "*" accepts whatever text is left.
            if (k == m) {
                return true;
            }
            starK = k;
            starT = t;
        } else if (k < m && (mask[k] == '?' || static_cast<char32_t>(mask[k]) == static_cast<char32_t>(text[t]))) {
            ++k;
            ++t;
        } else if (starK >= 0) {
            k = starK;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so the rest of the mask may only be "*"s: "a" matches "a**" but not
    // "a?".
    while (k < m && mask[k] == '*') {
        ++k;
    }
    return k == m;
}

bool isSeparator(char32_t c) noexcept
{
    return c == '/' || c == '\\';
}

CString fromUtf8(const char* bytes, std::size_t count)
{
    CString s;
    decodeUtf8(s, bytes, static_cast<int>(count));
    return s;
}

std::string toUtf8(const CString& text)
{
    CBuffer<char> bytes;
    encodeUtf8(bytes, text);
    // The encoded buffer ends with a zero byte, which the std::string must not count as text.
    return std::string(bytes.data(), static_cast<std::size_t>(bytes.size() - 1));
}

void writeNoticeLine(const char* utf8Line)
{
    consolePrint(utf8Line, true);
}

bool statPath(const CString& path, struct stat& info)
{
    CBuffer<char> p;
    CSystem::toSystemPath(p, path);
    return ::stat(p.data(), &info) == 0;
}

bool isFolder(const char* systemPath)
{
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(systemPath, &info) == 0 && S_ISDIR(info.st_mode);
}

// The rename of renameBeside where the file system cannot refuse to replace (network file systems
// refuse RENAME_NOREPLACE): a second name made for the file fails when the target is there, at
// once even on those file systems, so two processes that choose the same name never take it both;
// the old name is removed then. Only where the file system cannot give the file a second name
// (EOPNOTSUPP is ENOTSUP) the target is looked at first, which leaves a moment in which another
// process may take the name. 0, or -1 with errno.
int renameWithoutReplacing(const char* from, const char* target)
{
    if (::linkat(AT_FDCWD, from, AT_FDCWD, target, 0) == 0) {
        if (::unlink(from) == 0) {
            return 0;
        }
        // The unlink below may overwrite errno, and the caller needs the reason of the first
        // failure.
        const int error = errno;
        ::unlink(target); // one name, as before the rename
        errno = error;
        return -1;
    }
    const int error = errno;
    // These errors mean that a second name cannot be made here, so the fallback below is tried;
    // any other error is the final answer.
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EXDEV && error != EMLINK) {
        return -1; // EEXIST included: the name is taken
    }
    struct stat status {};
    // lstat does not follow links, so even a link that points nowhere counts as a taken name.
    if (::lstat(target, &status) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, target);
}

} // namespace

// Replaces %1 to %9 by the arguments and %% by a percent sign: "%1 of %2%%" with "3" and "7" gives
// "3 of 7%". Only one digit is read, so "%12" is argument 1 followed by "2". A number without an
// argument, a percent sign before any other character and one at the end of the text all vanish.
// Inserted arguments are not scanned again, so percent signs inside them stay as they are.
CString formatMessage(const CString& text, const CString* const* args, int count)
{
    CString result;
    const int n = text.length();
    for (int i = 0; i < n; ++i) {
        const char32_t c = text.charAt(i);
        if (c != '%') {
            result.appendChar(c);
            continue;
        }
        if (++i == n) {
            break;
        }
        const char32_t next = text.charAt(i);
        if (next == '%') {
            result.appendChar('%');
        } else if (next >= '1' && next <= '9') {
            const int index = static_cast<int>(next - '1');
            if (index < count) {
                result.append(*args[index]);
            }
        }
    }
    return result;
}

// Matches from pos to the end of the text; pos is clamped to 0 and the length, so a pos past the
// end matches against empty text. The comparison is exact, and callers that want to ignore case
// must lower both sides. The four calls cover each pairing of 8-bit and wide strings without
// converting either.
bool matchWildcard(const CString& text, const CString& mask, int pos)
{
    const int n = text.length();
    const int start = pos < 0 ? 0 : (pos > n ? n : pos);
    const int m = mask.length();
    if (text.isWide()) {
        return mask.isWide() ? matchChars(text.data32(), n, start, mask.data32(), m)
                             : matchChars(text.data32(), n, start, bytesOf(mask), m);
    }
    return mask.isWide() ? matchChars(bytesOf(text), n, start, mask.data32(), m)
                         : matchChars(bytesOf(text), n, start, bytesOf(mask), m);
}

// Reads the first 36 characters and ignores what follows them. The four group separators are
// passed over by position, without a look at the character. The bytes are cleared first, but after
// a bad digit those already read stay set, so the result counts only when true is returned.
bool parseUUID(const CString& text, std::uint8_t bytes[16])
{
    for (int i = 0; i < 16; ++i) {
        bytes[i] = 0;
    }
    if (text.length() < 36) {
        return false;
    }
    int digit = 0;
    for (int pos = 0; pos < 36; ++pos) {
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
            continue;
        }
        const int value = hexDigitValue(text.charAt(pos));
        if (value < 0) {
            return false;
        }
        // Even digits fill the high half of a byte and odd ones the low half: "3f" gives 0x30,
        // then 0x3f. The OR relies on the bytes having been cleared above.
        bytes[digit / 2] |= static_cast<std::uint8_t>(digit % 2 == 0 ? value << 4 : value);
        ++digit;
    }
    return true;
}

// Takes over the error: it is logged and turned into text before it is freed, since both need its
// lines. A null error still shows the notice, with a placeholder for the details.
void reportFatalError(CError* error)
{
    CString details;
    if (error != nullptr) {
        logErrors(error);
        details = errorToText(error);
        freeError(error);
        // The notice's last line needs no line feed of its own.
        if (!details.isEmpty()) {
            details.setLength(details.length() - 1, true);
        }
    } else {
        details.assignText("<no details>");
    }
    CString text("An issue has happened when executing the vendor's application.\n\n"
                 "If this issue persists, please contact application's support staff as soon as possible. "
                 "Please, copy the following information to the clipboard by selecting its text and pressing "
                 "Ctrl+Insert, and send it to the vendor.  Use Shift+Insert to insert information from the "
                 "clipboard into your message.\n\n");
    text.append(details);
    CSystem::showNotice("Application Message", text, 0);
}

void CSystem::toSystemPath(CBuffer<char>& out, const CString& path)
{
    encodeUtf8(out, path);
    // Replacing after the encoding is sound because every byte of a multi-byte UTF-8 character is
    // above 127 and so cannot be mistaken for a backslash.
    for (int i = 0; i < out.size(); ++i) {
        if (out[i] == '\\') {
            out[i] = '/';
        }
    }
}

CString CSystem::getPreferencesFolder(bool user)
{
    if (!user) {
        return CString();
    }
    const std::string folder = platform::UserFolders::preferencesFolder();
    return fromUtf8(folder.data(), folder.size());
}

CString CSystem::getCurrentFolder()
{
    char buffer[PATH_MAX + 1];
    // Fails when the folder has been removed or its path does not fit the buffer; the result is
    // then empty.
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        return CString();
    }
    std::string folder(buffer);
    // The ending slash lets makeAbsolutePath append a relative path directly; the root folder
    // already ends with one.
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return fromUtf8(folder.data(), folder.size());
}

// Works on the text alone: nothing has to exist and links are not resolved. "/a/./b/../c" first
// becomes "/a/b/../c", then "/a/c". An empty path stays empty instead of becoming the current
// folder.
CString CSystem::makeAbsolutePath(const CString& path)
{
    if (path.isEmpty()) {
        return CString();
    }
    CString result = isSeparator(path.charAt(0)) ? path : CString::concat(getCurrentFolder(), path);
    result.replaceAll("\\", "/");
    // Each search starts again from the beginning because a replacement can form a new match:
    // "/././" becomes "/./", which must go too.
    for (int c = result.find("/./"); c >= 0; c = result.find("/./")) {
        result.insertText(c, 3, "/");
    }
    for (int c = result.find("/../"); c >= 0; c = result.find("/../")) {
        // d is the slash before the folder that ".." cancels. In "/a/b/../c" c is 4 and d is 2, so
        // the 5 characters "b/../" from position 3 are removed.
        const int d = c > 0 ? result.findLast("/", c - 1) : -1;
        if (d >= 0) {
            result.insertText(d + 1, c + 4 - (d + 1), "");
        } else {
            result.insertText(c + 1, 3, ""); // "/../" begins the text: only "../" goes
        }
    }
    return result;
}

// Drops leading spaces, turns each run of separators into one "/" and makes the path start at a
// root: "dir" becomes "/dir", "C:dir" becomes "C:/dir" and an empty path becomes "/". With
// withTrailingSlash false, a slash already at the end is kept, not removed.
void CSystem::normalizeFolderPath(CString& path, bool withTrailingSlash)
{
    CString out;
    int colon = -1;
    bool leading = true;
    for (int i = 0; i < path.length(); ++i) {
        const char32_t c = path.charAt(i);
        if (leading && c == ' ') {
            continue;
        }
        leading = false;
        if (isSeparator(c)) {
            if (out.isEmpty() || out.charAt(out.length() - 1) != '/') {
                out.appendChar('/');
            }
            continue;
        }
        if (c == ':') {
            // The position is counted in out, not in path, because dropped spaces and separators
            // shift the two apart. The last colon wins.
            colon = out.length();
        }
        out.appendChar(c);
    }
    if (out.isEmpty()) {
        out.appendChar('/');
    } else if (colon >= 0) {
        if (colon == out.length() - 1) {
            out.appendChar('/');
        } else if (out.charAt(colon + 1) != '/') {
            out.insertText(colon + 1, 0, "/");
        }
    } else if (out.charAt(0) != '/') {
        out.insertText(0, 0, "/");
    }
    if (withTrailingSlash && out.charAt(out.length() - 1) != '/') {
        out.appendChar('/');
    }
    // Assigned only at the end, since the loop reads path while out is being built.
    path = std::move(out);
}

// Returns the lower-case text after the last dot of the last path part, without the dot:
// "a/b.tar.GZ" gives "gz", and "a.b/c" gives an empty string because the search stops at the
// slash.
CString CSystem::getFileExtension(const CString& path)
{
    for (int i = path.length() - 1; i >= 0; --i) {
        const char32_t c = path.charAt(i);
        if (c == '/') {
            break;
        }
        if (c == '.') {
            return CString::initLowerCase(CString::initSubstring(path, i + 1, -1));
        }
    }
    return CString();
}

// An empty path counts as existing. Folders count too, since access only asks whether the name is
// there.
bool CSystem::fileExists(const CString& path)
{
    if (path.isEmpty()) {
        return true;
    }
    CBuffer<char> p;
    toSystemPath(p, path);
    return ::access(p.data(), F_OK) == 0;
}

bool CSystem::folderExists(const CString& path)
{
    if (path.isEmpty()) {
        return true;
    }
    CBuffer<char> p;
    toSystemPath(p, path);
    // Opening the folder also tests that it can be read: one without read permission is reported
    // as missing.
    DIR* dir = ::opendir(p.data());
    if (dir == nullptr) {
        return false;
    }
    ::closedir(dir);
    return true;
}

// Gives the modification time in whole seconds; seconds is left unchanged on failure.
bool CSystem::getFileTime(const CString& path, std::int64_t& seconds)
{
    struct stat info;
    if (!statPath(path, info)) {
        return false;
    }
    seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    return true;
}

// A file whose time cannot be read makes the answer true, whichever of the two it is. Equal
// seconds give false.
bool CSystem::isFileOlder(const CString& path, const CString& other)
{
    std::int64_t a = 0;
    std::int64_t b = 0;
    if (!getFileTime(path, a) || !getFileTime(other, b)) {
        return true;
    }
    return a < b;
}

// Makes each missing folder along the path, from the outermost in. For "a/b" the prefix is "a",
// then "a/b". Folders made before a failure stay.
bool CSystem::makeFolders(const CString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    CString prefix;
    const int n = path.length();
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && !isSeparator(path.charAt(i))) {
            continue;
        }
        // The piece from start to i - 1; the text after the last separator is the last piece.
        if (i == start) {
            // An empty piece comes from a leading, doubled or trailing separator; it adds a slash
            // and makes no folder.
            prefix.appendChar('/');
        } else {
            prefix.append(CString::initSubstring(path, start, i - start));
            // A piece ending in a colon gets its slash before the check rather than after it, so
            // "C:" is tested as "C:/".
            const bool drive = prefix.charAt(prefix.length() - 1) == ':';
            if (drive) {
                prefix.appendChar('/');
            }
            // An existing folder that cannot be opened also gets to mkdir; that fails with EEXIST,
            // and isFolder then lets the loop go on.
            if (!folderExists(prefix)) {
                CBuffer<char> p;
                toSystemPath(p, prefix);
                // A folder made meanwhile by another thread or process counts as made.
                if (::mkdir(p.data(), 0755) != 0 && !(errno == EEXIST && isFolder(p.data()))) {
                    return false;
                }
            }
            if (!drive) {
                prefix.appendChar('/');
            }
        }
        start = i + 1;
    }
    return true;
}

bool CSystem::deleteFile(const CString& path)
{
    CBuffer<char> p;
    toSystemPath(p, path);
    // remove deletes files and empty folders alike, which is why deleteFolder can forward here. A
    // folder with contents makes it fail.
    return ::remove(p.data()) == 0;
}

bool CSystem::deleteFolder(const CString& path)
{
    return deleteFile(path);
}

// An existing file at the target is replaced without warning; renameBeside is the variant that
// refuses to. Moving to another file system fails.
bool CSystem::renameFile(const CString& from, const CString& to)
{
    CBuffer<char> a;
    CBuffer<char> b;
    toSystemPath(a, from);
    toSystemPath(b, to);
    return ::rename(a.data(), b.data()) == 0;
}

// Renames from to base plus ".label-stamp", and never knowingly replaces a file. If the name is
// taken, "-2", "-3" and so on up to "-1000" are tried. The new path is put in to only on success;
// on failure errno tells why.
bool CSystem::renameBeside(const CString& from, const CString& base, const char* label, CString& to)
{
    CBuffer<char> fromName;
    CBuffer<char> baseName;
    toSystemPath(fromName, from);
    toSystemPath(baseName, base);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Stays "0" if the local time cannot be worked out; the numbered suffixes still keep names
    // apart.
    char stamp[32] = "0";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    }
    constexpr int kMaxTries = 1000;
    for (int n = 1; n <= kMaxTries; ++n) {
        char suffix[64];
        if (n > 1) {
            std::snprintf(suffix, sizeof suffix, "-%d", n);
        } else {
            suffix[0] = 0;
        }
        const std::string target = std::string(baseName.data()) + "." + label + "-" + stamp + suffix;
        int result = ::renameat2(AT_FDCWD, fromName.data(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        // These errors mean that the kernel or the file system does not support the flag, not that
        // the rename itself is impossible.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            result = renameWithoutReplacing(fromName.data(), target.c_str());
        }
        if (result == 0) {
            decodeUtf8(to, target.data(), static_cast<int>(target.size()));
            return true;
        }
        // Only a taken name is worth another number. Both ways of renaming report it as EEXIST, so
        // one test serves for both.
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// Adds the matching files of a folder to result, keyed by path, with the bare name in the entry.
// Masks apply to files only: with recursive set, subfolders are entered whatever their names.
// Links and other special entries are skipped. On an error, entries already collected remain in
// result.
CError* CSystem::collectFiles(const CString& folder, bool recursive, bool includeFolders, CFileMap& result,
                              const CStringList& includeMasks, const CStringList& excludeMasks)
{
    // Base must end with a separator because entry names are appended directly. An empty folder
    // means the current one, so its keys start with "./".
    CString base = folder.isEmpty() ? CString("./") : folder;
    if (!isSeparator(base.charAt(base.length() - 1))) {
        base.appendChar('/');
    }
    CBuffer<char> systemFolder;
    toSystemPath(systemFolder, base);
    DIR* dir = ::opendir(systemFolder.data());
    if (dir == nullptr) {
        return makeError(nullptr, kCSystemSourcePath, kLineFolderError, emptyString,
                         "@kepstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened", base);
    }
    const std::string systemBase(systemFolder.data());
    while (const dirent* entry = ::readdir(dir)) {
        // Skips hidden entries and also "." and "..", without which the recursion would not end.
        if (entry->d_name[0] == 0 || entry->d_name[0] == '.') {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type to be asked for; a link stays a link.
            struct stat info;
            const std::string entryPath = systemBase + entry->d_name;
            if (::lstat(entryPath.c_str(), &info) != 0) {
                continue;
            }
            type = S_ISREG(info.st_mode) ? DT_REG : (S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN);
        }
        const CString name = fromUtf8(entry->d_name, std::strlen(entry->d_name));
        if (type == DT_REG) {
            if (matchFileMasks(name, includeMasks, excludeMasks)) {
                // A path that is already in the map keeps its one entry, so collecting overlapping
                // folders into the same map makes no duplicates.
                result.findOrInsert(CString::concat(base, name))->value.name.assign(name);
            }
        } else if (type == DT_DIR && recursive) {
            CString path = CString::concat(base, name);
            if (includeFolders) {
                CFileEntry& value = result.findOrInsert(path)->value;
                value.name.assign(name);
                value.isFolder = true;
            }
            // Added after the insertion, so folder keys have no slash at the end.
            path.appendChar('/');
            // The folder stays open during the recursion, so one directory handle is in use per
            // level, and it must be closed on the error path as well.
            if (CError* err = collectFiles(path, true, includeFolders, result, includeMasks, excludeMasks)) {
                ::closedir(dir);
                return makeError(err, kCSystemSourcePath, kLineSubFolderError);
            }
        }
    }
    ::closedir(dir);
    return nullptr;
}

// Exclusion wins over inclusion, and an empty include list accepts every name not excluded. Only
// the name is lowered, so masks must be given in lower case: "Readme.TXT" matches "*.txt" but not
// "*.TXT".
bool CSystem::matchFileMasks(const CString& name, const CStringList& includeMasks, const CStringList& excludeMasks)
{
    const CString lower = CString::initLowerCase(name);
    for (const CString* mask : excludeMasks) {
        if (matchWildcard(lower, *mask)) {
            return false;
        }
    }
    if (includeMasks.isEmpty()) {
        return true;
    }
    for (const CString* mask : includeMasks) {
        if (matchWildcard(lower, *mask)) {
            return true;
        }
    }
    return false;
}

void CSystem::showNotice(const CString& title, const CString& text, int /*level*/)
{
    platform::Notice::show(toUtf8(title), toUtf8(text));
}

// Never waits for an answer: it shows the question with a note that noTitle was chosen and returns
// false, so callers must make "no" the harmless choice.
bool CSystem::askYesNo(const CString& title, const CString& text, const CString& /*yesTitle*/, const CString& noTitle)
{
    CString logged(text);
    logged.appendText("\n(no dialog on this platform: answered ");
    logged.append(noTitle);
    logged.appendText(")");
    showNotice(title, logged, 0);
    return false;
}

void CSystem::routeNoticesToLog()
{
    platform::Notice::setWriter(&writeNoticeLine);
}

// Frees the error in either case but prints it only if its first line has text, so an error with
// an empty first line ends silently. Null is ignored.
void CSystem::printErrorAndFree(CError* error)
{
    if (error == nullptr) {
        return;
    }
    if (!error->lines.isEmpty() && !error->lines[0]->isEmpty()) {
        printErrors(error);
    }
    freeError(error);
}

CString CSystem::errorToTextAndFree(CError* error)
{
    // The text must be built before the error is freed.
    CString text = errorToText(error);
    freeError(error);
    return text;
}

} // namespace kep
