#include "Core/CLeftoverSettler.h"

#include "Core/CFileLock.h"
#include "Core/CFileSteps.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/CResourceReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace kep {

// A leftover found by its name beside the file.
struct CLeftoverSettler::Leftover {
    std::string path;
    std::string tail;  // its name after ".<name>.": "<pid>-<n>.tmp" or "<pid>-<n>.<inode>.old"
    bool copy = false; // a whole copy of the old content of the file of inode number `of`
    std::uint64_t of = 0;
};

// A leftover whose writer is gone, open (descriptor, closed with it) and its status.
class CLeftoverSettler::Taken {
public:
    Taken(const Leftover& leftover, int descriptor, const struct stat& status)
        : leftover(&leftover), descriptor(descriptor), status(status)
    {
    }
    ~Taken()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    Taken(Taken&& other) noexcept : leftover(other.leftover), descriptor(other.descriptor), status(other.status)
    {
        other.descriptor = -1;
    }
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    Taken& operator=(Taken&&) = delete;

    const Leftover* leftover;
    int descriptor;
    struct stat status;
};

// What becomes of the copies beside a file: when the file reads whole, each is stale; when it does
// not, those that read whole may go back, best first (the one of the file's own number, then the
// newest), and the others are damaged.
struct CLeftoverSettler::Judgement {
    bool fileWhole = false;
    std::vector<const Taken*> stale;
    std::vector<const Taken*> whole;
    std::vector<const Taken*> damaged;
};

namespace {

constexpr const char* kCLeftoverSettlerSourcePath = "Core/CLeftoverSettler";

// Numbers the temporaries of this process, so that two never share a name.
std::atomic<std::uint32_t> temporaryCounter{0};

// The folders this thread listed to find leftovers (folderListings).
thread_local std::uint64_t folderListingCount = 0;

// The most bytes a leftover's name adds to the file's name as it holds it: "." before it, "." after
// it, the writer "<pid>-<n>" (two numbers of up to 10 digits), "." and an inode number (up to 20
// digits), ".old".
constexpr std::size_t kLeftoverNameBytes = 1 + 1 + 10 + 1 + 10 + 1 + 20 + 4;
// The longest file name that leftovers' names hold whole.
constexpr std::size_t kLongestWholeName = NAME_MAX - kLeftoverNameBytes;
// The hexadecimal digits of the hash that stands for the rest of a longer name.
constexpr std::size_t kHashDigits = 16;

// The file's name as leftovers' names hold it: whole when it fits, else its beginning (never
// ending inside a UTF-8 character), "~" and the FNV-1a hash of the whole name.
std::string nameInLeftovers(std::string_view name)
{
    if (name.size() <= kLongestWholeName) {
        return std::string(name);
    }
    std::size_t cut = kLongestWholeName - 1 - kHashDigits;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char digits[kHashDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(name.substr(0, cut)) + "~" + digits;
}

// How the names of target's leftovers begin (with the folder): ".<name>.".
std::string leftoverPrefix(const std::string& target)
{
    const std::string folder = CFileSteps::folderOf(target);
    return folder + "." + nameInLeftovers(std::string_view(target).substr(folder.size())) + ".";
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<pid>-<n>" as a leftover's name holds it.
bool isWriterTag(std::string_view text)
{
    const std::size_t dash = text.find('-');
    return dash != std::string_view::npos && allDigits(text.substr(0, dash)) && allDigits(text.substr(dash + 1));
}

// Opens the leftover at path and takes its writer's lock shared, which tells that its writer is
// gone; status receives its status. -1 while its writer is at work, when it went meanwhile, when it
// cannot be opened (another user's) or when the system cannot tell.
int takeLeftover(const std::string& path, struct stat& status)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(descriptor, F_OFD_SETLK, &probe) != 0 || ::fstat(descriptor, &status) != 0 ||
        !S_ISREG(status.st_mode) || !CFileSteps::namesFile(path, status)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The content of an open file from its start, read with pread, so that the descriptor's own
// position stays where it is.
class DescriptorInput : public CInputStream {
public:
    explicit DescriptorInput(int descriptor) : m_descriptor(descriptor) {}

    CError* read(void* dst, std::int32_t count) override
    {
        std::int32_t got = count;
        if (CError* err = readAvailable(dst, got)) {
            return err;
        }
        if (got != count) {
            return makeError(nullptr, kCLeftoverSettlerSourcePath, __LINE__, emptyString,
                             "@kepstr_CLeftoverSettler_read_End Premature end of file.");
        }
        return nullptr;
    }

    CError* readAvailable(void* dst, std::int32_t& count) override
    {
        std::int32_t done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(m_descriptor, static_cast<char*>(dst) + done, static_cast<std::size_t>(count - done), m_offset);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                const int error = errno;
                return makeError(nullptr, kCLeftoverSettlerSourcePath, __LINE__, emptyString,
                                 "@kepstr_CLeftoverSettler_read_Error Unable to read a file (error %1).",
                                 CString::initInt(error));
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::int32_t>(n);
            m_offset += n;
        }
        count = done;
        return nullptr;
    }

private:
    int m_descriptor;
    off_t m_offset = 0;
};

// What tells whether a file changed: which file it is, its size and its times.
struct Snapshot {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit Snapshot(const struct stat& status)
        : device(status.st_dev), inode(status.st_ino), size(status.st_size), modified(status.st_mtim),
          changed(status.st_ctim)
    {
    }
    bool sameFile(const Snapshot& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const Snapshot& other) const
    {
        return sameFile(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

// A copy that a reader could not settle (its path and status), and the file as the try left it.
struct Unsettled {
    std::string path;
    Snapshot copy;
    Snapshot file;

    bool isCopy(const std::string& copyPath, const struct stat& status) const
    {
        return path == copyPath && copy.sameFile(Snapshot(status));
    }
};

// The copies that readers of this process could not settle, the oldest first; a few dozen at most.
constexpr std::size_t kMaxUnsettled = 64;
std::mutex unsettledMutex;
std::vector<Unsettled> unsettled;

// True when the copy at path failed before and neither it nor the file changed since.
bool unsettledAsBefore(const std::string& path, const struct stat& copy, const struct stat& file)
{
    std::lock_guard<std::mutex> lock(unsettledMutex);
    return std::any_of(unsettled.begin(), unsettled.end(), [&](const Unsettled& entry) {
        return entry.isCopy(path, copy) && entry.copy == Snapshot(copy) && entry.file == Snapshot(file);
    });
}

// Remembers that the copy at path failed with the file as it is now; true when it had not failed
// before (so that it is told of once).
bool rememberUnsettled(const std::string& path, const struct stat& copy, const struct stat& file)
{
    std::lock_guard<std::mutex> lock(unsettledMutex);
    const auto known = std::find_if(unsettled.begin(), unsettled.end(),
                                    [&](const Unsettled& entry) { return entry.isCopy(path, copy); });
    if (known != unsettled.end()) {
        *known = Unsettled{path, Snapshot(copy), Snapshot(file)};
        return false;
    }
    if (unsettled.size() == kMaxUnsettled) {
        unsettled.erase(unsettled.begin());
    }
    unsettled.push_back(Unsettled{path, Snapshot(copy), Snapshot(file)});
    return true;
}

void forgetUnsettled(const std::string& path, const struct stat& copy)
{
    std::lock_guard<std::mutex> lock(unsettledMutex);
    std::erase_if(unsettled, [&](const Unsettled& entry) { return entry.isCopy(path, copy); });
}

// Removes a copy that is of no use any more (the file it belongs to reads whole); a reader that
// cannot remove it tries again only once it or the file changed.
void removeStale(const std::string& path, const struct stat& copy, const struct stat& file, bool reader)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        forgetUnsettled(path, copy);
    } else if (reader) {
        rememberUnsettled(path, copy, file);
    }
}

} // namespace

CLeftoverSettler::CLeftoverSettler(std::string target) : m_target(std::move(target))
{
    const std::string folder = CFileSteps::folderOf(m_target);
    const std::string prefix = leftoverPrefix(m_target).substr(folder.size());
    ++folderListingCount;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix) {
            continue;
        }
        const std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const std::string_view ending = name.substr(name.size() - 4);
        Leftover leftover;
        leftover.path = folder + std::string(name);
        leftover.tail = std::string(name.substr(prefix.size()));
        if (ending == ".tmp" && isWriterTag(rest)) {
            m_leftovers.push_back(std::move(leftover));
        } else if (const std::size_t dot = rest.rfind('.'); ending == ".old" && dot != std::string_view::npos &&
                                                            isWriterTag(rest.substr(0, dot)) &&
                                                            allDigits(rest.substr(dot + 1))) {
            leftover.copy = true;
            leftover.of = std::stoull(std::string(rest.substr(dot + 1)));
            m_leftovers.push_back(std::move(leftover));
        }
    }
    ::closedir(dir);
}

CLeftoverSettler::~CLeftoverSettler() = default;

std::string CLeftoverSettler::temporaryBeside(const std::string& target)
{
    return leftoverPrefix(target) + std::to_string(::getpid()) + "-" +
           std::to_string(temporaryCounter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
}

std::string CLeftoverSettler::copyName(const std::string& temporary, std::uint64_t inode)
{
    return temporary.substr(0, temporary.size() - 3) + std::to_string(inode) + ".old";
}

bool CLeftoverSettler::markAtWork(int descriptor)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0 || errno == EINVAL;
}

bool CLeftoverSettler::readsWhole(int descriptor)
{
    // CFileWriter writes zlib blocks alone; bytes after the block do not count, as no reader reads
    // them.
    std::uint32_t id = 0;
    if (::pread(descriptor, &id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
        return false;
    }
    DescriptorInput input(descriptor);
    CError* err = input.checkCompressedData(id);
    freeError(err);
    return err == nullptr;
}

std::uint64_t CLeftoverSettler::folderListings() noexcept
{
    return folderListingCount;
}

CError* CLeftoverSettler::repair(const CString& path, CRepair& result, bool again)
{
    result = CRepair();
    std::string target;
    if (CError* err = CFileSteps::fileOf(path, target)) {
        freeError(err);
        return nullptr;
    }
    CLeftoverSettler settler(std::move(target));
    const std::vector<Taken> copies = settler.takeGone(false);
    CError* err = nullptr;
    // Opened for reading alone: a reader that puts nothing back writes nothing. A file that is not
    // there keeps what lies beside it, which may be all that is left of it.
    const int descriptor = copies.empty() ? -1 : ::open(settler.m_target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        // Under the file's own lock no writer of it is at work, so a copy of its old content that
        // lies beside it was left by one that is gone.
        struct stat status {};
        int error = 0;
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            const CFileLock::Result locked = CFileLock::lockExclusive(descriptor, CFileLock::kTryOnly, error);
            result.busy = locked == CFileLock::Result::Busy;
            if (locked == CFileLock::Result::Taken && CFileSteps::namesFile(settler.m_target, status)) {
                err = settler.settleForReader(copies, descriptor, status, again, result.restored);
            }
        }
        ::close(descriptor);
    }
    result.copyBeside = settler.copyBeside();
    if (result.restored) {
        logAndFree(makeError(nullptr, kCLeftoverSettlerSourcePath, __LINE__, emptyString,
                             "@kepstr_CLeftoverSettler_repair_PutBack '%1' was left part-way rewritten by a program "
                             "that ended; its content as it was before was put back.",
                             CFileSteps::fromSystemPath(settler.m_target)));
    }
    return err;
}

CError* CLeftoverSettler::readBlock(const CString& name, std::uint32_t id, std::uint32_t maxUnpacked,
                                    CBuffer<std::uint8_t>& out)
{
    const bool file = CResourceReader::opensAsFile(name);
    const auto repaired = [&name]() {
        CRepair result;
        logAndFree(repair(name, result));
        return result.restored;
    };
    // A file of several names is rewritten in place, which a writer that is gone may have left
    // part-way: settled before it is read. One of one name is looked beside only when it does not
    // read (its other names may have gone since).
    bool settled = file && CFileSteps::hasSeveralNames(name);
    if (settled) {
        repaired();
    }
    for (;;) {
        CResourceReader reader;
        CError* err = reader.open(name);
        if (err != nullptr) {
            return makeError(err, kCLeftoverSettlerSourcePath, __LINE__);
        }
        err = reader.readCompressedData(out, id, maxUnpacked);
        if (err == nullptr) {
            return nullptr;
        }
        if (!file || settled || !repaired()) {
            return makeError(err, kCLeftoverSettlerSourcePath, __LINE__);
        }
        settled = true;
        freeError(err);
    }
}

void CLeftoverSettler::followSetAside(const CString& path, const CString& aside)
{
    CLeftoverSettler settler(CFileSteps::systemPath(path));
    const std::string target = CFileSteps::systemPath(aside);
    const std::string prefix = leftoverPrefix(target);
    // Set aside whole (refused for what it holds), the file makes its copies stale.
    const int file = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool whole = file >= 0 && readsWhole(file);
    if (file >= 0) {
        ::close(file);
    }
    for (const Leftover& leftover : settler.m_leftovers) {
        struct stat status {};
        const int descriptor = leftover.copy ? takeLeftover(leftover.path, status) : -1;
        if (descriptor < 0) {
            continue; // a temporary, or a copy whose writer is at work
        }
        if (whole) {
            ::unlink(leftover.path.c_str());
        } else {
            [[maybe_unused]] const int ignored = ::rename(leftover.path.c_str(), (prefix + leftover.tail).c_str());
        }
        ::close(descriptor);
    }
}

CError* CLeftoverSettler::settleForRewrite(CFileWriter& file, const struct stat& status, bool& restored)
{
    restored = false;
    const std::vector<Taken> copies = takeGone(false);
    std::vector<const Taken*> named;
    for (const Taken& copy : copies) {
        if (CFileSteps::namesFile(copy.leftover->path, copy.status)) {
            named.push_back(&copy);
        }
    }
    if (named.empty()) {
        return nullptr;
    }
    const Judgement judgement = judge(named, file.descriptor(), status);
    for (const Taken* copy : judgement.stale) {
        removeStale(copy->leftover->path, copy->status, status, false);
    }
    for (const Taken* copy : judgement.whole) {
        if (restored) {
            removeStale(copy->leftover->path, copy->status, status, false);
            continue;
        }
        if (CError* err = putBack(*copy, file)) {
            // Content that was due to go back and did not stops the rewrite.
            return makeError(err, kCLeftoverSettlerSourcePath, __LINE__);
        }
        removeStale(copy->leftover->path, copy->status, status, false);
        restored = true;
    }
    // A damaged copy is no content to keep: the rewrite goes on, and once it made the file whole
    // the copy is stale.
    for (const Taken* copy : judgement.damaged) {
        if (restored) {
            removeStale(copy->leftover->path, copy->status, status, false);
        }
    }
    return nullptr;
}

void CLeftoverSettler::clearGone()
{
    takeGone(true);
}

std::vector<CLeftoverSettler::Taken> CLeftoverSettler::takeGone(bool removeCopies)
{
    std::vector<Taken> copies;
    for (const Leftover& leftover : m_leftovers) {
        struct stat status {};
        const int descriptor = takeLeftover(leftover.path, status);
        if (descriptor < 0) {
            continue;
        }
        Taken taken(leftover, descriptor, status);
        if (leftover.copy && !removeCopies) {
            copies.push_back(std::move(taken));
        } else {
            ::unlink(leftover.path.c_str());
        }
    }
    return copies;
}

CLeftoverSettler::Judgement CLeftoverSettler::judge(const std::vector<const Taken*>& copies, int descriptor,
                                                    const struct stat& status)
{
    Judgement out;
    out.fileWhole = readsWhole(descriptor);
    if (out.fileWhole) {
        out.stale = copies;
        return out;
    }
    for (const Taken* copy : copies) {
        (readsWhole(copy->descriptor) ? out.whole : out.damaged).push_back(copy);
    }
    const auto ownFirstThenNewest = [&status](const Taken* a, const Taken* b) {
        const bool aOwn = a->leftover->of == static_cast<std::uint64_t>(status.st_ino);
        const bool bOwn = b->leftover->of == static_cast<std::uint64_t>(status.st_ino);
        if (aOwn != bOwn) {
            return aOwn;
        }
        const timespec& at = a->status.st_mtim;
        const timespec& bt = b->status.st_mtim;
        return at.tv_sec != bt.tv_sec ? at.tv_sec > bt.tv_sec : at.tv_nsec > bt.tv_nsec;
    };
    std::stable_sort(out.whole.begin(), out.whole.end(), ownFirstThenNewest);
    return out;
}

CError* CLeftoverSettler::settleForReader(const std::vector<Taken>& copies, int descriptor, const struct stat& status,
                                          bool again, bool& restored)
{
    std::vector<const Taken*> considered;
    for (const Taken& copy : copies) {
        // Settled meanwhile by another, whose lock of the file came first; or tried before, with
        // neither it nor the file changed since.
        if (CFileSteps::namesFile(copy.leftover->path, copy.status) &&
            (again || !unsettledAsBefore(copy.leftover->path, copy.status, status))) {
            considered.push_back(&copy);
        }
    }
    if (considered.empty()) {
        return nullptr;
    }
    const Judgement judgement = judge(considered, descriptor, status);
    for (const Taken* copy : judgement.stale) {
        removeStale(copy->leftover->path, copy->status, status, true);
    }
    CError* told = nullptr;
    // Told once; tried again once the file or the copy changed from what this try left.
    const auto unsettledBy = [&](const Taken& copy, CError* failure) {
        struct stat after {};
        const bool first =
            ::fstat(descriptor, &after) == 0 && rememberUnsettled(copy.leftover->path, copy.status, after);
        if (first && told == nullptr) {
            told = makeError(nullptr, kCLeftoverSettlerSourcePath, __LINE__, emptyString,
                             "@kepstr_CLeftoverSettler_repair_NotPutBack The old content of '%1', which a program "
                             "that ended left beside it while rewriting it, could not be put back (%2); it stays in "
                             "'%3'.",
                             CFileSteps::fromSystemPath(m_target), errorReason(failure),
                             CFileSteps::fromSystemPath(copy.leftover->path));
        }
        freeError(failure);
    };
    for (const Taken* copy : judgement.whole) {
        if (restored) {
            removeStale(copy->leftover->path, copy->status, status, true);
            continue;
        }
        CFileWriter file;
        CError* failure = openForPutBack(status, file);
        if (failure == nullptr) {
            failure = putBack(*copy, file);
        }
        CError* closeErr = file.close();
        if (failure == nullptr) {
            failure = closeErr;
        } else {
            freeError(closeErr);
        }
        if (failure != nullptr) {
            unsettledBy(*copy, failure);
            continue;
        }
        removeStale(copy->leftover->path, copy->status, status, true);
        restored = true;
    }
    for (const Taken* copy : judgement.damaged) {
        if (restored) {
            removeStale(copy->leftover->path, copy->status, status, true);
            continue;
        }
        unsettledBy(*copy, makeError(nullptr, kCLeftoverSettlerSourcePath, __LINE__, emptyString,
                                     "@kepstr_CLeftoverSettler_settle_Damaged The copy '%1' is damaged.",
                                     CFileSteps::fromSystemPath(copy->leftover->path)));
    }
    return told;
}

CError* CLeftoverSettler::openForPutBack(const struct stat& status, CFileWriter& file) const
{
    const CString name = CFileSteps::fromSystemPath(m_target);
    const int descriptor = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        return makeError(nullptr, kCLeftoverSettlerSourcePath, __LINE__, emptyString,
                         "@kepstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", name,
                         "rewriting", CString::initInt(error));
    }
    file.attach(descriptor, name);
    struct stat now {};
    if (::fstat(descriptor, &now) != 0 || now.st_ino != status.st_ino || now.st_dev != status.st_dev) {
        return makeError(nullptr, kCLeftoverSettlerSourcePath, __LINE__, emptyString,
                         "@kepstr_CLeftoverSettler_putBack_Replaced '%1' was replaced by another program.", name);
    }
    return nullptr;
}

CError* CLeftoverSettler::putBack(const Taken& copy, CFileWriter& file)
{
    // Room first, so that a full disk refuses before anything of the file is written.
    CError* err = CFileSteps::reserveRoom(file.descriptor(), file.name(), copy.status.st_size);
    if (err == nullptr) {
        err = CFileSteps::copyOver(copy.descriptor, CFileSteps::fromSystemPath(copy.leftover->path), file,
                                   copy.status.st_mtim);
    }
    return err != nullptr ? makeError(err, kCLeftoverSettlerSourcePath, __LINE__) : nullptr;
}

bool CLeftoverSettler::copyBeside() const
{
    return std::any_of(m_leftovers.begin(), m_leftovers.end(), [](const Leftover& leftover) {
        struct stat status {};
        return leftover.copy && ::lstat(leftover.path.c_str(), &status) == 0;
    });
}

} // namespace kep
