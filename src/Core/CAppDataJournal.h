#pragma once
// The changes of a store's items that wait beside them ("kept changes"): a change whose maker
// could not wait for another program's lock of the item is written as a file of its own in the
// store's folder, "<key>.pending-<yyyymmdd-hhmmss>" ("-2", "-3" ... when taken), and the item's
// next change (CAppData::modify with a takeIn) takes it in and removes it. This is the file side
// of that: stamps, the kept files, their order, and the record of those dealt with.
//
// Order. A kept change holds the stamp of the moment its change was made, and changes are taken in
// by their stamps, never by their files' names (which hold local time, and "-10" would sort before
// "-2"). A stamp must order changes made by several processes, also across a change of the clock
// or of the time zone, so it is a hybrid of two clocks: the time (UTC nanoseconds, no time zone)
// and a count that never goes back. Each store's folder holds the last stamp given out by any
// process, ".change-stamp", read and raised under its own lock (held only for those two calls);
// a new stamp is later than that one, later than every stamp this process gave, and not earlier
// than the time. Set back, the clock then gives nothing earlier than what was given before;
// should the record go, the time still orders what comes next. A record locked by a program that
// keeps it is not waited for: the stamp is then taken from the record as read and this process's
// own, which still orders what this process makes. Kept changes written by versions before stamps
// (an "adat" block without one) are taken in first, oldest first by their names: the time in the
// name, then the number after it.
//
// Format: one compressed block "akch" around the format number (u32, 1), the stamp (u64) and the
// change as its maker wrote it (an encoded byte buffer). A kept change that states more than its
// item's reader can take is refused before anything is unpacked.
//
// Dealt with. A kept change that was taken in is removed; one that cannot be read or taken in is
// set aside beside itself as "<file>.unreadable-<yyyymmdd-hhmmss>", so that it is read no more and
// nothing is lost. One that can be neither removed nor set aside (an immutable file, another
// user's in a folder with the sticky bit) is entered in the item's record ".<key>.journal" by its
// name and identity (inode, size, modification time) and passed over from then on, by every
// process; entries whose files went are dropped when the record is written again. The record also
// holds the stamp of the newest change the item holds, with the identity of the item file that
// holds it, so that a kept change older than a change already stored gives way to it (told to the
// take-in). The record is written without a lock of its own: only under the item's lock.
//
// Threads: any; the record and the kept files of an item are changed only under the item's lock
// (CAppData::modify), which the caller holds where told. A mutex of its own guards this object's
// fields; nothing here takes a store's mutex.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CString.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kep {

inline constexpr std::uint32_t kBlockIdKeptChange = makeFourCharId("akch");

class CAppDataJournal {
public:
    // A kept change as read from its file.
    struct CEntry {
        CString path;
        std::uint64_t stamp = 0; // 0: kept by a version before stamps
        CBuffer<std::uint8_t> bytes;
    };
    // A kept change that cannot be taken in: its file and why (the first line of the error,
    // without its closing full stop); asidePath, once set aside, its new name (empty when it could
    // not be renamed and was entered in the record instead).
    struct CRefusal {
        CString path;
        CString reason;
        CString asidePath;
    };

    CAppDataJournal() = default;
    CAppDataJournal(const CAppDataJournal&) = delete;
    CAppDataJournal& operator=(const CAppDataJournal&) = delete;

    // A stamp of now for a change of an item in folder (the store's folder, ending with '/'; may be
    // missing): later than every stamp given before (see Order).
    std::uint64_t takeStamp(const CString& folder);
    // Now on the clock of stamps: nanoseconds since 1970 (UTC), 0 before. Any thread.
    static std::uint64_t nowNanos();

    // Writes bytes as a kept change of key made at stamp beside the item in folder; path receives
    // the file's name. The error tells why nothing was kept.
    CError* keep(const CString& folder, const CString& key, const CBuffer<std::uint8_t>& bytes, std::uint64_t stamp,
                 CString& path);

    // True when folder holds a kept change of key not dealt with (nothing is read but the record).
    bool hasPending(const CString& folder, const CString& key);
    // The files of the kept changes of key not dealt with, by name and inode as they are now
    // (nothing is read but the record), in no particular order: what tells that new ones came.
    std::vector<std::pair<std::string, std::uint64_t>> pendingFiles(const CString& folder, const CString& key);
    // The kept changes of key not dealt with, in the order their changes were made (see Order):
    // entries receives those that read (each change at most maxBytes), refused, when given, the
    // others.
    void read(const CString& folder, const CString& key, std::int32_t maxBytes, std::vector<CEntry>& entries,
              std::vector<CRefusal>* refused);

    // With the item's lock held: the stamp of the newest change the item holds; 0 when unknown
    // (no record, or an item file other than the one recorded).
    std::uint64_t itemStamp(const CString& folder, const CString& key);
    // With the item's lock held: sets each refused kept change aside (see Dealt with); a log line
    // tells of each.
    void setAside(const CString& folder, const CString& key, std::vector<CRefusal>& refused);
    // With the item's lock held, after the item was written holding the kept changes taken (their
    // files) and, as its newest change, the one of stamp: removes the files taken and records the
    // item's stamp.
    void settle(const CString& folder, const CString& key, const std::vector<CString>& taken, std::uint64_t stamp);

private:
    // A file as the record knows it.
    struct CFileIdentity {
        std::string name; // in the folder, as the system names it
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified = 0; // ns
        bool operator==(const CFileIdentity&) const = default;
    };
    // The record of an item (".<key>.journal").
    struct CRecord {
        std::uint64_t itemStamp = 0;
        CFileIdentity item;
        std::vector<CFileIdentity> dealtWith;
    };
    // A kept file's name in the folder and the identity it has now.
    struct CCandidate {
        CFileIdentity identity;
        std::string order; // its name's time, for the kept changes without a stamp
        std::int64_t number = 0;
    };

    // The kept files of key in folder that are not dealt with, oldest name first.
    std::vector<CCandidate> candidates(const std::string& folder, const std::string& key);
    // The identity of the file at path now; false when there is none (missing, not a file).
    static bool identityOf(const std::string& path, const std::string& name, CFileIdentity& out);
    // The record of key as stored (empty when missing or unreadable), and its writing.
    static CRecord loadRecord(const std::string& folder, const std::string& key);
    static void storeRecord(const std::string& folder, const std::string& key, const CRecord& record);
    // With the item's lock held: enters files in key's record (and in this process's memory) and,
    // when given, the stamp of the newest change of the item file as it is now.
    void enterInRecord(const std::string& folder, const std::string& key, const std::vector<CFileIdentity>& files,
                       const std::uint64_t* itemStamp);
    bool isDealtWith(const std::string& folder, const CFileIdentity& identity);

    std::mutex m_mutex; // guards the two fields below
    std::uint64_t m_lastStamp = 0;
    // The kept files this process dealt with but could neither remove nor set aside, by their
    // folder and identity: passed over even when the record could not be written.
    std::vector<std::pair<std::string, CFileIdentity>> m_dealtWith;
};

} // namespace kep
