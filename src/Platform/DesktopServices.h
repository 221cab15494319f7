#pragma once
// File panels and web links on a Linux desktop, for a display back-end: there is no panel or
// browser service in the window system itself, so both are helper programs started through the
// ProcessSpawner.
//
// File panels: "zenity --file-selection" with the request as options. The helper prints the
// chosen absolute paths, one a line; exit status 0 with only absolute paths is an answer, status 1
// (the user's cancel), output above 1 MiB or anything but absolute paths a cancel. A helper that is
// not on PATH, cannot start, ends with another status or is ended by a signal is a failure, which
// the answer tells (with the package to install) and the log records. The helper's output is read by
// a main-loop timer, so the loop never waits for the user.
//
// Links: ["xdg-open", address] with the address checked and encoded by browserUrl. An opener that
// is not on PATH or cannot start is a failure that the result tells (with the package to install).
//
// Panel helpers still running when this object goes away are ended (SIGTERM) and reaped, and
// their callbacks never run; link openers are left running (the browser they start must stay).
//
// Loop thread of the given main loop.

#include "Platform/MainLoop.h"
#include "Platform/ProcessSpawner.h"
#include "Platform/WindowBackend.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kep::platform {

class DesktopServices {
public:
    using Log = std::function<void(const std::string&)>;

    // The panel helper and the Debian package that installs it.
    static constexpr const char* kPanelProgram = "zenity";
    static constexpr const char* kPanelPackage = "zenity";
    // The link opener and the Debian package that installs it.
    static constexpr const char* kUrlOpenerProgram = "xdg-open";
    static constexpr const char* kUrlOpenerPackage = "xdg-utils";
    // The most a panel helper may print before it counts as broken (bytes).
    static constexpr std::size_t kMaxPanelOutput = 1 << 20;
    // How often running helpers are looked at.
    static constexpr std::uint64_t kPollNanos = 20'000'000;

    // log receives one line per problem (null: nothing is written).
    explicit DesktopServices(MainLoop& loop, ProcessSpawner& spawner = ProcessSpawner::system(), Log log = {});
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // The helper's argument vector for a request; attachWindow (an X window id, 0 for none) keeps
    // the panel above that window. The title is the request's, or one after the mode.
    static std::vector<std::string> filePanelArguments(const FilePanelRequest& request, unsigned long attachWindow);
    // The chosen paths in the helper's output, or none when the output is not a list of absolute
    // paths (empty lines at the end are dropped).
    static WindowBackend::FilePanelAnswer parsePanelOutput(const std::string& output);

    // Starts a panel; its answer reaches callback on a later turn of the loop. Returns its id.
    std::uint64_t showFilePanel(const FilePanelRequest& request, WindowBackend::FilePanelCallback callback,
                                unsigned long attachWindow = 0);
    // Ends the helper of panel id (SIGTERM, then SIGKILL when it lingers) and reaps it; its callback
    // never runs. Nothing for a panel that has answered or an unknown id.
    void closeFilePanel(std::uint64_t id);
    // Hands url to the browser; not opened (and a log line) when it is refused or the opener
    // could not start.
    UrlOpenResult openUrl(const std::string& url);

    // Panel helpers and link openers not yet finished.
    std::size_t runningCount() const noexcept { return panels_.size() + openers_.size(); }
    // The process id of the helper that shows panel id; 0 once it has ended (or never started).
    pid_t panelProcess(std::uint64_t id) const noexcept;

private:
    struct Panel {
        std::uint64_t id;
        std::unique_ptr<ChildProcess> child;
        WindowBackend::FilePanelCallback callback;
        std::string output;
    };

    void poll();
    void updateTimer();
    void log(const std::string& line) const;
    // A failure of a helper (program, installed by package) that does what ("file dialog"), logged.
    HelperFailure helperFailure(const char* program, const char* package, const char* what,
                                HelperFailure::Reason reason, const std::string& detail) const;
    // The failure of a helper that could not start (errno value error), logged.
    HelperFailure startFailure(const char* program, const char* package, const char* what, int error) const;

    MainLoop& loop_;
    ProcessSpawner& spawner_;
    Log log_;
    std::vector<Panel> panels_;
    std::vector<std::unique_ptr<ChildProcess>> openers_;
    std::uint64_t nextPanel_ = 1;
    MainLoop::TimerId timer_ = 0;
    // Cleared by the destructor; callbacks left on the loop check it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kep::platform
