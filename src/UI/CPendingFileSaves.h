#pragma once
// The preset and bank files that a window saves for the user. A save never waits for another
// program on the UI thread: the file is written at once or, while another program holds the lock
// of a file with several names (rewritten in place, CFileWriter::replaceWithCompressedData), the
// save waits here and is tried again every kRetryNanos on the main loop until it is written. The
// newest save of a file wins: it replaces one of the same file still waiting. After
// kWaitNoticeTries tries in vain the owner is told once (waiting); a later try that fails for
// another reason is told as a failed save (failed). Without those the log is told. Saves still
// waiting when the window goes (keepWaiting, the destructor) are kept beside their files under
// names the user sees ("<file>.new-<yyyymmdd-hhmmss>", CFileWriter::keepBeside) and logged; the
// window can no longer tell the user where, so another window of the process does, once
// (takeUntold): the one whose teller (CTeller) looks first, soon after the save was kept or when
// that window opens.
//
// Main thread only; takeUntold, hasUntold and the record they read, any thread.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kep {

class CPendingFileSaves {
public:
    // How often a waiting save is tried again (ns), and after how many tries in vain the owner is
    // told that it waits.
    static constexpr std::uint64_t kRetryNanos = 250'000'000;
    static constexpr std::int32_t kWaitNoticeTries = 8;
    // The label of a kept save's name.
    static constexpr const char* kKeptLabel = "new";

    // A waiting save that failed at a later try (err is the writer's, taken over), and a save that
    // has waited kWaitNoticeTries tries.
    using CFailed = std::function<void(const CString& path, std::uint32_t blockId, CError* err)>;
    using CWaiting = std::function<void(const CString& path)>;

    CPendingFileSaves(CFailed failed, CWaiting waiting);
    // keepWaiting.
    ~CPendingFileSaves();
    CPendingFileSaves(const CPendingFileSaves&) = delete;
    CPendingFileSaves& operator=(const CPendingFileSaves&) = delete;

    // Writes data as one compressed data block of blockId to the file at path, never waiting for
    // its lock: null when it was written or waits here, else the writer's error.
    CError* save(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t blockId);
    // Keeps every save still waiting beside its file (logged) and stops the retries.
    void keepWaiting();
    // The saves that wait.
    std::int32_t waitingCount() const noexcept { return static_cast<std::int32_t>(m_saves.size()); }

    // The notice that the save of path waits for another program (for the owner's CWaiting to
    // show; owners without one log it).
    static CError* waitingNotice(const CString& path);

    // What keepWaiting did with the saves of windows that went (where each one is kept, or why it
    // could not be), that no window has told yet, as one notice; null when there is none. Taken, it
    // is told by nobody else.
    static CError* takeUntold();
    // Whether the record holds a notice that takeUntold would hand over.
    static bool hasUntold();
    // Start-up and unload of the process's record of untold saves (module steps). Outside them,
    // what becomes of a waiting save is only logged.
    static void initStatics();
    static void finalizeStatics();

    // How a window tells the record (takeUntold). The owner's tell takes the record and shows it
    // (or finds that it has no window to show it in) and returns true, or returns false while its
    // window cannot show a message yet. It is asked on the main loop's turn after start and, when
    // the teller follows the record, on the turn after every save kept later: never inside the
    // going of the window that kept it. Refused, it is asked again every kTellRetryNanos as long as
    // something is untold. Main thread only.
    class CTeller {
    public:
        static constexpr std::uint64_t kTellRetryNanos = 100'000'000;
        using CTell = std::function<bool()>;

        explicit CTeller(CTell tell);
        // stop.
        ~CTeller();
        CTeller(const CTeller&) = delete;
        CTeller& operator=(const CTeller&) = delete;

        // Looks on the main loop's next turn; with follow also after every save kept until stop.
        void start(bool follow);
        void stop();

    private:
        friend class CPendingFileSaves;
        // A look on the main loop's next turn, unless one is due.
        void soon();
        // The timer's turn: tell is asked when something is untold.
        void look();
        void arm(std::uint64_t periodNanos);
        void stopTimer();

        CTell m_tell;
        std::uint64_t m_timer = 0; // 0: none
        bool m_following = false;
    };

private:
    struct CWaitingSave {
        CString path;
        CBuffer<std::uint8_t> data;
        std::uint32_t blockId = 0;
        std::int32_t tries = 0;
    };

    // One try of save; busy tells that another program holds the file's lock.
    static CError* tryWrite(const CWaitingSave& save, bool& busy);
    // The main-loop timer's turn: every waiting save is tried once more.
    void retry();
    void stopRetry();
    // Logs notice (consumed) and keeps its message for a window to tell (takeUntold); the tellers
    // that follow the record look soon.
    static void keepUntold(CError* notice);

    CFailed m_failed;
    CWaiting m_waiting;
    std::vector<CWaitingSave> m_saves;
    std::uint64_t m_timer = 0; // 0: none
};

} // namespace kep
