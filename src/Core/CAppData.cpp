#include "Core/CAppData.h"

#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"
#include "Core/CFileLock.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/CLeftoverSettler.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCAppDataSourcePath = "Core/CAppData";

// The process-wide stores, from initStores to finalizeStores.
CAppDataGlobal* globalInstance = nullptr;
CAppDataGroup* groupInstance = nullptr;
CAppDataLocal* localInstance = nullptr;

// The bundle folder as UTF-8 (system heap, so it may outlive the memory pools).
std::mutex& bundleFolderMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string& bundleFolderText()
{
    static std::string folder;
    return folder;
}

CString joined(const CString& a, const CString& b)
{
    CString out(a);
    out.append(b);
    return out;
}

bool isAbsolute(const CString& path)
{
    return !path.isEmpty() && (path.charAt(0) == '/' || path.charAt(0) == '\\');
}

// The four letters of a type id, for messages.
CString typeIdText(std::uint32_t typeId)
{
    char letters[5];
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((typeId >> (8 * i)) & 0xFF);
        letters[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    letters[4] = 0;
    return CString(letters);
}

void makeEmpty(CBuffer<std::uint8_t>& out)
{
    out.alloc(0);
}

bool sameBytes(const CBuffer<std::uint8_t>& a, const CBuffer<std::uint8_t>& b)
{
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0);
}

// The change that leaves the item as it is.
CError* unchanged(const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out)
{
    out = stored;
    return nullptr;
}

CError* tooLarge(const CString& key, std::int32_t size)
{
    return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                     "@kepstr_CAppData_save_TooLarge Application data item \"%1\" of %2 bytes refused (at most %3).",
                     key, CString::initInt(size), CString::initInt(CAppData::kMaxItemBytes));
}

// The exclusive lock of one item between processes, held from take to destruction: flock of a lock
// file beside the item, which belongs to this open file (so two store objects of one process
// exclude each other as two processes do).
class CItemLock {
public:
    CItemLock() = default;
    ~CItemLock()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor); // releases the lock
        }
    }
    CItemLock(const CItemLock&) = delete;
    CItemLock& operator=(const CItemLock&) = delete;

    // Waits up to timeoutMilliseconds (0: one attempt) for the lock; busy tells that another
    // holder kept it for the whole wait. waits counts the takes that found it held.
    CError* take(const CString& path, std::int32_t timeoutMilliseconds, bool& busy, std::atomic<std::int64_t>& waits)
    {
        busy = false;
        CBuffer<char> name;
        CSystem::toSystemPath(name, path);
        do {
            m_descriptor = ::open(name.data(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        } while (m_descriptor < 0 && errno == EINTR);
        if (m_descriptor < 0) {
            const int error = errno;
            return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_lock_OpenError Unable to open the lock file '%1' (error %2).", path,
                             CString::initInt(error));
        }
        // One try first, so that a wait is counted as it begins.
        int error = 0;
        CFileLock::Result result = CFileLock::lockExclusive(m_descriptor, CFileLock::kTryOnly, error);
        if (result == CFileLock::Result::Busy) {
            waits.fetch_add(1, std::memory_order_acq_rel);
            if (timeoutMilliseconds > CFileLock::kTryOnly) {
                result = CFileLock::lockExclusive(m_descriptor, timeoutMilliseconds, error);
            }
        }
        if (result == CFileLock::Result::Failed) {
            return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).", path,
                             CString::initInt(error));
        }
        if (result == CFileLock::Result::Busy) {
            busy = true;
            if (timeoutMilliseconds <= 0) {
                return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAppData_lock_Busy The lock '%1' is held by another process.", path);
            }
            return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                             CString::initFixed(timeoutMilliseconds, 3));
        }
        return nullptr;
    }

private:
    int m_descriptor = -1;
};

// Renames the file at path to a new name beside it, "<path>.unreadable-<yyyymmdd-hhmmss>" (local
// time), with "-2", "-3" ... appended while the name is taken; aside receives the new path.
CError* setAsideBeside(const CString& path, CString& aside)
{
    if (CSystem::renameBeside(path, path, "unreadable", aside)) {
        return nullptr;
    }
    const int error = errno;
    if (error == EEXIST) {
        return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppData_modify_NoFreeName No free name beside '%1' to set it aside.", path);
    }
    return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                     "@kepstr_CAppData_modify_RenameError Unable to rename '%1' beside itself (error %2).", path,
                     CString::initInt(error));
}

// How reading an item file went.
enum class FileRead {
    Read,          // out holds its payload
    Unopened,      // it could not be opened (problem tells why; missing is the usual case)
    Busy,          // it did not read while another program held its lock: a rewrite may be under way
    TornElsewhere, // it does not read, has several names and no copy of its old content beside this
                   // one: a rewrite through another of its names was cut short, and is undone there
    Damaged,       // it does not read (problem tells why)
};

// How a read of an item file settles what writers that are gone left beside it.
enum class Settle {
    No,        // not at all (a place that the store never writes)
    ForRead,   // a copy that could not go back is tried again only once it or the file changed
    ForChange, // the read of a change: such a copy is tried again at once, as a rewrite would
};

// Opens the item file at path in file and reads one block of typeId from it into out. First, with
// settle, a rewrite in place that a program that is gone left part-way is undone, which makes the
// file whole again. The block is read under the file's shared lock, so that no in-place rewrite of
// it by another program is under way meanwhile; a block that does not read while another program
// holds that lock is no damage, nor is one of several names whose rewrite was cut short through
// another of them. The file stays open (and locked) for the caller; problem, when set, is the
// caller's to free.
FileRead readItemFile(const CString& path, std::uint32_t typeId, Settle settle, CFileReader& file,
                      CBuffer<std::uint8_t>& out, CError*& problem)
{
    problem = file.open(path);
    if (problem != nullptr) {
        return FileRead::Unopened;
    }
    const int descriptor = file.descriptor();
    CLeftoverSettler::CRepair repaired;
    const auto repair = [&]() {
        logAndFree(CLeftoverSettler::repair(path, repaired, settle == Settle::ForChange));
        return repaired.restored;
    };
    // True while another program holds the lock: then a rewrite may be under way.
    const auto lockShared = [descriptor]() {
        return ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    };
    const auto read = [&]() {
        problem = file.readCompressedData(out, typeId, static_cast<std::uint32_t>(CAppData::kMaxItemBytes));
        return problem == nullptr;
    };
    // Only a file of several names is rewritten in place.
    struct stat status {};
    const bool severalNames = ::fstat(descriptor, &status) == 0 && status.st_nlink > 1;
    if (settle != Settle::No && severalNames) {
        repair();
    }
    bool busy = lockShared();
    if (read()) {
        return FileRead::Read;
    }
    // One whose other names went since its rewrite was cut short (or whose folder was copied
    // elsewhere) reads as damaged: it is repaired then (which takes the lock for itself), and read
    // again.
    if (!busy && settle != Settle::No && !severalNames) {
        ::flock(descriptor, LOCK_UN);
        const bool restored = repair();
        busy = lockShared();
        if (!busy && restored) {
            freeError(problem);
            problem = file.setPosition(0);
            if (problem == nullptr && read()) {
                return FileRead::Read;
            }
        }
    }
    if (busy) {
        freeError(problem);
        problem = nullptr;
        return FileRead::Busy;
    }
    if (settle != Settle::No && severalNames && !repaired.copyBeside && !CLeftoverSettler::readsWhole(descriptor)) {
        return FileRead::TornElsewhere;
    }
    // Judged under the lock, which the caller keeps while it deals with the damage.
    return FileRead::Damaged;
}

} // namespace

CAppData::CAppData(const CString& relativeFolder, const CString& bundleSideName, const CString& resourcePrefix)
    : m_relativeFolder(relativeFolder), m_bundleSideName(bundleSideName), m_resourcePrefix(resourcePrefix)
{
}

CAppData::~CAppData()
{
    // The watch's thread reads and notifies through this store: it ends first.
    m_watch.stop();
    stopLater(std::chrono::steady_clock::now() + std::chrono::milliseconds(kLaterStopMilliseconds));
}

void CAppData::stopLater(std::chrono::steady_clock::time_point deadline)
{
    std::vector<platform::ModuleThread> later;
    {
        std::lock_guard<std::mutex> lock(m_laterMutex);
        if (!m_laterStopping || deadline < m_laterDeadline) {
            m_laterDeadline = deadline;
        }
        m_laterStopping = true;
        later.swap(m_later);
    }
    m_laterWake.notify_all();
    // After the deadline a change only writes its kept file: the wait ends with that.
    for (platform::ModuleThread& thread : later) {
        thread.join();
    }
}

CString CAppData::folderPath(std::initializer_list<const char*> parts)
{
    CString path;
    for (const char* part : parts) {
        path.appendText(part != nullptr ? part : "");
        path.appendText("/");
    }
    return path;
}

bool CAppData::isValidKey(const CString& key)
{
    if (key.isEmpty() || key == "." || key == "..") {
        return false;
    }
    for (int i = 0; i < key.length(); ++i) {
        const char32_t c = key.charAt(i);
        if (c == '/' || c == '\\' || c == 0) {
            return false;
        }
    }
    return true;
}

std::int64_t CAppData::getChangeId(const CString& key)
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    return idOf(key);
}

std::int64_t CAppData::getChangeId(const void* key)
{
    return key != nullptr ? getChangeId(*static_cast<const CString*>(key)) : 0;
}

std::int64_t CAppData::idOf(const CString& key)
{
    auto* node = m_ids.find(key);
    if (node == nullptr) {
        node = m_ids.findOrInsert(key);
        node->value = ++m_lastId;
    }
    return node->value;
}

bool CAppData::resolveFolders()
{
    m_primaryFolder = CString();
    m_fallbackFolder = CString();
    m_bundleSideFolder = CString();
    const CString bundle = getBundleFolder();
    if (!bundle.isEmpty()) {
        if (!m_bundleSideName.isEmpty()) {
            m_bundleSideFolder = joined(bundle, m_bundleSideName);
            if (!CSystem::folderExists(m_bundleSideFolder)) {
                m_bundleSideFolder = CString();
            }
        }
        // "<vendor>/<rest>" becomes "<bundle><vendor> Settings/<rest>".
        int slash = m_relativeFolder.find(CString("/"));
        if (slash < 0) {
            slash = m_relativeFolder.length();
        }
        CString portable = joined(bundle, CString::initSubstring(m_relativeFolder, 0, slash));
        portable.appendText(" Settings");
        if (CSystem::folderExists(portable)) {
            m_primaryFolder =
                joined(portable, CString::initSubstring(m_relativeFolder, slash, m_relativeFolder.length() - slash));
        }
    }
    const CString preferences = CSystem::getUserPreferencesFolder();
    if (!m_primaryFolder.isEmpty()) {
        if (isAbsolute(preferences)) {
            m_fallbackFolder = joined(preferences, m_relativeFolder);
        }
        return true;
    }
    if (!isAbsolute(preferences)) {
        return false;
    }
    m_primaryFolder = joined(preferences, m_relativeFolder);
    return true;
}

void CAppData::ensureResolved()
{
    if (m_foldersResolved) {
        return;
    }
    m_foldersResolved = true;
    if (!resolveFolders()) {
        m_folderCreationTried = true;
        m_folderReady = false;
        logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_resolveFolders_NoFolder No folder for the application data \"%1\" "
                             "(no preferences folder): its settings are not saved.",
                             m_relativeFolder));
    }
}

void CAppData::load(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId, bool reload,
                    CLoadReport* report)
{
    if (report != nullptr) {
        *report = CLoadReport();
    }
    if (!isValidKey(key)) {
        logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_load_InvalidKey Invalid application data key \"%1\" refused.", key));
        makeEmpty(out);
        return;
    }
    CUpdateRecord update;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        ensureResolved();
        const std::int64_t id = idOf(key);
        auto* cached = m_cache.find(id);
        // A save still waiting for the item file's lock is newer than the file.
        if (reload && cached != nullptr && m_unwrittenSaves.find(id) != nullptr) {
            reload = false;
        }
        if (cached != nullptr && !reload) {
            if (cached->value.typeId == typeId) {
                out = cached->value.data;
            } else {
                makeEmpty(out);
            }
            return;
        }
        CBuffer<std::uint8_t> bytes;
        if (!readItem(key, bytes, typeId, true, report)) {
            // The cache stands in only for an item of the requested type.
            if (reload && cached != nullptr && cached->value.typeId == typeId) {
                out = cached->value.data;
            } else {
                makeEmpty(out);
            }
            return;
        }
        out = bytes;
        // What another process stored meanwhile reaches those who read the cache.
        if (cached != nullptr && cached->value.typeId == typeId && !sameBytes(cached->value.data, bytes)) {
            update.changeId = id;
        }
        CCacheEntry& entry = m_cache.findOrInsert(id)->value;
        entry.typeId = typeId;
        entry.data = std::move(bytes);
    }
    if (update.changeId != 0) {
        notifyListeners(&update);
    }
}

bool CAppData::readItem(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId, bool fromPrimary,
                        CLoadReport* report)
{
    CError* problem = nullptr;
    CString sourceName;
    for (const CString* folder : {&m_primaryFolder, &m_fallbackFolder, &m_bundleSideFolder}) {
        if (!isAbsolute(*folder) || (!fromPrimary && folder == &m_primaryFolder)) {
            continue;
        }
        sourceName = joined(*folder, key);
        CFileReader file;
        const FileRead read = readItemFile(
            sourceName, typeId, folder == &m_primaryFolder ? Settle::ForRead : Settle::No, file, out, problem);
        if (read == FileRead::Unopened) {
            freeError(problem); // a missing item is the normal case
            problem = nullptr;
            continue;
        }
        if (read == FileRead::TornElsewhere) {
            if (report != nullptr) {
                report->tornElsewherePath = sourceName;
            }
            logAndFree(makeError(problem, kCAppDataSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAppData_load_TornElsewhere Application data item \"%1\" cannot be read now: "
                                 "it was left part-way rewritten through another of its names, beside which its old "
                                 "content waits to be put back. It reads as empty until then.",
                                 sourceName));
            return false;
        }
        // Busy while another program rewrites it: no damage, and no later place in its stead.
        if (read != FileRead::Damaged) {
            return read == FileRead::Read;
        }
        break;
    }
    if (problem == nullptr) {
        sourceName = joined(m_resourcePrefix, key);
        CResourceReader resource;
        if (CError* err = resource.open(sourceName)) {
            freeError(err);
            return false;
        }
        problem = resource.readCompressedData(out, typeId, static_cast<std::uint32_t>(kMaxItemBytes));
        if (problem == nullptr) {
            return true;
        }
    }
    if (report != nullptr) {
        report->damagedPath = sourceName;
        report->damageReason = errorReason(problem);
    }
    logAndFree(makeError(problem, kCAppDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppData_load_Damaged Application data item \"%1\" is damaged or is no "
                         "\"%2\" item; it reads as empty.",
                         sourceName, typeIdText(typeId)));
    return false;
}

void CAppData::save(const CString& key, const CBuffer<std::uint8_t>& data, const void* source, std::uint32_t typeId)
{
    if (!isValidKey(key)) {
        logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_save_InvalidKey Invalid application data key \"%1\" refused.", key));
        return;
    }
    if (data.size() > kMaxItemBytes) {
        logAndFree(tooLarge(key, data.size()));
        return;
    }
    CUpdateRecord update;
    update.source = source;
    CItemChange laterSave;
    std::uint64_t stamp = 0;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        ensureResolved();
        if (!ensureFolderReady()) {
            return;
        }
        update.changeId = idOf(key);
        CCacheEntry& entry = m_cache.findOrInsert(update.changeId)->value;
        entry.typeId = typeId;
        entry.data = data;
        // An item with several names is rewritten in place under its own lock, which another
        // program may hold: tried once, never waited for under the mutex.
        stamp = nextSaveStamp();
        m_unwrittenSaves.erase(update.changeId);
        bool busy = false;
        CError* err = writeItem(key, data, typeId, CFileLock::kTryOnly, &busy, stamp);
        if (err != nullptr && !busy) {
            logAndFree(err);
            return;
        }
        if (err != nullptr) {
            m_unwrittenSaves.findOrInsert(update.changeId)->value = stamp;
            logAndFree(makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAppData_save_Later Application data item \"%1\" is held by another "
                                 "program; the change is kept and saved as soon as it is free.",
                                 key));
            // Runs under the mutex, as modify's changes do: a newer change of the item made
            // meanwhile leaves the item as stored.
            laterSave = [this, id = update.changeId, stamp, data](const CBuffer<std::uint8_t>& stored,
                                                                   CBuffer<std::uint8_t>& out) -> CError* {
                const auto* unwritten = m_unwrittenSaves.find(id);
                out = unwritten != nullptr && unwritten->value == stamp ? data : stored;
                return nullptr;
            };
        }
    }
    if (laterSave) {
        // Made on a thread of the store as soon as the lock is free (and notified then), unless a
        // newer change of the item comes first; one given up at the unload is logged.
        CModifyOptions options;
        options.writeUnchanged = false;
        options.savedAt = stamp;
        modifyLater(key, typeId, std::move(laterSave), std::move(options));
        return;
    }
    notifyListeners(&update);
}

CError* CAppData::modify(const CString& key, std::uint32_t typeId, const void* source, const CItemChange& change)
{
    return modify(key, typeId, source, change, CModifyOptions());
}

void CAppData::modifyLater(const CString& key, std::uint32_t typeId, CItemChange change, CModifyOptions options,
                           CBuffer<std::uint8_t> kept)
{
    // The change is made now, whenever it is stored. Only a change that may be kept beside the item
    // or take kept ones in is ordered among them: a plain save touches no other file.
    if (options.stamp == 0 && (options.takeIn || kept.size() > 0)) {
        options.stamp = takeStamp();
    }
    std::lock_guard<std::mutex> lock(m_laterMutex);
    m_later.emplace_back([this, key = CString(key), typeId, change = std::move(change), options = std::move(options),
                          kept = std::move(kept)] { runLater(key, typeId, change, options, kept, false); });
}

void CAppData::takeInLater(const CString& key, std::uint32_t typeId, CModifyOptions options)
{
    options.stamp = takeStamp();
    std::lock_guard<std::mutex> lock(m_laterMutex);
    m_later.emplace_back([this, key = CString(key), typeId, options = std::move(options)] {
        runLater(key, typeId, &unchanged, options, CBuffer<std::uint8_t>(), true);
    });
}

void CAppData::runLater(const CString& key, std::uint32_t typeId, const CItemChange& change, CModifyOptions options,
                        const CBuffer<std::uint8_t>& kept, bool takeInOnly)
{
    // The lock is tried, not waited for: between tries the thread waits on the store's condition,
    // which the unload signals.
    options.lockTimeoutMilliseconds = 0;
    for (;;) {
        CModifyReport report;
        CError* err = modifyItem(key, typeId, nullptr, change, options, report);
        stashKept(key, report);
        if (err == nullptr) {
            return;
        }
        if (report.lockBusy) {
            std::unique_lock<std::mutex> lock(m_laterMutex);
            const auto now = std::chrono::steady_clock::now();
            if (!m_laterStopping || now < m_laterDeadline) {
                freeError(err);
                auto next = now + std::chrono::milliseconds(kLaterRetryMilliseconds);
                if (m_laterStopping && m_laterDeadline < next) {
                    next = m_laterDeadline;
                }
                const bool stopping = m_laterStopping;
                m_laterWake.wait_until(lock, next, [&] { return m_laterStopping != stopping; });
                continue;
            }
        }
        keepLater(key, kept, options.stamp, err, takeInOnly);
        return;
    }
}

void CAppData::keepLater(const CString& key, const CBuffer<std::uint8_t>& kept, std::uint64_t stamp, CError* err,
                         bool takeInOnly)
{
    const CString reason = errorReason(err);
    const CString folder = getPrimaryFolder();
    if (takeInOnly) {
        logAndFree(makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_takeInLater_Stays The changes kept beside application data item "
                             "\"%1\" could not be taken in; they stay for its next change.",
                             key));
        return;
    }
    if (kept.size() == 0 || !isAbsolute(folder)) {
        logAndFree(makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modifyLater_Dropped A change of application data item \"%1\" could "
                             "not be made and was dropped.",
                             key));
        return;
    }
    freeError(err);
    const CString item = joined(folder, key);
    CString path;
    if (CError* keepErr = m_journal.keep(folder, key, kept, stamp, path)) {
        const CString keepReason = errorReason(keepErr);
        logAndFree(makeError(keepErr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modifyLater_Lost A change of application data item \"%1\" could not "
                             "be made (%2) nor kept beside it (%3).",
                             item, reason, keepReason));
        return;
    }
    logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppData_modifyLater_Kept A change of application data item \"%1\" could not be "
                         "made (%2); it was kept as \"%3\" and is taken in by the item's next change.",
                         item, reason, path));
}

CString CAppData::resolvedPrimaryFolder()
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    ensureResolved();
    return m_primaryFolder;
}

std::uint64_t CAppData::takeStamp()
{
    return m_journal.takeStamp(resolvedPrimaryFolder());
}

CError* CAppData::keep(const CString& key, const CBuffer<std::uint8_t>& kept, std::uint64_t stamp, CString* path)
{
    if (!isValidKey(key)) {
        return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppData_load_InvalidKey Invalid application data key \"%1\" refused.", key);
    }
    CString folder;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        ensureResolved();
        if (!ensureFolderReady()) {
            return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modify_ReadOnly Application data item \"%1\" cannot be saved: the "
                             "store has no folder it may write.",
                             key);
        }
        folder = m_primaryFolder;
    }
    CString written;
    if (CError* err = m_journal.keep(folder, key, kept, stamp, written)) {
        return makeError(err, kCAppDataSourcePath, __LINE__);
    }
    if (path != nullptr) {
        *path = written;
    }
    return nullptr;
}

std::vector<CString> CAppData::keptChanges(const CString& key)
{
    std::vector<CString> out;
    if (!isValidKey(key)) {
        return out;
    }
    std::vector<CAppDataJournal::CEntry> entries;
    std::vector<CAppDataJournal::CRefusal> refused;
    m_journal.read(resolvedPrimaryFolder(), key, kMaxItemBytes, entries, &refused);
    for (const CAppDataJournal::CEntry& entry : entries) {
        out.push_back(entry.path);
    }
    for (const CAppDataJournal::CRefusal& refusal : refused) {
        out.push_back(refusal.path);
    }
    return out;
}

void CAppData::loadTakingIn(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId, bool reload,
                            const CModifyOptions& options, CLoadReport* loaded, CModifyReport* report)
{
    CModifyReport unused;
    CModifyReport& met = report != nullptr ? *report : unused;
    met = CModifyReport();
    CLoadReport damage;
    load(key, out, typeId, reload, &damage);
    const CString folder = getPrimaryFolder();
    // An item that cannot be read now takes nothing in: what it holds is not known.
    if (options.takeIn && damage.damagedPath.isEmpty() && damage.tornElsewherePath.isEmpty() && isAbsolute(folder) &&
        m_journal.hasPending(folder, key)) {
        // What is stored now decides; a damaged or refused item is left to its next change.
        load(key, out, typeId, true, &damage);
        const bool readable = damage.damagedPath.isEmpty() && damage.tornElsewherePath.isEmpty();
        CError* refused = readable && options.check && out.size() > 0 ? options.check(out) : nullptr;
        if (readable && refused == nullptr) {
            CModifyOptions now = options;
            now.lockTimeoutMilliseconds = 0;
            now.stamp = 0;
            if (CError* err = modifyItem(key, typeId, nullptr, &unchanged, now, met)) {
                // Not stored (another process holds the item): taken into what is read alone.
                freeError(err);
                std::vector<CAppDataJournal::CEntry> entries;
                m_journal.read(folder, key, options.keptMaxBytes, entries, nullptr);
                std::uint64_t newest = m_journal.itemStamp(folder, key);
                for (const CAppDataJournal::CEntry& entry : entries) {
                    CBuffer<std::uint8_t> next;
                    if (CError* takeErr =
                            options.takeIn(entry.bytes, out, entry.stamp != 0 && newest > entry.stamp, next)) {
                        freeError(takeErr);
                        continue;
                    }
                    out = std::move(next);
                    newest = std::max(newest, entry.stamp);
                }
            } else {
                out = met.written;
            }
        }
        freeError(refused);
    }
    if (report != nullptr) {
        tellKept(key, met);
    } else {
        stashKept(key, met);
    }
    if (loaded != nullptr) {
        *loaded = damage;
    }
}

CError* CAppData::modify(const CString& key, std::uint32_t typeId, const void* source, const CItemChange& change,
                         const CModifyOptions& options, CModifyReport* report)
{
    CModifyReport unused;
    CModifyReport& met = report != nullptr ? *report : unused;
    met = CModifyReport();
    CError* err = modifyItem(key, typeId, source, change, options, met);
    if (report != nullptr) {
        tellKept(key, met);
    } else {
        stashKept(key, met);
    }
    return err;
}

void CAppData::stashKept(const CString& key, const CModifyReport& report)
{
    if (report.keptTakenIn.empty() && report.keptSetAside.empty()) {
        return;
    }
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    CUntold& untold = m_untold.findOrInsert(key)->value;
    untold.takenIn.insert(untold.takenIn.end(), report.keptTakenIn.begin(), report.keptTakenIn.end());
    untold.setAside.insert(untold.setAside.end(), report.keptSetAside.begin(), report.keptSetAside.end());
}

void CAppData::tellKept(const CString& key, CModifyReport& report)
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    auto* untold = m_untold.find(key);
    if (untold == nullptr) {
        return;
    }
    report.keptTakenIn.insert(report.keptTakenIn.begin(), untold->value.takenIn.begin(), untold->value.takenIn.end());
    report.keptSetAside.insert(report.keptSetAside.begin(), untold->value.setAside.begin(),
                               untold->value.setAside.end());
    m_untold.erase(key);
}

CError* CAppData::modifyItem(const CString& key, std::uint32_t typeId, const void* source, const CItemChange& change,
                             const CModifyOptions& options, CModifyReport& met)
{
    if (!isValidKey(key)) {
        return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppData_load_InvalidKey Invalid application data key \"%1\" refused.", key);
    }
    CString lockPath;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        ensureResolved();
        if (!ensureFolderReady()) {
            return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modify_ReadOnly Application data item \"%1\" cannot be saved: the "
                             "store has no folder it may write.",
                             key);
        }
        lockPath = joined(m_primaryFolder, joined(CString("."), joined(key, CString(".lock"))));
    }
    // Between processes: whoever holds the item's lock has read what it changes. Waited for
    // without the store's mutex, so that the store's other callers go on meanwhile.
    const auto waitEnd =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(options.lockTimeoutMilliseconds, 0));
    CItemLock itemLock;
    if (CError* err = itemLock.take(lockPath, options.lockTimeoutMilliseconds, met.lockBusy, m_lockWaits)) {
        return makeError(err, kCAppDataSourcePath, __LINE__);
    }
    CUpdateRecord update;
    update.source = source;
    bool busyCounted = false;
    // Where the change lies among the kept ones.
    const std::uint64_t own = !options.takeIn || options.stamp != 0 ? options.stamp : takeStamp();
    for (;;) {
        // An item file with several names that another program rewrites in place (under its own
        // lock): the change is made again from what is stored once it is done, waited for without
        // the store's mutex.
        CError* busyErr = nullptr;
        {
            std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
            CBuffer<std::uint8_t> stored;
            bool readBusy = false;
            if (CError* err = readForChange(key, typeId, options.check, stored, met, readBusy)) {
                return makeError(err, kCAppDataSourcePath, __LINE__);
            }
            if (readBusy && met.tornElsewhere) {
                busyErr = makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                                    "@kepstr_CAppData_modify_TornElsewhere Application data item \"%1\" was left "
                                    "part-way rewritten through another of its names; it was left as it is until it "
                                    "is put back there.",
                                    joined(m_primaryFolder, key));
            } else if (readBusy) {
                busyErr = makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                                    "@kepstr_CAppData_modify_Busy Application data item \"%1\" is being rewritten by "
                                    "another program; it was left as it is.",
                                    joined(m_primaryFolder, key));
            } else if (options.savedAt != 0 && storedAfter(key, options.savedAt)) {
                // A save asked for later is stored (by another process): it stays, and is what this
                // process reads from now on.
                update.source = nullptr;
                update.changeId = idOf(key);
                const auto* unwritten = m_unwrittenSaves.find(update.changeId);
                if (unwritten != nullptr && unwritten->value == options.savedAt) {
                    m_unwrittenSaves.erase(update.changeId);
                }
                CCacheEntry& entry = m_cache.findOrInsert(update.changeId)->value;
                if (entry.typeId == typeId && sameBytes(entry.data, stored)) {
                    return nullptr;
                }
                entry.typeId = typeId;
                entry.data = std::move(stored);
                break;
            } else {
                std::vector<CString> taken;
                std::uint64_t newest = 0;
                CBuffer<std::uint8_t> data;
                if (CError* err = changeTakingIn(key, options, own, change, stored, data, taken, newest, met)) {
                    return makeError(err, kCAppDataSourcePath, __LINE__);
                }
                if (data.size() > kMaxItemBytes) {
                    return tooLarge(key, data.size());
                }
                if (!options.writeUnchanged && taken.empty() && sameBytes(data, stored)) {
                    return nullptr;
                }
                bool rewriteBusy = false;
                if (CError* err = writeItem(key, data, typeId, 0, &rewriteBusy, options.savedAt)) {
                    if (!rewriteBusy) {
                        return err;
                    }
                    busyErr = err;
                } else {
                    met.keptTakenIn = std::move(taken);
                    if (options.takeIn) {
                        m_journal.settle(m_primaryFolder, key, met.keptTakenIn, newest);
                    }
                    update.changeId = idOf(key);
                    met.written = data;
                    CCacheEntry& entry = m_cache.findOrInsert(update.changeId)->value;
                    entry.typeId = typeId;
                    entry.data = std::move(data);
                    // A save still waiting for the item file's lock is older than this change.
                    m_unwrittenSaves.erase(update.changeId);
                    break;
                }
            }
        }
        if (!busyCounted) {
            busyCounted = true;
            m_lockWaits.fetch_add(1, std::memory_order_acq_rel);
        }
        if (std::chrono::steady_clock::now() >= waitEnd) {
            met.lockBusy = true;
            return busyErr;
        }
        freeError(busyErr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    notifyListeners(&update);
    return nullptr;
}

bool CAppData::storedAfter(const CString& key, std::uint64_t stamp) const
{
    CBuffer<char> name;
    CSystem::toSystemPath(name, joined(m_primaryFolder, key));
    struct stat status {};
    if (::stat(name.data(), &status) != 0) {
        return false;
    }
    const std::uint64_t stored = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                                 static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    // A time still to come (a clock elsewhere ahead of this one) tells nothing.
    return stored > stamp && stored <= CAppDataJournal::nowNanos();
}

std::uint64_t CAppData::nextSaveStamp()
{
    m_lastSaveStamp = std::max(CAppDataJournal::nowNanos(), m_lastSaveStamp + 1);
    return m_lastSaveStamp;
}

CError* CAppData::changeTakingIn(const CString& key, const CModifyOptions& options, std::uint64_t own,
                                 const CItemChange& change, const CBuffer<std::uint8_t>& stored,
                                 CBuffer<std::uint8_t>& out, std::vector<CString>& taken, std::uint64_t& newest,
                                 CModifyReport& report)
{
    if (!options.takeIn) {
        report.storedIsNewer = false;
        return change(stored, out);
    }
    std::vector<CAppDataJournal::CEntry> entries;
    std::vector<CAppDataJournal::CRefusal> refused;
    m_journal.read(m_primaryFolder, key, options.keptMaxBytes, entries, &refused);
    newest = m_journal.itemStamp(m_primaryFolder, key);
    CBuffer<std::uint8_t> current = stored;
    bool changed = false;
    const auto runChange = [&]() -> CError* {
        changed = true;
        report.storedIsNewer = newest > own;
        CBuffer<std::uint8_t> next;
        if (CError* err = change(current, next)) {
            return err;
        }
        // A change that changed nothing makes nothing newer.
        if (!sameBytes(current, next)) {
            newest = std::max(newest, own);
        }
        current = std::move(next);
        return nullptr;
    };
    CError* err = nullptr;
    for (const CAppDataJournal::CEntry& entry : entries) {
        if (!changed && entry.stamp > own && (err = runChange()) != nullptr) {
            break;
        }
        CBuffer<std::uint8_t> next;
        if (CError* takeErr = options.takeIn(entry.bytes, current, entry.stamp != 0 && newest > entry.stamp, next)) {
            refused.push_back(CAppDataJournal::CRefusal{entry.path, errorReason(takeErr), CString()});
            freeError(takeErr);
            continue;
        }
        current = std::move(next);
        taken.push_back(entry.path);
        newest = std::max(newest, entry.stamp);
    }
    if (err == nullptr && !changed) {
        err = runChange();
    }
    // What cannot be taken in is read no more, whatever becomes of the change.
    m_journal.setAside(m_primaryFolder, key, refused);
    for (const CAppDataJournal::CRefusal& refusal : refused) {
        report.keptSetAside.push_back(CKeptChange{refusal.path, refusal.reason, refusal.asidePath});
    }
    if (err != nullptr) {
        taken.clear();
        return err;
    }
    out = std::move(current);
    return nullptr;
}

CError* CAppData::readForChange(const CString& key, std::uint32_t typeId, const CItemCheck& check,
                                CBuffer<std::uint8_t>& out, CModifyReport& report, bool& busy)
{
    makeEmpty(out);
    busy = false;
    report.tornElsewhere = false;
    const CString primary = joined(m_primaryFolder, key);
    CFileReader file;
    CError* problem = nullptr;
    const FileRead read = readItemFile(primary, typeId, Settle::ForChange, file, out, problem);
    if (read == FileRead::Busy || read == FileRead::TornElsewhere) {
        // Another program is rewriting it, or the reader of another of its names is to put it
        // back: nothing is judged, let alone set aside (which would part its names), meanwhile.
        freeError(problem);
        report.tornElsewhere = read == FileRead::TornElsewhere;
        busy = true;
        return nullptr;
    }
    if (read == FileRead::Unopened) {
        // Missing (a link to nothing included) is the normal case; anything else that is there
        // holds what another process stored, and it is not to be taken for missing.
        CBuffer<char> name;
        CSystem::toSystemPath(name, primary);
        struct stat status {};
        if (::stat(name.data(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            report.unreadable = true;
            return makeError(problem, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modify_Unreadable Application data item \"%1\" is there but cannot "
                             "be read; it is left as it is.",
                             primary);
        }
        freeError(problem);
    } else {
        if (problem == nullptr && check) {
            problem = check(out);
        }
        if (problem == nullptr) {
            return nullptr;
        }
        // Set aside while its lock is held, so that no rewrite of it begins meanwhile.
        makeEmpty(out);
        const CString reason = errorReason(problem);
        freeError(problem);
        CString aside;
        CError* err = setAsideBeside(primary, aside);
        freeError(file.close());
        if (err != nullptr) {
            return makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modify_NotSetAside Application data item \"%1\" cannot be read (%2) "
                             "and cannot be set aside; it is left as it is.",
                             primary, reason);
        }
        // The copy of its old content that a program that ended left beside it is all that may
        // be left of it whole: it goes along.
        CLeftoverSettler::followSetAside(primary, aside);
        report.setAsidePath = aside;
        report.setAsideReason = reason;
        logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modify_SetAside Application data item \"%1\" cannot be read (%2); it "
                             "was set aside as \"%3\".",
                             primary, reason, aside));
    }
    // Nothing (left) in the store's folder: the later places answer, and are never written.
    if (!readItem(key, out, typeId, false)) {
        makeEmpty(out);
    } else if (check) {
        if (CError* err = check(out)) {
            logAndFree(makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAppData_modify_Refused Application data item \"%1\" is refused; the "
                                 "change starts from nothing.",
                                 key));
            makeEmpty(out);
        }
    }
    return nullptr;
}

bool CAppData::ensureFolderReady()
{
    if (!m_folderCreationTried) {
        m_folderCreationTried = true;
        m_folderReady = CSystem::makeFolders(m_primaryFolder);
        if (!m_folderReady) {
            logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAppData_save_NoFolder The application data folder \"%1\" cannot be "
                                 "created: its settings are not saved.",
                                 m_primaryFolder));
        }
        return m_folderReady;
    }
    // Removed while the store lives (by the user, a tool that tidies up): made again, so that the
    // changes go on.
    if (m_folderReady && !CSystem::folderExists(m_primaryFolder) && !CSystem::makeFolders(m_primaryFolder)) {
        logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_save_FolderGone The application data folder \"%1\" went and cannot "
                             "be made again: the change is not saved.",
                             m_primaryFolder));
        return false;
    }
    return m_folderReady;
}

CError* CAppData::writeItem(const CString& key, const CBuffer<std::uint8_t>& data, std::uint32_t typeId,
                            std::int32_t lockWaitMilliseconds, bool* lockBusy, std::uint64_t madeAt)
{
    const CString path = joined(m_primaryFolder, key);
    if (CError* err =
            CFileWriter::replaceWithCompressedData(path, data, typeId, lockWaitMilliseconds, lockBusy, madeAt)) {
        return makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppData_save_WriteFailed Application data item \"%1\" could not be saved.", path);
    }
    return nullptr;
}

CString CAppData::loadString(CAppData* store, const CString& key, const CString& defaultText)
{
    if (store == nullptr) {
        return defaultText;
    }
    CBuffer<std::uint8_t> bytes;
    store->load(key, bytes, kBlockIdString, false);
    if (bytes.size() == 0) {
        return defaultText;
    }
    CMemoryReader reader(bytes.data(), bytes.size());
    CString text;
    if (CError* err = reader.readString(text)) {
        logAndFree(makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_loadString_NoString Application data item \"%1\" holds no text.", key));
        return CString();
    }
    return text;
}

void CAppData::saveString(CAppData* store, const CString& key, const CString& text, const void* source)
{
    if (store == nullptr) {
        return;
    }
    CWriteSeqBuffer buffer;
    if (CError* err = buffer.writeString(text)) {
        logAndFree(makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_saveString_Encode Text for the application data item \"%1\" cannot "
                             "be stored.",
                             key));
        return;
    }
    CBuffer<std::uint8_t> bytes;
    buffer.moveTo(bytes);
    store->save(key, bytes, source, kBlockIdString);
}

CString CAppData::lockedCopy(const CString& field) const
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    return field;
}

CString CAppData::getPrimaryFolder() const
{
    return lockedCopy(m_primaryFolder);
}

CString CAppData::getFallbackFolder() const
{
    return lockedCopy(m_fallbackFolder);
}

CString CAppData::getBundleSideFolder() const
{
    return lockedCopy(m_bundleSideFolder);
}

bool CAppData::isFolderReady() const
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    return m_folderReady;
}

void CAppData::setBundleFolder(const CString& folder)
{
    std::string text;
    if (isAbsolute(folder)) {
        CBuffer<char> bytes;
        encodeUtf8(bytes, folder);
        text.assign(bytes.data(), static_cast<std::size_t>(bytes.size() - 1));
        if (text.back() != '/' && text.back() != '\\') {
            text.push_back('/');
        }
    }
    std::lock_guard<std::mutex> lock(bundleFolderMutex());
    bundleFolderText() = std::move(text);
}

CString CAppData::getBundleFolder()
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(bundleFolderMutex());
        text = bundleFolderText();
    }
    CString folder;
    decodeUtf8(folder, text.data(), static_cast<int>(text.size()));
    return folder;
}

void CAppData::initStores(const char* vendor, const char* group, const char* product)
{
    if (globalInstance != nullptr) {
        return;
    }
    globalInstance = new CAppDataGlobal(vendor, group);
    groupInstance = new CAppDataGroup(vendor, group);
    localInstance = new CAppDataLocal(vendor, group, product);
}

void CAppData::finalizeStores() noexcept
{
    // The changes still waiting for a lock share one wait, so that the unload is held up once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLaterStopMilliseconds);
    for (CAppData* store : std::initializer_list<CAppData*>{localInstance, groupInstance, globalInstance}) {
        if (store != nullptr) {
            store->stopLater(deadline);
        }
    }
    delete localInstance;
    localInstance = nullptr;
    delete groupInstance;
    groupInstance = nullptr;
    delete globalInstance;
    globalInstance = nullptr;
}

CAppDataGlobal* CAppData::globalStore() noexcept
{
    return globalInstance;
}

CAppDataGroup* CAppData::groupStore() noexcept
{
    return groupInstance;
}

CAppDataLocal* CAppData::localStore() noexcept
{
    return localInstance;
}

CAppData* CAppData::globalOrLocalStore(bool global) noexcept
{
    if (global) {
        return globalInstance;
    }
    return localInstance;
}

CAppData* CAppData::storeOfType(const CString& storageType) noexcept
{
    if (storageType == "local") {
        return localInstance;
    }
    if (storageType == "group") {
        return groupInstance;
    }
    if (storageType == "global") {
        return globalInstance;
    }
    return nullptr;
}

// ---- following what other processes store ----

void CAppData::follow(const CString& key, std::uint32_t typeId)
{
    if (!isValidKey(key)) {
        return;
    }
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    ensureResolved();
    CFollowed& followed = m_followed.findOrInsert(key)->value;
    followed.typeId = typeId;
    ++followed.count;
    if (m_watchTried || !ensureFolderReady()) {
        return;
    }
    m_watchTried = true;
    CBuffer<char> folder;
    CSystem::toSystemPath(folder, m_primaryFolder);
    if (!m_watch.start(folder.data(), [this](const std::vector<std::string>& names) { onFolderChange(names); })) {
        const int error = errno;
        logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_follow_NoWatch The application data folder \"%1\" cannot be watched "
                             "(error %2): what other programs store there shows when it is read again.",
                             m_primaryFolder, CString::initInt(error)));
    }
}

void CAppData::unfollow(const CString& key)
{
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    auto* followed = m_followed.find(key);
    if (followed != nullptr && --followed->value.count <= 0) {
        m_followed.erase(key);
    }
}

void CAppData::onFolderChange(const std::vector<std::string>& names)
{
    std::vector<std::pair<CString, bool>> touched;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        for (const auto& followed : m_followed) {
            CBuffer<char> keyBytes;
            encodeUtf8(keyBytes, followed.key);
            const std::string key(keyBytes.data());
            const std::string kept = key + ".pending-";
            bool item = false;
            bool keptChange = false;
            for (const std::string& name : names) {
                item = item || name.empty() || name == key;
                keptChange = keptChange || name.empty() || name.compare(0, kept.size(), kept) == 0;
            }
            if (item || keptChange) {
                touched.emplace_back(followed.key, keptChange);
            }
        }
    }
    const CString folder = getPrimaryFolder();
    for (const auto& [key, keptChange] : touched) {
        // Kept changes that went (taken in, set aside) are news only with the item; one file is
        // told of once, however often the system reports it.
        std::vector<std::pair<std::string, std::uint64_t>> kept;
        if (keptChange) {
            kept = m_journal.pendingFiles(folder, key);
        }
        refreshFollowed(key, keptChange ? &kept : nullptr);
    }
}

void CAppData::refreshFollowed(const CString& key, const std::vector<std::pair<std::string, std::uint64_t>>* kept)
{
    CUpdateRecord update;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        auto* followed = m_followed.find(key);
        if (followed == nullptr) {
            return;
        }
        bool news = false;
        if (kept != nullptr) {
            std::vector<std::pair<std::string, std::uint64_t>>& seen = followed->value.keptSeen;
            news = std::any_of(kept->begin(), kept->end(), [&seen](const auto& file) {
                return std::find(seen.begin(), seen.end(), file) == seen.end();
            });
            seen = *kept;
        }
        const std::uint32_t typeId = followed->value.typeId;
        const std::int64_t id = idOf(key);
        CBuffer<std::uint8_t> bytes;
        if (readItem(key, bytes, typeId, true, nullptr)) {
            auto* cached = m_cache.find(id);
            if (cached == nullptr || cached->value.typeId != typeId || !sameBytes(cached->value.data, bytes)) {
                CCacheEntry& entry = m_cache.findOrInsert(id)->value;
                entry.typeId = typeId;
                entry.data = std::move(bytes);
                news = true;
            }
        }
        if (news) {
            update.changeId = id;
        }
    }
    if (update.changeId != 0) {
        notifyListeners(&update);
    }
}

} // namespace kep
