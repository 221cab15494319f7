#include "Core/CAppData.h"

#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/file.h>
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

    CError* take(const CString& path)
    {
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
        const auto start = std::chrono::steady_clock::now();
        while (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR) {
                return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                                 "@kepstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).", path,
                                 CString::initInt(error));
            }
            if (std::chrono::steady_clock::now() - start >=
                std::chrono::milliseconds(CAppData::kLockTimeoutMilliseconds)) {
                return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                                 "@kepstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                                 CString::initFixed(CAppData::kLockTimeoutMilliseconds, 3));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

private:
    int m_descriptor = -1;
};

} // namespace

CAppData::CAppData(const CString& relativeFolder, const CString& bundleSideName, const CString& resourcePrefix)
    : m_relativeFolder(relativeFolder), m_bundleSideName(bundleSideName), m_resourcePrefix(resourcePrefix)
{
}

CAppData::~CAppData() = default;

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

void CAppData::load(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId, bool reload)
{
    if (!isValidKey(key)) {
        logAndFree(makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_load_InvalidKey Invalid application data key \"%1\" refused.", key));
        makeEmpty(out);
        return;
    }
    std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
    ensureResolved();
    const std::int64_t id = idOf(key);
    auto* cached = m_cache.find(id);
    if (cached != nullptr && !reload) {
        if (cached->value.typeId == typeId) {
            out = cached->value.data;
        } else {
            makeEmpty(out);
        }
        return;
    }
    CBuffer<std::uint8_t> bytes;
    if (!readItem(key, bytes, typeId)) {
        // The cache stands in only for an item of the requested type.
        if (reload && cached != nullptr && cached->value.typeId == typeId) {
            out = cached->value.data;
        } else {
            makeEmpty(out);
        }
        return;
    }
    out = bytes;
    CCacheEntry& entry = m_cache.findOrInsert(id)->value;
    entry.typeId = typeId;
    entry.data = std::move(bytes);
}

bool CAppData::readItem(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId)
{
    CFileReader file;
    CResourceReader resource;
    CInputStream* source = nullptr;
    CString sourceName;
    for (const CString* folder : {&m_primaryFolder, &m_fallbackFolder, &m_bundleSideFolder}) {
        if (!isAbsolute(*folder)) {
            continue;
        }
        sourceName = joined(*folder, key);
        if (CError* err = file.open(sourceName)) {
            freeError(err); // a missing item is the normal case
            continue;
        }
        source = &file;
        break;
    }
    if (source == nullptr) {
        sourceName = joined(m_resourcePrefix, key);
        if (CError* err = resource.open(sourceName)) {
            freeError(err);
            return false;
        }
        source = &resource;
    }
    if (CError* err = source->readCompressedData(out, typeId, static_cast<std::uint32_t>(kMaxItemBytes))) {
        logAndFree(makeError(err, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_load_Damaged Application data item \"%1\" is damaged or is no "
                             "\"%2\" item; it reads as empty.",
                             sourceName, typeIdText(typeId)));
        return false;
    }
    return true;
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
        if (CError* err = writeItem(key, data, typeId)) {
            logAndFree(err);
            return;
        }
    }
    notifyListeners(&update);
}

CError* CAppData::modify(const CString& key, std::uint32_t typeId, const void* source, const CItemChange& change)
{
    if (!isValidKey(key)) {
        return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppData_load_InvalidKey Invalid application data key \"%1\" refused.", key);
    }
    CUpdateRecord update;
    update.source = source;
    {
        std::lock_guard<platform::RecursiveMutex> lock(m_mutex);
        ensureResolved();
        if (!ensureFolderReady()) {
            return makeError(nullptr, kCAppDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modify_ReadOnly Application data item \"%1\" cannot be saved: the "
                             "store has no folder it may write.",
                             key);
        }
        // Between processes: whoever holds the item's lock has read what it changes.
        CItemLock itemLock;
        if (CError* err = itemLock.take(joined(m_primaryFolder, joined(CString("."), joined(key, CString(".lock")))))) {
            return makeError(err, kCAppDataSourcePath, __LINE__);
        }
        CBuffer<std::uint8_t> stored;
        if (!readItem(key, stored, typeId)) {
            stored.alloc(0);
        }
        CBuffer<std::uint8_t> data;
        if (CError* err = change(stored, data)) {
            return makeError(err, kCAppDataSourcePath, __LINE__);
        }
        if (data.size() > kMaxItemBytes) {
            return tooLarge(key, data.size());
        }
        if (CError* err = writeItem(key, data, typeId)) {
            return err;
        }
        update.changeId = idOf(key);
        CCacheEntry& entry = m_cache.findOrInsert(update.changeId)->value;
        entry.typeId = typeId;
        entry.data = std::move(data);
    }
    notifyListeners(&update);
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
    }
    return m_folderReady;
}

CError* CAppData::writeItem(const CString& key, const CBuffer<std::uint8_t>& data, std::uint32_t typeId)
{
    const CString path = joined(m_primaryFolder, key);
    if (CError* err = CFileWriter::replaceWithCompressedData(path, data, typeId)) {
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

} // namespace kep
