/*
 * Writes compressed files and looks after the saves that another program's hold on the file
 * blocks. save tries at once and queues a blocked save; a main-loop timer then runs retry until
 * the queue is empty. Saves still queued at destruction are written beside their targets, and the
 * outcome goes as text into a list shared by all instances. A CTeller looks into that list from a
 * timer and calls its owner until the owner reports the notices told. The mutex guards only the
 * shared list and its followers, not the queues or the timers. initStatics must run before notices
 * can be collected.
 */
#include "UI/CPendingFileSaves.h"

#include "Core/CFileLock.h"
#include "Core/CFileWriter.h"
#include "Platform/MainLoop.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCPendingFileSavesSourcePath = "UI/CPendingFileSaves";

// The messages of saves kept (or lost) when their windows went that no window has told yet, from
// start-up to unload (null outside), and the tellers that follow them; guarded by untoldMutex.
std::mutex untoldMutex;
CStringList* untoldNotices = nullptr;
// Holds plain pointers that it does not own; a teller takes itself out in stop, which its
// destructor calls.
std::vector<CPendingFileSaves::CTeller*> untoldFollowers;

} // namespace

void CPendingFileSaves::initStatics()
{
    // A repeated call keeps the existing list and the notices in it.
    std::lock_guard<std::mutex> lock(untoldMutex);
    if (untoldNotices == nullptr) {
        untoldNotices = new CStringList;
    }
}

void CPendingFileSaves::finalizeStatics()
{
    std::lock_guard<std::mutex> lock(untoldMutex);
    delete untoldNotices;
    // Null makes later calls harmless: keepUntold then only logs, and hasUntold answers false.
    untoldNotices = nullptr;
}

void CPendingFileSaves::keepUntold(CError* notice)
{
    // Logged first, so the message is on record even when there is no list to hold it.
    logErrors(notice);
    CString text;
    takeErrorText(notice, text, false);
    std::lock_guard<std::mutex> lock(untoldMutex);
    if (untoldNotices != nullptr) {
        untoldNotices->add(CString::initTrimmed(text));
        for (CTeller* teller : untoldFollowers) {
            // Runs with untoldMutex held, so soon may only set a timer. Looking at the list
            // directly from here would lock the same non-recursive mutex twice.
            teller->soon();
        }
    }
}

bool CPendingFileSaves::hasUntold()
{
    std::lock_guard<std::mutex> lock(untoldMutex);
    return untoldNotices != nullptr && !untoldNotices->isEmpty();
}

CError* CPendingFileSaves::takeUntold()
{
    CString text;
    {
        std::lock_guard<std::mutex> lock(untoldMutex);
        if (untoldNotices == nullptr || untoldNotices->isEmpty()) {
            return nullptr;
        }
        for (const CString* notice : *untoldNotices) {
            if (!text.isEmpty()) {
                text.appendText("\n");
            }
            text.append(*notice);
        }
        // The caller now has the only copy in memory, joined into one message with a line per
        // notice; the next call returns null until something new is kept.
        untoldNotices->clear();
    }
    return makeError(nullptr, kCPendingFileSavesSourcePath, __LINE__, emptyString,
                     "@kepstr_CPendingFileSaves_takeUntold_Notices %1", text);
}

CPendingFileSaves::CTeller::CTeller(CTell tell) : m_tell(std::move(tell)) {}

CPendingFileSaves::CTeller::~CTeller()
{
    stop();
}

void CPendingFileSaves::CTeller::start(bool follow)
{
    // The flag keeps a teller from being registered twice. Without follow it still looks for
    // notices kept earlier, but is not woken by later ones.
    if (follow && !m_following) {
        std::lock_guard<std::mutex> lock(untoldMutex);
        untoldFollowers.push_back(this);
        m_following = true;
    }
    soon();
}

void CPendingFileSaves::CTeller::stop()
{
    stopTimer();
    if (m_following) {
        std::lock_guard<std::mutex> lock(untoldMutex);
        untoldFollowers.erase(std::find(untoldFollowers.begin(), untoldFollowers.end(), this));
        m_following = false;
    }
}

void CPendingFileSaves::CTeller::soon()
{
    // A timer already running is left alone, including a longer one set after an owner could not
    // tell, so a new notice may wait for that one. Going through the main loop also keeps the
    // owner's callback out of the caller's stack.
    if (m_timer == 0) {
        arm(1);
    }
}

void CPendingFileSaves::CTeller::look()
{
    // Stopped first: a save kept while the owner tells asks for a look of its own.
    stopTimer();
    // When the owner returns false the look is repeated after kTellRetryNanos; otherwise no timer
    // remains until soon is called again.
    if (hasUntold() && !m_tell()) {
        arm(kTellRetryNanos);
    }
}

void CPendingFileSaves::CTeller::arm(std::uint64_t periodNanos)
{
    stopTimer();
    // The callback holds a bare this, so the timer must be removed before the teller goes.
    m_timer = platform::MainLoop::instance().addTimer(periodNanos, [this] { look(); });
}

void CPendingFileSaves::CTeller::stopTimer()
{
    if (m_timer != 0) {
        platform::MainLoop::instance().removeTimer(m_timer);
        m_timer = 0;
    }
}

CPendingFileSaves::CPendingFileSaves(CFailed failed, CWaiting waiting)
    : m_failed(std::move(failed)), m_waiting(std::move(waiting))
{
}

CPendingFileSaves::~CPendingFileSaves()
{
    keepWaiting();
}

CError* CPendingFileSaves::tryWrite(const CWaitingSave& save, bool& busy)
{
    // kTryOnly asks for the file lock without waiting for it; busy separates a file held
    // elsewhere, which is worth retrying, from other failures.
    return CFileWriter::replaceWithCompressedData(save.path, save.data, save.blockId, CFileLock::kTryOnly, &busy);
}

CError* CPendingFileSaves::save(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t blockId)
{
    // This save is newer than one of the same file still waiting, whatever becomes of it.
    for (auto it = m_saves.begin(); it != m_saves.end(); ++it) {
        if (it->path == path) {
            m_saves.erase(it);
            break;
        }
    }
    // The count of tries starts at 0, so a newer save of a waiting file also restarts the wait
    // before its notice.
    CWaitingSave entry{path, data, blockId, 0};
    bool busy = false;
    CError* err = tryWrite(entry, busy);
    if (err == nullptr || !busy) {
        // Dropping the older save above may have emptied the queue, and then the timer has nothing
        // left to do.
        if (m_saves.empty()) {
            stopRetry();
        }
        return err;
    }
    freeError(err);
    m_saves.push_back(std::move(entry));
    if (m_timer == 0) {
        m_timer = platform::MainLoop::instance().addTimer(kRetryNanos, [this] { retry(); });
    }
    // Null therefore means written or waiting, not surely on disk. The outcome of a waiting save
    // is reported later through the callbacks or the notices.
    return nullptr;
}

void CPendingFileSaves::retry()
{
    // The owner's handlers may save again meanwhile: they work on the list, not on this turn's.
    std::vector<CWaitingSave> turn;
    turn.swap(m_saves);
    for (CWaitingSave& entry : turn) {
        bool busy = false;
        CError* err = tryWrite(entry, busy);
        if (err != nullptr && busy) {
            freeError(err);
            ++entry.tries;
            // Tested for equality, so an entry that stays blocked is announced once and not on
            // each later turn.
            const bool tell = entry.tries == kWaitNoticeTries;
            const CString path = entry.path;
            // Queued again before the owner is told, so a save of the same path made from the
            // handler finds this entry and replaces it. The path was copied beforehand because the
            // move empties the entry.
            m_saves.push_back(std::move(entry));
            if (tell && m_waiting) {
                m_waiting(path);
            } else if (tell) {
                logAndFree(waitingNotice(path));
            }
        } else if (err != nullptr) {
            // A failure for any reason other than a held file ends the entry: it is not queued
            // again, and the error goes to the owner or to the log.
            if (m_failed) {
                m_failed(entry.path, entry.blockId, err);
            } else {
                logAndFree(err);
            }
        }
    }
    // Checked only after the whole turn, since entries queued again or saved by a handler still
    // need the timer.
    if (m_saves.empty()) {
        stopRetry();
    }
}

void CPendingFileSaves::stopRetry()
{
    if (m_timer != 0) {
        platform::MainLoop::instance().removeTimer(m_timer);
        m_timer = 0;
    }
}

CError* CPendingFileSaves::waitingNotice(const CString& path)
{
    return makeError(nullptr, kCPendingFileSavesSourcePath, __LINE__, emptyString,
                     "@kepstr_CPendingFileSaves_retry_Waiting Another program holds \"%1\", so it is not saved yet. "
                     "It is saved as soon as that program is done with it; should the window close first, what "
                     "was to be saved is kept beside it as \"%1.new-...\".",
                     path);
}

void CPendingFileSaves::keepWaiting()
{
    // The timer's callback uses this object, which is about to go when the destructor calls here.
    stopRetry();
    std::vector<CWaitingSave> left;
    left.swap(m_saves);
    for (const CWaitingSave& entry : left) {
        CString kept;
        if (CError* err = CFileWriter::keepBeside(entry.path, entry.data, entry.blockId, kKeptLabel, kept)) {
            // The writer's details go to the log; the user is told in words.
            const CString reason = errorReason(err);
            logAndFree(makeError(err, kCPendingFileSavesSourcePath, __LINE__));
            keepUntold(makeError(nullptr, kCPendingFileSavesSourcePath, __LINE__, emptyString,
                                 "@kepstr_CPendingFileSaves_keepWaiting_Lost \"%1\" was not saved (another program "
                                 "held it) and could not be kept beside it (%2).",
                                 entry.path, reason));
            // One save that cannot be kept does not stop the others from being kept.
            continue;
        }
        keepUntold(makeError(nullptr, kCPendingFileSavesSourcePath, __LINE__, emptyString,
                             "@kepstr_CPendingFileSaves_keepWaiting_Kept \"%1\" was not saved before the window "
                             "closed (another program held it); what was to be saved is kept in \"%2\".",
                             entry.path, kept));
    }
}

} // namespace kep
