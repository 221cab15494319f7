/*
 * Runs the file dialog and the web link opener as child processes and watches both from one loop
 * timer. showFilePanel and openUrl start a child and file it in panels_ or openers_; poll()
 * collects output, notices exits and passes the answers to the callbacks. Each change to either
 * list is followed by updateTimer(), except in the destructor, which removes the timer itself. The
 * shared flag alive_ tells posted answers and a running poll() that the object has ended.
 */
#include "Platform/DesktopServices.h"

#include "Platform/BrowserUrl.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace kep::platform {

namespace {
// What the helpers do, in their log lines.
constexpr const char* kPanelWhat = "file dialog";
constexpr const char* kUrlOpenerWhat = "web link opener";
} // namespace

DesktopServices::DesktopServices(MainLoop& loop, ProcessSpawner& spawner, Log log)
    : loop_(loop), spawner_(spawner), log_(std::move(log))
{
}

// Panels still open are terminated and their callbacks dropped uncalled. The flag goes false
// first, which also silences start failures already posted to the loop.
DesktopServices::~DesktopServices()
{
    *alive_ = false;
    if (timer_ != 0) {
        loop_.removeTimer(timer_);
    }
    for (Panel& panel : panels_) {
        panel.child->terminate();
    }
    // An opener still running is released rather than terminated, unlike the panels.
    for (auto& opener : openers_) {
        if (!opener->poll()) {
            opener->release();
        }
    }
}

std::vector<std::string> DesktopServices::filePanelArguments(const FilePanelRequest& request,
                                                             unsigned long attachWindow)
{
    // Every value goes as "--option=value", so a value beginning with "-" is never an option.
    std::vector<std::string> args{kPanelProgram, "--file-selection"};
    switch (request.mode) {
    case FilePanelRequest::Mode::Save:
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
        break;
    case FilePanelRequest::Mode::ChooseFolder:
        args.emplace_back("--directory");
        break;
    case FilePanelRequest::Mode::Open:
        if (request.multiSelect) {
            args.emplace_back("--multiple");
        }
        break;
    }
    // parsePanelOutput splits at this same character, so the two must change together.
    args.emplace_back("--separator=\n");
    // Only an absolute folder means anything to a helper started from the host's working folder.
    std::string start;
    if (!request.startFolder.empty() && request.startFolder.front() == '/') {
        start = request.startFolder;
        // The slash keeps folder and proposed name apart: "/home/a" and "b.txt" give
        // "/home/a/b.txt", not "/home/ab.txt".
        if (start.back() != '/') {
            start += '/';
        }
    }
    // Without a usable start folder the proposed name goes alone, as in "--filename=b.txt".
    if (request.mode == FilePanelRequest::Mode::Save) {
        start += request.proposedName;
    }
    if (!start.empty()) {
        args.push_back("--filename=" + start);
    }
    for (const auto& [extension, description] : request.filters) {
        // In the option '|' divides the name from the pattern, so one inside the description would
        // split it in the wrong place: "Text|plain" for txt becomes "Text plain | *.txt".
        std::string name = description.empty() ? "*." + extension : description;
        for (char& c : name) {
            if (c == '|') {
                c = ' ';
            }
        }
        args.push_back("--file-filter=" + name + " | *." + extension);
    }
    if (attachWindow != 0) {
        args.push_back("--attach=" + std::to_string(attachWindow));
    }
    // Without one the helper's window would be titled with the helper's own name.
    std::string title = request.title;
    if (title.empty()) {
        switch (request.mode) {
        case FilePanelRequest::Mode::Save:
            title = "Save file";
            break;
        case FilePanelRequest::Mode::ChooseFolder:
            title = "Choose folder";
            break;
        case FilePanelRequest::Mode::Open:
            title = request.multiSelect ? "Open files" : "Open file";
            break;
        }
    }
    args.push_back("--title=" + title);
    return args;
}

// Splits the output into lines and takes all of them or none: "/a\n/b\n" gives two paths, while an
// empty line between paths or one that is not absolute rejects the whole answer. Empty lines at
// the end are dropped first, and output without a path gives no answer.
WindowBackend::FilePanelAnswer DesktopServices::parsePanelOutput(const std::string& output)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        paths.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    while (!paths.empty() && paths.back().empty()) {
        paths.pop_back();
    }
    if (paths.empty()) {
        return std::nullopt;
    }
    for (const std::string& path : paths) {
        if (path.empty() || path.front() != '/') {
            return std::nullopt;
        }
    }
    return paths;
}

std::uint64_t DesktopServices::showFilePanel(const FilePanelRequest& request,
                                             WindowBackend::FilePanelCallback callback, unsigned long attachWindow)
{
    // The id is taken before the start is tried, so a failed start uses one up and returns it too.
    const std::uint64_t id = nextPanel_++;
    int error = 0;
    std::unique_ptr<ChildProcess> child = spawner_.spawn(filePanelArguments(request, attachWindow), true, &error);
    if (!child) {
        // The failure is built and logged at once; just the callback waits for the loop.
        FilePanelFailure failure = startFailure(kPanelProgram, kPanelPackage, kPanelWhat, error);
        // Answered on a later turn, as every answer.
        loop_.post([alive = std::weak_ptr<bool>(alive_), callback = std::move(callback), failure = std::move(failure)] {
            // The object may end before this turn comes, so the lambda holds a weak reference to
            // the flag and never touches this.
            const std::shared_ptr<bool> token = alive.lock();
            if (token && *token && callback) {
                callback(failure);
            }
        });
        return id;
    }
    panels_.push_back(Panel{id, std::move(child), std::move(callback), {}});
    updateTimer();
    return id;
}

// Gives 0 for an unknown id, which includes a panel already closed or finished.
pid_t DesktopServices::panelProcess(std::uint64_t id) const noexcept
{
    for (const Panel& panel : panels_) {
        if (panel.id == id) {
            return panel.child->pid();
        }
    }
    return 0;
}

// Erasing the panel drops its callback uncalled. An id not in the list is ignored.
void DesktopServices::closeFilePanel(std::uint64_t id)
{
    for (auto it = panels_.begin(); it != panels_.end(); ++it) {
        if (it->id == id) {
            it->child->terminate();
            panels_.erase(it);
            updateTimer();
            return;
        }
    }
}

UrlOpenResult DesktopServices::openUrl(const std::string& url)
{
    const std::optional<std::string> address = browserUrl(url);
    if (!address) {
        log("refused to open a web address that is not http or https: \"" + url + "\"");
        return {};
    }
    int error = 0;
    std::unique_ptr<ChildProcess> child = spawner_.spawn({kUrlOpenerProgram, *address}, false, &error);
    if (!child) {
        return UrlOpenResult{false, startFailure(kUrlOpenerProgram, kUrlOpenerPackage, kUrlOpenerWhat, error)};
    }
    openers_.push_back(std::move(child));
    updateTimer();
    // Success means that the opener was started; poll() later drops its exit status without a
    // report.
    return UrlOpenResult{true, std::nullopt};
}

void DesktopServices::poll()
{
    std::vector<std::pair<WindowBackend::FilePanelCallback, WindowBackend::FilePanelAnswer>> finished;
    for (auto it = panels_.begin(); it != panels_.end();) {
        Panel& panel = *it;
        // Read on every turn, before the exit check, so that a long list of paths does not fill
        // the pipe and hold the helper up.
        bool open = panel.child->readOutput(panel.output);
        if (panel.output.size() > kMaxPanelOutput) {
            log("the file dialog printed too much; taken as cancelled");
            panel.child->terminate();
            finished.emplace_back(std::move(panel.callback), std::nullopt);
            it = panels_.erase(it);
            continue;
        }
        const std::optional<int> status = panel.child->poll();
        if (!status) {
            ++it;
            continue;
        }
        // The helper may have written more between the read above and its exit. This goes on until
        // the pipe closes, the limit is passed or a read brings nothing.
        while (open && panel.output.size() <= kMaxPanelOutput) {
            const std::size_t before = panel.output.size();
            open = panel.child->readOutput(panel.output);
            if (panel.output.size() == before) {
                break; // a process of its own still holds the pipe: what came is all there is
            }
        }
        WindowBackend::FilePanelAnswer answer;
        // Exit status 1 is not reported as a failure, nor is status 0 with output past the limit:
        // both leave the answer as constructed. Any other non-zero status is a failure, a negative
        // one standing for a signal.
        if (*status == 0 && panel.output.size() <= kMaxPanelOutput) {
            answer = parsePanelOutput(panel.output);
        } else if (*status != 0 && *status != 1) {
            answer = helperFailure(kPanelProgram, kPanelPackage, kPanelWhat, HelperFailure::Reason::ProgramFailed,
                                   *status < 0 ? std::string("ended by a signal")
                                               : "exit status " + std::to_string(*status));
        }
        finished.emplace_back(std::move(panel.callback), std::move(answer));
        it = panels_.erase(it);
    }
    for (auto it = openers_.begin(); it != openers_.end();) {
        // A status from poll() means the opener has ended; erase then yields the next element, so
        // nothing is skipped.
        it = (*it)->poll() ? openers_.erase(it) : it + 1;
    }
    updateTimer();
    // Callbacks last: one may start another panel, or end this object.
    const std::weak_ptr<bool> alive = alive_;
    for (auto& [callback, answer] : finished) {
        // Tested before each callback, since the one before may have destroyed this object. The
        // list is local, so the remaining entries are then dropped unanswered without touching a
        // member.
        const std::shared_ptr<bool> token = alive.lock();
        if (!token || !*token) {
            return;
        }
        if (callback) {
            callback(answer);
        }
    }
}

HelperFailure DesktopServices::helperFailure(const char* program, const char* package, const char* what,
                                             HelperFailure::Reason reason, const std::string& detail) const
{
    log(reason == HelperFailure::Reason::ProgramMissing
            ? std::string("no ") + what + " available: " + program + " is not installed"
            : std::string("the ") + what + " failed: " + program + ": " + detail);
    return HelperFailure{reason, program, package, detail};
}

// ENOENT is reported as a missing program, without detail; other errors carry the system's own
// text.
HelperFailure DesktopServices::startFailure(const char* program, const char* package, const char* what, int error) const
{
    return error == ENOENT
               ? helperFailure(program, package, what, HelperFailure::Reason::ProgramMissing, {})
               : helperFailure(program, package, what, HelperFailure::Reason::ProgramFailed, std::strerror(error));
}

// Keeps the timer running exactly while a child is being watched. Repeated calls change nothing,
// and timer_ is 0 when there is no timer.
void DesktopServices::updateTimer()
{
    const bool needed = !panels_.empty() || !openers_.empty();
    if (needed && timer_ == 0) {
        // The lambda holds a bare this, so the timer must be removed before the object goes, as
        // the destructor does.
        timer_ = loop_.addTimer(kPollNanos, [this] { poll(); });
    } else if (!needed && timer_ != 0) {
        loop_.removeTimer(timer_);
        timer_ = 0;
    }
}

// An empty log function is allowed; the lines are then discarded.
void DesktopServices::log(const std::string& line) const
{
    if (log_) {
        log_(line);
    }
}

} // namespace kep::platform
