/*
 * Keeps changes that could not be stored at once as files beside their item, and hands them back
 * in the order they were made. A change gets its stamp from takeStamp and its file from keep;
 * later, read lists the files through candidates, loads them and sorts them by stamp. The caller
 * then ends with settle for those stored in the item and setAside for those refused. Both go
 * through enterInRecord, which notes files that could not be moved away in memory and in the
 * item's record, and candidates consults both so that such files do not come back.
 */
#include "Core/CAppDataJournal.h"

#include "Core/CFileLock.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kep {

namespace {

constexpr const char* kCAppDataJournalSourcePath = "Core/CAppDataJournal";

// A layout change needs a new number. The two are met differently on reading: readKept refuses a
// kept change of another format with an error, while loadRecord takes a record of another format
// for an empty one.
constexpr std::uint32_t kKeptFormat = 1;
constexpr std::uint32_t kRecordFormat = 1;
// The stamp, the format number and the byte count around a kept change's bytes.
constexpr std::uint32_t kKeptFrameBytes = 16;
// A record names at most this many files, and holds at most this many bytes.
constexpr std::int32_t kMaxRecordFiles = 100000;
// 16 MiB (16,777,216 bytes), given to readCompressedData as the limit when a record is loaded.
constexpr std::uint32_t kMaxRecordBytes = 16u << 20;
// A recorded stamp from this value on is taken for damage (it would be centuries from now).
constexpr std::uint64_t kMaxSaneStamp = std::uint64_t{1} << 62;

std::string systemPath(const CString& path)
{
    // The string is built up to the first zero byte, so the converted bytes have to be terminated.
    CBuffer<char> bytes;
    CSystem::toSystemPath(bytes, path);
    return std::string(bytes.data());
}

CString fromSystem(const std::string& text)
{
    CString out;
    decodeUtf8(out, text.data(), static_cast<int>(text.size()));
    return out;
}

bool isAbsolutePath(const std::string& path)
{
    // For a folder that fails this test, takeStamp uses only the clock and this process's last
    // stamp, and hasPending, pendingFiles, read and itemStamp answer as if nothing were there.
    return !path.empty() && path[0] == '/';
}

// The prefix of key's kept files.
std::string keptPrefix(const std::string& key)
{
    return key + ".pending-";
}

// The order of a kept file without a stamp by its name "<prefix><yyyymmdd-hhmmss>[-n]": its time,
// then its number (1 without one); a name of another form sorts by its text, after no number.
void nameOrder(const std::string& rest, std::string& order, std::int64_t& number)
{
    // Eight digits, a hyphen and six digits: "20240131-120000" has 15 characters.
    constexpr std::size_t kTimeChars = 15;
    order = rest;
    number = 0;
    if (rest.size() == kTimeChars) {
        number = 1;
        return;
    }
    // At least one digit must follow the hyphen, and at most nine may, so std::stoll cannot
    // overflow and throw. "20240131-120000-10" has 18 characters, hence 2 digits, and gives the
    // order "20240131-120000" with the number 10. It then sorts after "-2", which comparing the
    // text would put behind it.
    if (rest.size() > kTimeChars + 1 && rest[kTimeChars] == '-' && rest.size() - kTimeChars - 1 <= 9 &&
        std::all_of(rest.begin() + kTimeChars + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        order = rest.substr(0, kTimeChars);
        number = std::stoll(rest.substr(kTimeChars + 1));
    }
}

// Reads the kept change at path into entry; the error tells why it cannot be taken in.
CError* readKept(const CString& path, std::int32_t maxBytes, CAppDataJournal::CEntry& entry)
{
    // The first four bytes tell which kind of block the file holds. They are only peeked at: the
    // position goes back to 0 because readCompressedData is to read the block from its start, id
    // included.
    CFileReader file;
    std::uint32_t id = 0;
    CError* err = file.open(path);
    if (err == nullptr) {
        err = file.read(&id, sizeof id);
    }
    if (err == nullptr) {
        err = file.setPosition(0);
    }
    if (err != nullptr) {
        return err;
    }
    // A negative maxBytes counts as 0. The largest one, 2147483647, still leaves room in 32 bits
    // for the frame bytes added below.
    const auto limit = static_cast<std::uint32_t>(std::max(maxBytes, 0));
    if (id == kBlockIdData) {
        // Kept by a version before stamps: the change's bytes alone.
        entry.stamp = 0;
        return file.readCompressedData(entry.bytes, kBlockIdData, limit);
    }
    CBuffer<std::uint8_t> payload;
    // The limit applies to the change alone, so the frame is allowed on top: with maxBytes 1000
    // the payload may have 1016 bytes (4 for the format, 8 for the stamp, 4 for the byte count).
    if (CError* readErr = file.readCompressedData(payload, kBlockIdKeptChange, limit + kKeptFrameBytes)) {
        return readErr;
    }
    CMemoryReader reader(payload.data(), payload.size());
    std::uint32_t format = 0;
    if (CError* readErr = reader.readValue(format)) {
        return readErr;
    }
    // Checked before anything else is read, since the fields that follow are only known for this
    // format.
    if (format != kKeptFormat) {
        return makeError(nullptr, kCAppDataJournalSourcePath, __LINE__, emptyString,
                         "@kepstr_CAppDataJournal_read_Format A kept change of format %1 cannot be read here (it "
                         "was written by a later version).",
                         CString::initInt64(format));
    }
    err = reader.readValue(entry.stamp);
    if (err == nullptr) {
        err = reader.readBuffer(entry.bytes);
    }
    // The change must fill the payload exactly; bytes left over mean that the count and the
    // content disagree.
    if (err == nullptr && (reader.bytesLeft() != 0 || entry.bytes.size() > maxBytes)) {
        err = makeError(nullptr, kCAppDataJournalSourcePath, __LINE__, emptyString,
                        "@kepstr_CAppDataJournal_read_Damaged The kept change is damaged.");
    }
    return err;
}

// Writes a record's file identity; reads one back.
CError* writeIdentity(CWriteSeqBuffer& out, const std::string& name, std::uint64_t inode, std::int64_t size,
                      std::int64_t modified)
{
    // The fields go out in the order in which readIdentity in loadRecord takes them: name, inode,
    // size, modification time. Change both together, and raise kRecordFormat. An empty name, as in
    // a record without an item, is written as a buffer of no bytes.
    CBuffer<std::uint8_t> bytes;
    bytes.alloc(static_cast<std::int32_t>(name.size()));
    if (!name.empty()) {
        std::memcpy(bytes.data(), name.data(), name.size());
    }
    CError* err = out.writeBuffer(bytes);
    if (err == nullptr) {
        err = out.writeValue(inode);
    }
    if (err == nullptr) {
        err = out.writeValue(size);
    }
    if (err == nullptr) {
        err = out.writeValue(modified);
    }
    return err;
}

} // namespace

// ---- stamps ----

std::uint64_t CAppDataJournal::nowNanos()
{
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A clock set before 1970 gives a negative count, which would turn into a huge stamp if it
    // were cast as it is.
    return since > 0 ? static_cast<std::uint64_t>(since) : 0;
}

std::uint64_t CAppDataJournal::takeStamp(const CString& folder)
{
    const std::uint64_t time = nowNanos();
    // Held to the end, file access included, so that two threads of this process cannot work out
    // the same stamp from the same m_lastStamp.
    std::lock_guard<std::mutex> lock(m_mutex);
    // With the time at 1000, a last stamp of 1200 here and 1500 in the file, this gives 1201 and
    // the file raises it to 1501. Both the file and m_lastStamp then hold 1501.
    std::uint64_t stamp = std::max(time, m_lastStamp + 1);
    const std::string folderPath = systemPath(folder);
    if (isAbsolutePath(folderPath)) {
        const std::string path = folderPath + ".change-stamp";
        // O_NOFOLLOW makes the open fail when a link stands in the file's place. Whatever the
        // reason for a failure, the stamp worked out so far is still returned.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            // Held for a read and a write; a holder that keeps it is not waited for.
            int lockError = 0;
            const bool locked =
                CFileLock::lockExclusive(fd, CFileLock::kTryOnly, lockError) == CFileLock::Result::Taken;
            unsigned char bytes[8];
            // A file just created is empty, so the read comes up short and the stamp stays as it
            // is.
            if (::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) {
                std::uint64_t last = 0;
                // The lowest byte is stored first, whatever the byte order of the machine, so the
                // loop starts at the highest, bytes[7].
                for (int i = 7; i >= 0; --i) {
                    last = (last << 8) | bytes[i];
                }
                // A damaged value is passed over, because every later stamp would have to exceed
                // it. Under the lock, the write below replaces it with a usable one.
                if (last < kMaxSaneStamp) {
                    stamp = std::max(stamp, last + 1);
                }
            }
            // Without the lock another process may be between its own read and write, so the file
            // is left to it.
            if (locked) {
                for (int i = 0; i < 8; ++i) {
                    bytes[i] = static_cast<unsigned char>(stamp >> (8 * i));
                }
                [[maybe_unused]] const ssize_t written = ::pwrite(fd, bytes, sizeof bytes, 0);
            }
            ::close(fd); // releases the lock
        }
    }
    m_lastStamp = stamp;
    return stamp;
}

// ---- kept files ----

CError* CAppDataJournal::keep(const CString& folder, const CString& key, const CBuffer<std::uint8_t>& bytes,
                              std::uint64_t stamp, CString& path)
{
    // The format comes first so that a reader can refuse the rest; the order has to match
    // readKept.
    CWriteSeqBuffer buffer;
    CError* err = buffer.writeValue(kKeptFormat);
    if (err == nullptr) {
        err = buffer.writeValue(stamp);
    }
    if (err == nullptr) {
        err = buffer.writeBuffer(bytes);
    }
    if (err != nullptr) {
        return makeError(err, kCAppDataJournalSourcePath, __LINE__);
    }
    CBuffer<std::uint8_t> payload;
    buffer.moveTo(payload);
    // Beside the item in the store's folder, never where a link in its place leads.
    if (CError* writeErr = CFileWriter::keepBeside(CString::concat(folder, key), payload, kBlockIdKeptChange, "pending",
                                                   path, false)) {
        return makeError(writeErr, kCAppDataJournalSourcePath, __LINE__);
    }
    return nullptr;
}

bool CAppDataJournal::identityOf(const std::string& path, const std::string& name, CFileIdentity& out)
{
    struct stat status {};
    // lstat looks at the entry itself, so a link is known by its own inode and not by that of its
    // target.
    if (::lstat(path.c_str(), &status) != 0) {
        return false;
    }
    out.name = name;
    out.inode = static_cast<std::uint64_t>(status.st_ino);
    out.size = static_cast<std::int64_t>(status.st_size);
    // Seconds and nanoseconds become one number: 1700000000 s and 5 ns give 1700000000000000005. A
    // file written anew under an old name therefore normally differs in its identity and is read
    // again.
    out.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

bool CAppDataJournal::isDealtWith(const std::string& folder, const CFileIdentity& identity)
{
    // The mutex is not recursive, so this must not be called with m_mutex held. Folders are
    // compared as text and match only when spelled alike.
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_dealtWith.begin(), m_dealtWith.end(),
                       [&](const auto& known) { return known.first == folder && known.second == identity; });
}

std::vector<CAppDataJournal::CCandidate> CAppDataJournal::candidates(const std::string& folder, const std::string& key)
{
    std::vector<CCandidate> out;
    const std::string prefix = keptPrefix(key);
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Set aside ("<file>.unreadable-...") and temporaries hold a dot after the prefix.
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.find('.', prefix.size()) == std::string::npos) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    // With no kept files, the usual case, the record is not even opened. A folder that cannot be
    // listed ends here too.
    if (names.empty()) {
        return out;
    }
    const CRecord record = loadRecord(folder, key);
    for (const std::string& name : names) {
        CCandidate candidate;
        // A file may have been removed by another process since it was listed; it then has no
        // identity and is skipped. The record covers what other processes dealt with, isDealtWith
        // what this one did even if its record could not be written.
        if (!identityOf(folder + name, name, candidate.identity) ||
            std::find(record.dealtWith.begin(), record.dealtWith.end(), candidate.identity) != record.dealtWith.end() ||
            isDealtWith(folder, candidate.identity)) {
            continue;
        }
        nameOrder(name.substr(prefix.size()), candidate.order, candidate.number);
        out.push_back(std::move(candidate));
    }
    // For one second, the bare name, "-2" and "-10" carry the numbers 1, 2 and 10 and come out in
    // that order. The full name decides last, so that the result does not depend on the order of
    // the directory.
    std::sort(out.begin(), out.end(), [](const CCandidate& a, const CCandidate& b) {
        if (a.order != b.order) {
            return a.order < b.order;
        }
        if (a.number != b.number) {
            return a.number < b.number;
        }
        return a.identity.name < b.identity.name;
    });
    return out;
}

bool CAppDataJournal::hasPending(const CString& folder, const CString& key)
{
    const std::string path = systemPath(folder);
    return isAbsolutePath(path) && !candidates(path, systemPath(key)).empty();
}

std::vector<std::pair<std::string, std::uint64_t>> CAppDataJournal::pendingFiles(const CString& folder,
                                                                                 const CString& key)
{
    std::vector<std::pair<std::string, std::uint64_t>> out;
    const std::string path = systemPath(folder);
    if (isAbsolutePath(path)) {
        for (const CCandidate& candidate : candidates(path, systemPath(key))) {
            out.emplace_back(candidate.identity.name, candidate.identity.inode);
        }
    }
    return out;
}

void CAppDataJournal::read(const CString& folder, const CString& key, std::int32_t maxBytes,
                           std::vector<CEntry>& entries, std::vector<CRefusal>* refused)
{
    // Only entries is emptied; refused is appended to, so a caller can gather refusals over
    // several calls.
    entries.clear();
    const std::string folderPath = systemPath(folder);
    if (!isAbsolutePath(folderPath)) {
        return;
    }
    for (const CCandidate& candidate : candidates(folderPath, systemPath(key))) {
        CEntry entry;
        entry.path = CString::concat(folder, fromSystem(candidate.identity.name));
        // One bad file does not stop the others. The reason is copied out before the error is
        // freed, and without a refused list the file is left out of the result but stays in the
        // folder.
        if (CError* err = readKept(entry.path, maxBytes, entry)) {
            if (refused != nullptr) {
                refused->push_back(CRefusal{entry.path, errorReason(err), CString()});
            }
            freeError(err);
            continue;
        }
        entries.push_back(std::move(entry));
    }
    // Those without a stamp first, as named; then by their stamps (equal ones as named).
    std::stable_sort(entries.begin(), entries.end(), [](const CEntry& a, const CEntry& b) {
        // Files A, B, C and D with the stamps 50, 0, 20 and 0 come out as B, D, C, A: the stable
        // sort leaves B and D as candidates ordered them by name.
        return (a.stamp != 0) != (b.stamp != 0) ? a.stamp == 0 : a.stamp < b.stamp;
    });
}

// ---- the record ----

CAppDataJournal::CRecord CAppDataJournal::loadRecord(const std::string& folder, const std::string& key)
{
    CRecord record;
    CFileReader file;
    CBuffer<std::uint8_t> payload;
    // For folder "/a/" and key "x" this is "/a/.x.journal". A missing file is normal until
    // something was first recorded and gives an empty record, like one that cannot be unpacked.
    if (CError* err = file.open(fromSystem(folder + "." + key + ".journal"))) {
        freeError(err);
        return record;
    }
    if (CError* err = file.readCompressedData(payload, kBlockIdData, kMaxRecordBytes)) {
        freeError(err);
        return record;
    }
    CMemoryReader reader(payload.data(), payload.size());
    const auto readIdentity = [&reader](CFileIdentity& identity) {
        CBuffer<std::uint8_t> name;
        CError* err = reader.readBuffer(name);
        if (err == nullptr) {
            identity.name.assign(reinterpret_cast<const char*>(name.data()), static_cast<std::size_t>(name.size()));
            err = reader.readValue(identity.inode);
        }
        if (err == nullptr) {
            err = reader.readValue(identity.size);
        }
        if (err == nullptr) {
            err = reader.readValue(identity.modified);
        }
        return err;
    };
    std::uint32_t format = 0;
    std::int32_t count = 0;
    CError* err = reader.readValue(format);
    // Each step asks for the format again, so that nothing of an unknown layout lands in the
    // record.
    if (err == nullptr && format == kRecordFormat) {
        err = reader.readValue(record.itemStamp);
    }
    if (err == nullptr && format == kRecordFormat) {
        err = readIdentity(record.item);
    }
    if (err == nullptr && format == kRecordFormat) {
        err = reader.readValue(count);
    }
    // The count is checked before the loop relies on it. err may be null here, when only the
    // format or the count is wrong.
    if (err != nullptr || format != kRecordFormat || count < 0 || count > kMaxRecordFiles) {
        freeError(err);
        return CRecord(); // a damaged record knows nothing
    }
    for (std::int32_t i = 0; i < count; ++i) {
        CFileIdentity identity;
        if (CError* itemErr = readIdentity(identity)) {
            freeError(itemErr);
            // One broken entry drops the whole record, the item's stamp included, and not just the
            // entries after it.
            return CRecord();
        }
        record.dealtWith.push_back(std::move(identity));
    }
    return record;
}

void CAppDataJournal::storeRecord(const std::string& folder, const std::string& key, const CRecord& record)
{
    CWriteSeqBuffer buffer;
    CError* err = buffer.writeValue(kRecordFormat);
    if (err == nullptr) {
        err = buffer.writeValue(record.itemStamp);
    }
    if (err == nullptr) {
        err = writeIdentity(buffer, record.item.name, record.item.inode, record.item.size, record.item.modified);
    }
    if (err == nullptr) {
        // The number written must equal the entries that follow, as loadRecord reads exactly that
        // many.
        err = buffer.writeValue(static_cast<std::int32_t>(record.dealtWith.size()));
    }
    for (const CFileIdentity& file : record.dealtWith) {
        if (err == nullptr) {
            err = writeIdentity(buffer, file.name, file.inode, file.size, file.modified);
        }
    }
    CBuffer<std::uint8_t> payload;
    if (err == nullptr) {
        buffer.moveTo(payload);
        // Not synchronised to the disk: a record lost with the power is only a record that knows
        // nothing, and a change of an item then costs one flush.
        const std::string path = folder + "." + key + ".journal";
        // The process id keeps two processes from writing into the same temporary. The rename then
        // replaces the record in one step, so a reader finds either the old one or the new one,
        // not half of it.
        const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
        CFileWriter writer;
        err = writer.open(fromSystem(temp));
        if (err == nullptr) {
            err = writer.writeCompressedData(payload, kBlockIdData);
        }
        // Closing can fail even when the write went through, and the record must not be renamed
        // into place then. The first error is the one reported; a second one is freed.
        if (CError* closeErr = writer.close()) {
            err = err != nullptr ? err : closeErr;
            if (err != closeErr) {
                freeError(closeErr);
            }
        }
        if (err == nullptr && ::rename(temp.c_str(), path.c_str()) != 0) {
            err = makeError(nullptr, kCAppDataJournalSourcePath, __LINE__, emptyString,
                            "@kepstr_CAppDataJournal_record_Rename Unable to rename '%1' (error %2).", fromSystem(temp),
                            CString::initInt(errno));
        }
        if (err != nullptr) {
            ::unlink(temp.c_str());
        }
    }
    if (err != nullptr) {
        // Only logged, as the change itself does not depend on the record. Files entered in
        // m_dealtWith are still passed over by this process.
        logAndFree(makeError(err, kCAppDataJournalSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppDataJournal_record_NotWritten The record of the kept changes of \"%1\" "
                             "could not be written.",
                             fromSystem(folder + key)));
    }
}

void CAppDataJournal::enterInRecord(const std::string& folder, const std::string& key,
                                    const std::vector<CFileIdentity>& files, const std::uint64_t* itemStamp)
{
    // setAside comes here with neither when each file could be renamed, and the record is then not
    // rewritten.
    if (files.empty() && itemStamp == nullptr) {
        return;
    }
    {
        // Entered in memory first, so it holds even if the record cannot be stored. The lock ends
        // with this block and does not cover the file work below.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const CFileIdentity& file : files) {
            m_dealtWith.emplace_back(folder, file);
        }
    }
    // The record is read, changed and written back as a whole; without the item's lock, entries
    // made by another process in between would be lost.
    CRecord record = loadRecord(folder, key);
    // Entries whose files went (or changed) name nothing any more.
    std::erase_if(record.dealtWith, [&folder](const CFileIdentity& known) {
        CFileIdentity now;
        // This keeps the record from growing for good: an entry lasts only as long as the very
        // file it names.
        return !identityOf(folder + known.name, known.name, now) || !(now == known);
    });
    for (const CFileIdentity& file : files) {
        if (std::find(record.dealtWith.begin(), record.dealtWith.end(), file) == record.dealtWith.end()) {
            record.dealtWith.push_back(file);
        }
    }
    // The identity is taken from the item file as it is at this moment, so the item must be in
    // place before this call. If it is missing, the stamp is cleared too. A null itemStamp leaves
    // the recorded stamp and item as they were.
    if (itemStamp != nullptr) {
        record.itemStamp = *itemStamp;
        if (!identityOf(folder + key, key, record.item)) {
            record.item = CFileIdentity();
            record.itemStamp = 0;
        }
    }
    storeRecord(folder, key, record);
}

std::uint64_t CAppDataJournal::itemStamp(const CString& folder, const CString& key)
{
    const std::string folderPath = systemPath(folder);
    if (!isAbsolutePath(folderPath)) {
        return 0;
    }
    const std::string name = systemPath(key);
    const CRecord record = loadRecord(folderPath, name);
    CFileIdentity item;
    // If the item was rewritten without a record, its identity differs and the stored stamp says
    // nothing about its content, so the answer is 0. An empty record gives 0 as well, since its
    // item has no name.
    return identityOf(folderPath + name, name, item) && item == record.item ? record.itemStamp : 0;
}

void CAppDataJournal::setAside(const CString& folder, const CString& key, std::vector<CRefusal>& refused)
{
    std::vector<CFileIdentity> stay;
    const CRefusal* firstAside = nullptr;
    std::int32_t asideCount = 0;
    for (CRefusal& refusal : refused) {
        // A refusal that already has an asidePath was renamed earlier; it is not renamed again but
        // still counts for the log line.
        if (refusal.asidePath.isEmpty() &&
            !CSystem::renameBeside(refusal.path, refusal.path, "unreadable", refusal.asidePath)) {
            // Saved at once, because the calls below may change errno.
            const int error = errno;
            const std::string path = systemPath(refusal.path);
            CFileIdentity identity;
            // The name is what follows the last slash. Without any slash, rfind gives npos, adding
            // 1 wraps to 0, and the whole path is the name.
            if (identityOf(path, path.substr(path.rfind('/') + 1), identity)) {
                stay.push_back(identity);
            }
            logAndFree(makeError(nullptr, kCAppDataJournalSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAppDataJournal_setAside_Stays The kept change \"%1\" cannot be taken in "
                                 "(%2) nor set aside (error %3); it stays where it is and is no longer read.",
                                 refusal.path, refusal.reason, CString::initInt(error)));
            continue;
        }
        // Points into refused, which is not resized here, so the pointer stays valid for the log
        // line.
        firstAside = firstAside != nullptr ? firstAside : &refusal;
        ++asideCount;
    }
    // One line however many there are.
    if (asideCount == 1) {
        logAndFree(makeError(nullptr, kCAppDataJournalSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppDataJournal_setAside_Done The kept change \"%1\" cannot be taken in (%2); "
                             "it was set aside as \"%3\".",
                             firstAside->path, firstAside->reason, firstAside->asidePath));
    } else if (asideCount > 1) {
        logAndFree(makeError(nullptr, kCAppDataJournalSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppDataJournal_setAside_DoneMany %1 kept changes of \"%2\" cannot be taken "
                             "in (the first, \"%3\": %4); they were set aside beside themselves.",
                             CString::initInt(asideCount), CString::concat(folder, key), firstAside->path,
                             firstAside->reason));
    }
    // Only files that could not be renamed are entered. No stamp is passed, because the item
    // itself did not change.
    enterInRecord(systemPath(folder), systemPath(key), stay, nullptr);
}

void CAppDataJournal::settle(const CString& folder, const CString& key, const std::vector<CString>& taken,
                             std::uint64_t stamp)
{
    const std::string folderPath = systemPath(folder);
    const std::string name = systemPath(key);
    std::vector<CFileIdentity> stay;
    for (const CString& path : taken) {
        const std::string file = systemPath(path);
        CFileIdentity identity;
        // Needed only if the removal fails: the entry must carry the identity of the file that
        // stays. A file without one is not entered.
        const bool known = identityOf(file, file.substr(file.rfind('/') + 1), identity);
        if (CSystem::deleteFile(path)) {
            continue;
        }
        // Read directly after the failed removal, before another call can change it.
        const int error = errno;
        if (known) {
            stay.push_back(identity);
        }
        logAndFree(makeError(nullptr, kCAppDataJournalSourcePath, __LINE__, emptyString,
                             "@kepstr_CAppData_modify_KeptStays The kept change \"%1\" was taken in but cannot be "
                             "removed (error %2); it is no longer read.",
                             path, CString::initInt(error)));
    }
    // The stamp is passed even when taken is empty or all files were removed, so each call renews
    // the item's stamp and identity in the record.
    enterInRecord(folderPath, name, stay, &stamp);
}

} // namespace kep
