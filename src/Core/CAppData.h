#pragma once
// The application data stores: small named items of persistent data outside any plug-in instance
// (user settings, window positions, default paths, shared preset lists, palettes). There are three
// stores, one process-wide object each, which differ only in where their files lie: the global
// store (every product of the vendor), the group store (the vendor's audio plug-ins) and the local
// store (this product). Callers choose the store themselves.
//
// An item is addressed by a key and holds bytes with a four-letter type id ("dstr", "adat",
// "alst", "aprs": the kBlockId constants of Core/CInputStream.h). Each item is one extensionless
// file named like the key in the store's folder, holding one zlib compressed data block whose id
// is the type id. Items the store's folder lacks are read from read-only places, first found wins:
//   1. the primary folder: "<vendor> Settings/<rest>/" beside the bundle when that "<vendor>
//      Settings" folder exists (a portable installation), else the relative folder below the
//      user's preferences folder; the only folder written;
//   2. the fallback folder: the relative folder below the user's preferences folder, only when the
//      primary one is the portable folder;
//   3. the bundle-side folder: "<product>/" beside the bundle (local store only), when it exists;
//   4. the embedded default: the resource "<resource prefix><key>".
// Only the first place that opens is read: a damaged or mismatching item is not replaced by a
// later place (it reads as empty, and the damage is logged). A place that is not an absolute path
// is never tried, so nothing is looked up in the host's working folder.
//
// Keys are file names: the empty key, ".", "..", and keys holding '/', '\' or a zero character
// are refused (logged; a load gives empty, a save is dropped), so no key reaches outside the
// store's folder.
//
// Every key gets a positive id the first time the store sees it (ids are never reused while the
// store lives). The id is the change id under which update listeners register
// (CAppDataListener), and the key of the cache, which keeps the bytes last read or written per
// id. A save writes at once, atomically (a temporary file in the same folder, synchronised, then
// renamed over the item), and then notifies the key's listeners with a CUpdateRecord {source, id}
// after the store's mutex is released; a listener may load or save from its notify.
//
// Folders are worked out once, by the first load or save; the primary folder is created by the
// first save, and made again by the next change when it went meanwhile. A store whose folder
// cannot be found or created at first stays read-only for the rest of the process (logged once);
// a failed save is logged, keeps the new bytes in the cache and notifies nobody.
//
// An item file with several names (hard links, made by the user or a backup tool) is rewritten in
// place under its own lock (CFileWriter::replaceWithCompressedData), which readers take shared:
// while another program holds it, a file that does not read is busy, never damaged (a load then
// answers from the cache, a change waits). So is one that a rewrite through another of its names
// (another store's folder) left torn, with the copy of its old content beside that name only: it
// is never set aside or replaced through this name (which would part the names), and a change of
// it waits until the reader of that name has put it back. A rewrite that a program that is gone left part-way is
// undone by the next reader or writer while the item is still torn as it left it (a save made
// since, through any name, stays), and what it left beside the item is cleared; a reader writes
// the item only to put content back, so its own folder watch is not woken for nothing
// (CLeftoverSettler). Each save's file carries the time the save was asked for, so that of two
// saves that waited for another program's lock, in this process or another, the newer one stays
// whatever order they are written in. Items that several processes change (the shared bank
// lists) go through modify instead, which reads, changes and writes under a lock between
// processes, and whose failure the caller sees and the cache does not keep. modify never writes
// over an item it could not read: a file that is there but cannot be opened stops it, and one
// that cannot be read is first set aside beside itself under a new name (never deleted).
//
// A change whose maker cannot wait (a window that closes) is left to the store (modifyLater): it
// is made on a thread of its own as soon as the item's lock is free, however long that takes while
// the process runs. When the stores go (unload) while another process still holds the lock, each
// such change is given up to kLaterStopMilliseconds in all, then written beside its item as a
// kept change "<key>.pending-<yyyymmdd-hhmmss>" ("-2", "-3" ... when taken), which the next modify
// of the item that knows how (CModifyOptions::takeIn) takes in and removes. A maker may also keep
// a change beside the item itself at once (keep), and readers take kept changes in as they read
// (loadTakingIn). Kept changes are taken in by the stamps of the moments their changes were made,
// among them the modify's own change, each once; one that cannot be taken in is set aside beside
// itself once (Core/CAppDataJournal tells the files, the stamps and the order).
//
// Readers of an item that other processes change may follow it (follow): a watch of the store's
// folder then re-reads the item when another process writes it or keeps a change beside it, and
// notifies the item's listeners (source null). A load that reads an item again and finds it changed
// notifies them as well.
//
// Process-wide life: start-up makes the stores (initStores("Drovask", "Audio Plug-Ins", "Glent"))
// and hands them the folder that holds the plug-in bundle (setBundleFolder); the two calls may
// come in either order, as long as both come before the first load or save, which is when each
// store reads the bundle folder. Unload destroys the stores (finalizeStores) and may reset the
// bundle folder (setBundleFolder with an empty text). The store accessors are read without a lock
// in between.
//
// Implementation notes: each store's recursive mutex is held for a whole load or save, file
// system calls and compression included, so calls on one store are serialised and the three
// stores are independent. modify waits for the lock between processes before it takes the
// store's mutex, so that a wait for another process never holds up the store's other callers; the
// in-place rewrite of an item with several names (hard links) is only tried under the mutex, and
// while another program holds that file's own lock, modify waits for it without the mutex and then
// makes the change again from what is stored.
// save only tries that lock, and leaves a change it cannot make to a thread of modifyLater.
// The threads of modifyLater try the lock every kLaterRetryMilliseconds without the store's mutex,
// and wait for the next try on a condition the unload signals. The watch's thread reads a followed
// item under the store's mutex and notifies after releasing it, as a save does; the destructor ends
// it before anything else. The journal of kept changes has a mutex of its own, taken after the
// store's and never before it.
// Lock order: an update listener's mutex, a lock stripe, the store's mutex (listening asks the
// store for the key's id); notification happens after the store's mutex is released.

#include "Core/CAppDataJournal.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/FolderWatch.h"
#include "Platform/ModuleThread.h"
#include "Platform/RecursiveMutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kep {

class CAppDataGlobal;
class CAppDataGroup;
class CAppDataLocal;
class CInputStream;

class CAppData : public CUpdateNotifier {
public:
    // The most bytes an item's payload may hold. Far above what the product stores (its largest
    // items, the user-bank lists, are bounded by their bank and preset counts): an item file that
    // states more is refused before anything is unpacked, and a save or modify of more is refused.
    static constexpr std::int32_t kMaxItemBytes = 64 << 20;
    // How long modify waits for another process's lock of the item (milliseconds).
    static constexpr std::int32_t kLockTimeoutMilliseconds = 5000;
    // How often a change left to the store (modifyLater) tries the lock again, and how long the
    // unload lets such changes wait for it in all before they are kept beside their items
    // (milliseconds).
    static constexpr std::int32_t kLaterRetryMilliseconds = 100;
    static constexpr std::int32_t kLaterStopMilliseconds = 1000;

    // A change of one item for modify: stored is the payload as stored now (empty when nothing is
    // stored or the item is damaged); the change writes the new payload into out, or returns an
    // error and nothing is written.
    using CItemChange = std::function<CError*(const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out)>;
    // A check of the payload stored now for modify: an error when the caller cannot read it (beyond
    // its limits, written by a later version); the item then counts as damaged.
    using CItemCheck = std::function<CError*(const CBuffer<std::uint8_t>& stored)>;
    // How a kept change (the bytes modifyLater or keep was given to keep) is taken into the payload
    // stored now: the result goes to out, or an error sets the kept change aside. storedIsNewer: the
    // payload holds a change made after the kept one (which then gives way where both changed
    // the same thing).
    using CItemTakeIn = std::function<CError*(const CBuffer<std::uint8_t>& kept, const CBuffer<std::uint8_t>& stored,
                                              bool storedIsNewer, CBuffer<std::uint8_t>& out)>;

    // How modify goes about one change.
    struct CModifyOptions {
        CItemCheck check; // empty: every readable block is taken
        // How long to wait for another process's lock of the item, and for that of an item file
        // rewritten in place (milliseconds); 0 tries once.
        std::int32_t lockTimeoutMilliseconds = kLockTimeoutMilliseconds;
        // Takes the item's kept changes in, in the order they were made, those made before change
        // before it and the others after it; empty leaves them.
        CItemTakeIn takeIn;
        // False: a change that leaves the payload as stored (byte for byte, no kept change taken
        // in) writes, caches and notifies nothing.
        bool writeUnchanged = true;
        // The most bytes one kept change holds: a kept file that states more is set aside unread.
        std::int32_t keptMaxBytes = kMaxItemBytes;
        // When change was made (takeStamp); 0: now.
        std::uint64_t stamp = 0;
        // For a save whose change gives the item's whole new payload: when the save was asked for
        // (nanoseconds since 1970, UTC; 0: not a save). The item file written carries it as its
        // time, and an item file stored by a save asked for later (its time after this one, and
        // not yet to come) is newer: it stays as it is, the cache takes it, and the listeners are
        // told (source null).
        std::uint64_t savedAt = 0;
    };
    // A kept change that could not be taken in: its file, why (the first line of the error, without
    // its closing full stop), and the name it was set aside under (empty when it could not be
    // renamed; it is then passed over where it is).
    struct CKeptChange {
        CString path;
        CString reason;
        CString asidePath;
    };
    // What modify met on the way, besides its result.
    struct CModifyReport {
        // The stored item could not be read (or check refused it): the file was set aside under
        // this path, beside itself, and this is why (the first line of the error, without its
        // closing full stop). Empty when nothing was set aside.
        CString setAsidePath;
        CString setAsideReason;
        // Another process held the item's lock for the whole wait: nothing was read or changed.
        bool lockBusy = false;
        // The item's file was left part-way rewritten through another of its names
        // (CLoadReport::tornElsewherePath): nothing was changed, and lockBusy is set as well, for
        // the change waits as for a busy item until the file reads whole.
        bool tornElsewhere = false;
        // The item's file is there but cannot be opened (no permission, no regular file): nothing
        // was changed, and the places after it were not read in its stead.
        bool unreadable = false;
        // With a takeIn: the files of the kept changes that the written payload took in (removed
        // after the write), and the kept changes set aside.
        std::vector<CString> keptTakenIn;
        std::vector<CKeptChange> keptSetAside;
        // Set before change runs: what it gets holds a change made after options.stamp.
        bool storedIsNewer = false;
        // After success: the payload written.
        CBuffer<std::uint8_t> written;
    };

    // What load met besides its result: the place that answered holds an item that cannot be read
    // (damaged, or of another type); its path, and why (the first line of the error, without its
    // closing full stop). Empty when none.
    struct CLoadReport {
        CString damagedPath;
        CString damageReason;
        // The item's file in the store's folder has several names (hard links) and was left
        // part-way rewritten through another of them, beside which the copy of its old content
        // lies: it cannot be read now, and it is neither damaged nor changed through this name
        // (its path; empty when not so). The reader of that other name puts it back.
        CString tornElsewherePath;
    };

    // One cached item.
    struct CCacheEntry {
        std::uint32_t typeId = 0;     // the four letters as the block stores them
        CBuffer<std::uint8_t> data;   // the payload; 64 bytes inline
    };

    // Stops the folder's watch, ends the changes left to the store (stopLater), frees the cache and
    // the id map. The notifier base then detaches the listeners.
    ~CAppData() override;

    // Any thread. out becomes the item's payload, or empty (size 0) when the item cannot be had.
    // With reload false a cached item is answered from the cache (empty when its type id differs
    // from typeId); with reload true the item is read again, and the cache answers (for an item of
    // typeId only) when no place holds a readable item, or while a save of it waits for its file.
    // report, when given, tells of a damaged item found on the way (see CLoadReport).
    void load(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId, bool reload,
              CLoadReport* report = nullptr);
    // Any thread. Stores data as the item's payload with typeId: the cache takes it and the file
    // is written; when the file was written, the key's listeners are notified with source (any
    // pointer the caller chooses, normally the object that made the change). The lock of an item
    // file with several names (rewritten in place) that another program holds is tried, never
    // waited for: the change is kept (the cache answers it, a reload too) and made on a thread of
    // the store once the lock is free (modifyLater; the listeners are then notified with no
    // source), unless a newer save or change of the item comes first (in another process too: a
    // save asked for later, whose file is then kept and read); logged either way, and
    // logged as dropped when the store goes first.
    void save(const CString& key, const CBuffer<std::uint8_t>& data, const void* source, std::uint32_t typeId);
    // Any thread. Read, change and write one item as one step against every other process (and
    // every other store object) that modifies the same item: under an exclusive advisory lock of the
    // file ".<key>.lock" in the store's folder (flock, waited for up to the options' time without
    // the store's mutex), the item is read again from its places (never from the cache), change
    // makes the new payload from it, and that is written atomically, cached, and the key's
    // listeners are notified with source.
    //
    // What is stored is never written over unread. The item's file in the store's folder that is
    // there but cannot be opened stops the change (report->unreadable). One that a program that
    // ended left part-way rewritten gets the copy of its old content back first, tried again even
    // when that failed before (CLeftoverSettler). One that opens but holds no readable block of
    // typeId, or whose payload the options' check refuses, is set aside first: renamed beside
    // itself to "<key>.unreadable-<yyyymmdd-hhmmss>" (a number appended when that is taken;
    // report->setAsidePath and setAsideReason, and a log line), taking along the copy of its old
    // content that lies beside it, and the change then starts from the later places, as for a
    // missing file. A file that cannot be set aside stops the change. One of several names that
    // was left torn through another of them is not set aside: the change waits for it as for a
    // busy one (report->tornElsewhere).
    //
    // With the options' takeIn, the item's kept changes (keptChanges) are taken into the payload
    // read, in the order they were made, change among them at its stamp; their files are removed
    // once the item is written (report->keptTakenIn), and a file that cannot be removed is passed
    // over from then on. A kept change that cannot be read or taken in is set aside
    // (report->keptSetAside) and the others go on. What became of kept changes that nobody was
    // told of (taken in by a call without a report, or by a reader or a thread of the store) is
    // told to the next call of the item with a report, before its own.
    //
    // Returns an error, and changes neither the file nor the cache, when the store cannot write
    // (no folder, a folder or file it may not write, a payload above kMaxItemBytes), the lock is
    // not had (report->lockBusy when another process holds it, or holds the own lock of an item
    // file with several names that is rewritten in place; the options' wait covers both), the
    // stored file cannot be opened or set aside, or change fails; a file set aside before such an
    // error stays set aside. change may run more than once (each time from what is stored then).
    CError* modify(const CString& key, std::uint32_t typeId, const void* source, const CItemChange& change,
                   const CModifyOptions& options, CModifyReport* report = nullptr);
    // modify with the default options: every readable block taken, the whole wait for the lock.
    CError* modify(const CString& key, std::uint32_t typeId, const void* source, const CItemChange& change);
    // Any thread. modify (with no source) on a thread of its own, for a change whose maker cannot
    // wait for the lock and will not be there for the outcome (a window that closes): returns at
    // once. While another process holds the item's lock the change is tried again every
    // kLaterRetryMilliseconds, for as long as the store lives (the options' wait is not used).
    // When the store goes first (stopLater, the destructor), or the change fails otherwise, kept
    // (the change as bytes that a takeIn understands; empty: nothing to keep) is written beside the
    // item as a kept change made at the options' stamp (now when 0, at the call) and taken in by a
    // later modify with a takeIn; what happened is logged.
    void modifyLater(const CString& key, std::uint32_t typeId, CItemChange change, CModifyOptions options,
                     CBuffer<std::uint8_t> kept = {});
    // Any thread. modifyLater without a change of its own: the item's kept changes are taken in as
    // soon as the lock is free; when the store goes first they simply stay beside the item.
    void takeInLater(const CString& key, std::uint32_t typeId, CModifyOptions options);
    // Any thread. Writes kept (as modifyLater keeps it) beside the item as a kept change made at
    // stamp; path, when given, receives its file. An error tells why nothing was kept.
    CError* keep(const CString& key, const CBuffer<std::uint8_t>& kept, std::uint64_t stamp, CString* path = nullptr);
    // Any thread. A stamp of now for a change of this store's items (see Core/CAppDataJournal).
    std::uint64_t takeStamp();
    // Any thread. The files of key's kept changes in the store's folder that were not dealt with,
    // in the order they were made (those that cannot be read last).
    std::vector<CString> keptChanges(const CString& key);
    // Any thread. load, and then the item's kept changes with the options' takeIn: when there are
    // any, they are taken in as modify takes them in (the lock tried once, report telling what
    // became of them as modify tells it, or keeping that for the next report) and out becomes the
    // payload written; while they cannot be stored (another process holds the lock), they are
    // taken into out alone, in memory, and stay. An item that is damaged or refused by the options'
    // check takes none in (its next change sets it aside first).
    void loadTakingIn(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId, bool reload,
                      const CModifyOptions& options, CLoadReport* loaded = nullptr, CModifyReport* report = nullptr);
    // Any thread. Follows the item key of typeId for what other processes do to it, from the first
    // follow until as many unfollows: its file written or a change kept beside it, which a watch of
    // the store's folder sees (on a thread of the store's own, asleep while nothing changes), reads
    // the item again into the cache and notifies its listeners (source null) when it changed or a
    // change was kept. follow makes the store's folder when it is missing; without a watch (the
    // system gives none) nothing follows, which is logged once.
    void follow(const CString& key, std::uint32_t typeId);
    void unfollow(const CString& key);
    // Any thread. How many times the folder's watch woke up (0 without one).
    std::uint64_t getWatchWakeCount() const noexcept { return m_watch.wakeCount(); }
    // Any thread. How many times a modify of this store found an item's lock (or the own lock of
    // an item file rewritten in place) held by another process (or store object) and waited for
    // it, or gave up at once.
    std::int64_t getLockWaitCount() const noexcept { return m_lockWaits.load(std::memory_order_acquire); }
    // Any thread. Ends the changes left to the store: those still waiting for a lock go on trying
    // until deadline (steady clock), then are kept beside their items; returns when every one has
    // ended. Further changes left to the store after this are kept at once when the lock is busy.
    void stopLater(std::chrono::steady_clock::time_point deadline);

    // Any thread. The key's id, a new one when the key is new.
    std::int64_t getChangeId(const CString& key);
    // A C text is a key as well (never taken for the pointer form below).
    std::int64_t getChangeId(const char* key) { return getChangeId(CString(key)); }
    // The same for update listeners: key points to the CString key (null gives 0).
    std::int64_t getChangeId(const void* key) override;

    // Any thread. The text of the "dstr" item key of store: default when the store is null or the
    // item is missing or empty, the empty string when its payload is not a stream string.
    static CString loadString(CAppData* store, const CString& key, const CString& defaultText);
    // Any thread. Stores text as the "dstr" item key of store (nothing for a null store).
    static void saveString(CAppData* store, const CString& key, const CString& text, const void* source);

    // True when key can name an item file: not empty, not "." or "..", no '/', '\' or zero.
    static bool isValidKey(const CString& key);

    // The folders as resolved (empty before the first load or save, and where there is none).
    CString getPrimaryFolder() const;
    CString getFallbackFolder() const;
    CString getBundleSideFolder() const;
    // True once the primary folder exists and items can be written.
    bool isFolderReady() const;

    // ---- process-wide state (start-up and unload) ----

    // Start-up: the folder that holds the plug-in bundle (for a bundle /x/y/Glent.vst3 that is
    // /x/y/); a '/' is appended when missing. A path that is not absolute is taken as none. Read
    // by each store once, at its first load or save. Empty (the default) means no bundle.
    static void setBundleFolder(const CString& folder);
    static CString getBundleFolder();

    // Start-up: makes the three stores (relative folders "<vendor>/", "<vendor>/<group>/" and
    // "<vendor>/<group>/<product>/"). Repeated calls do nothing. Nothing touches the file system.
    static void initStores(const char* vendor, const char* group, const char* product);
    // Unload: ends the changes left to the stores (stopLater, one deadline kLaterStopMilliseconds
    // from now for all three), then destroys the local, the group and the global store, in this
    // order.
    static void finalizeStores() noexcept;
    // The stores made by initStores (null outside initStores ... finalizeStores).
    static CAppDataGlobal* globalStore() noexcept;
    static CAppDataGroup* groupStore() noexcept;
    static CAppDataLocal* localStore() noexcept;
    // The global store for an object's "global" setting, else the local store.
    static CAppData* globalOrLocalStore(bool global) noexcept;
    // The store of a storage type: "local", "group" or "global" (exact); null for any other text.
    static CAppData* storeOfType(const CString& storageType) noexcept;

protected:
    // Every text ends with '/' where it names a folder; bundleSideName is empty when the store
    // reads no folder beside the bundle.
    CAppData(const CString& relativeFolder, const CString& bundleSideName, const CString& resourcePrefix);
    // The parts joined, each followed by '/': {"Drovask", "Audio Plug-Ins"} gives
    // "Drovask/Audio Plug-Ins/". A null part counts as empty.
    static CString folderPath(std::initializer_list<const char*> parts);

private:
    // A copy of one of the texts below, taken under m_mutex.
    CString lockedCopy(const CString& field) const;
    // The primary folder, resolved first.
    CString resolvedPrimaryFolder();
    // With m_mutex held: works out the three folders; true when there is a folder to write to.
    bool resolveFolders();
    // With m_mutex held: resolves the folders at the first call.
    void ensureResolved();
    // With m_mutex held: the id of key, a new one when the key is new.
    std::int64_t idOf(const CString& key);
    // With m_mutex held: reads the item from the first place that opens into out (with
    // fromPrimary false, from the places after the primary folder); true on success. A damaged
    // item is logged (and told in report, when given); a missing one is not, nor one that another
    // program is rewriting in place (which reads as nothing for now). One left torn through another
    // of its names reads as nothing for now as well (logged, and told in report).
    bool readItem(const CString& key, CBuffer<std::uint8_t>& out, std::uint32_t typeId, bool fromPrimary = true,
                  CLoadReport* report = nullptr);
    // With m_mutex held, for modify: out becomes the payload stored now (empty when no place holds
    // a usable one). The primary file decides first: there but not to be opened is an error; busy
    // while another program rewrites it in place, or while it is torn through another of its names
    // (report->tornElsewhere; nothing judged); not readable or refused by check, it is set aside
    // with its copies (report) and the later places answer.
    CError* readForChange(const CString& key, std::uint32_t typeId, const CItemCheck& check, CBuffer<std::uint8_t>& out,
                          CModifyReport& report, bool& busy);
    // modify without the telling of kept changes (met is cleared by the caller).
    CError* modifyItem(const CString& key, std::uint32_t typeId, const void* source, const CItemChange& change,
                       const CModifyOptions& options, CModifyReport& met);
    // With m_mutex held: writes the item file atomically; null when it was written. An item with
    // several names is rewritten in place under its own lock, waited for up to
    // lockWaitMilliseconds (0: one attempt); *lockBusy, when given, tells that another holder kept
    // it for the whole wait. madeAt (not 0): the file's time, when its save was asked for.
    CError* writeItem(const CString& key, const CBuffer<std::uint8_t>& data, std::uint32_t typeId,
                      std::int32_t lockWaitMilliseconds, bool* lockBusy, std::uint64_t madeAt = 0);
    // With m_mutex held: the item file was stored by a save asked for after stamp (its time).
    bool storedAfter(const CString& key, std::uint64_t stamp) const;
    // With m_mutex held: the time of a save asked for now, later than every one before it.
    std::uint64_t nextSaveStamp();
    // With m_mutex held: creates the primary folder at the first write, and again at a later one
    // when it went meanwhile; false (logged) when the store cannot write. A store whose first
    // creation failed stays read-only.
    bool ensureFolderReady();
    // The body of a modifyLater thread, and what it does with a change it could not make (err,
    // taken over): kept as a kept change, or logged as dropped.
    void runLater(const CString& key, std::uint32_t typeId, const CItemChange& change, CModifyOptions options,
                  const CBuffer<std::uint8_t>& kept, bool takeInOnly);
    void keepLater(const CString& key, const CBuffer<std::uint8_t>& kept, std::uint64_t stamp, CError* err,
                   bool takeInOnly);
    // With the item lock held (m_mutex too): out becomes stored with change made at own and key's
    // kept changes taken in, in the order they were made (see modify); taken receives the files
    // taken in, newest the stamp of the newest change out holds, report->keptSetAside those set
    // aside.
    CError* changeTakingIn(const CString& key, const CModifyOptions& options, std::uint64_t own,
                           const CItemChange& change, const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out,
                           std::vector<CString>& taken, std::uint64_t& newest, CModifyReport& report);
    // What became of key's kept changes in report (its kept fields), kept until a report asks:
    // stashKept adds them to what nobody was told yet, tellKept moves that into report first.
    void stashKept(const CString& key, const CModifyReport& report);
    void tellKept(const CString& key, CModifyReport& report);
    // The watch's thread: names changed in the store's folder (an empty one: anything may have).
    void onFolderChange(const std::vector<std::string>& names);
    // Reads a followed item again and notifies its listeners when it changed, or when kept (the
    // files of its kept changes now, when they may have changed) holds one not told of before.
    void refreshFollowed(const CString& key, const std::vector<std::pair<std::string, std::uint64_t>>* kept);

    CString m_relativeFolder;
    CString m_bundleSideName;
    CString m_resourcePrefix;
    CString m_primaryFolder;
    CString m_fallbackFolder;
    CString m_bundleSideFolder;
    bool m_foldersResolved = false;
    bool m_folderCreationTried = false;
    bool m_folderReady = false;
    mutable platform::RecursiveMutex m_mutex; // guards every field above and both maps
    std::int64_t m_lastId = 0;
    CMap<CString, std::int64_t> m_ids;
    CMap<std::int64_t, CCacheEntry> m_cache;
    // The saves that wait for another program's lock of their item file (by id: the stamp of the
    // save, the time it was asked for, m_lastSaveStamp the last one given); the cache holds their
    // bytes meanwhile. A later save or change of the item ends the wait.
    CMap<std::int64_t, std::uint64_t> m_unwrittenSaves;
    std::uint64_t m_lastSaveStamp = 0;
    // The threads of modifyLater, joined by stopLater; m_laterWake ends their waits between tries
    // when m_laterStopping is set, and tells stopLater of each end.
    std::mutex m_laterMutex;
    std::condition_variable m_laterWake;
    bool m_laterStopping = false;
    std::chrono::steady_clock::time_point m_laterDeadline{};
    std::vector<platform::ModuleThread> m_later;
    std::atomic<std::int64_t> m_lockWaits{0};
    CAppDataJournal m_journal;
    // The followed items (under m_mutex): key -> type id and how many follow them; the watch of
    // the primary folder, started by the first follow (m_watchTried), stopped by the destructor.
    struct CFollowed {
        std::uint32_t typeId = 0;
        std::int32_t count = 0;
        // The files of its kept changes last looked at (name, inode): one is news once.
        std::vector<std::pair<std::string, std::uint64_t>> keptSeen;
    };
    CMap<CString, CFollowed> m_followed;
    // What became of kept changes that nobody was told of yet, per key (under m_mutex).
    struct CUntold {
        std::vector<CString> takenIn;
        std::vector<CKeptChange> setAside;
    };
    CMap<CString, CUntold> m_untold;
    bool m_watchTried = false;
    platform::FolderWatch m_watch;
};

} // namespace kep
