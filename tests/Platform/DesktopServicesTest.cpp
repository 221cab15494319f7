// Desktop file panels and web links: the helper's and the opener's argument vectors, how the
// helper's exit status and output become an answer, a helper that is missing or fails, and real
// spawns of a stand-in helper (its arguments, the descriptors it inherits, no zombie left) and of
// none on an empty PATH.

#include "Platform/DesktopServices.h"

#include "Platform/BrowserUrl.h"
#include "Platform/Clock.h"
#include "Platform/FilePanelAnswerPrinter.h"
#include "Platform/MainLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using kep::platform::ChildProcess;
using kep::platform::DesktopServices;
using kep::platform::FilePanelRequest;
using kep::platform::MainLoop;
using kep::platform::ProcessSpawner;
using Answer = kep::platform::WindowBackend::FilePanelAnswer;
using Failure = kep::platform::FilePanelFailure;
using Reason = kep::platform::FilePanelFailure::Reason;
using kep::platform::UrlOpenResult;
using Args = std::vector<std::string>;

// A child whose output and exit status the test scripts.
class ScriptedChild : public ChildProcess {
public:
    // A made-up id: no process stands behind a scripted child.
    pid_t pid() const noexcept override { return 4242; }
    // Hands over the pending bytes once and then forgets them. The result is true while more
    // output may come, so a child that has ended delivers its last bytes together with false.
    bool readOutput(std::string& out) override
    {
        out += pending;
        pending.clear();
        return !ended;
    }
    std::optional<int> poll() override { return ended ? std::optional<int>(status) : std::nullopt; }
    void terminate() override
    {
        // The counters belong to the spawner, so they can still be checked after the child itself
        // has been destroyed. Both pointers must be set before the child is handed out, which
        // spawn does.
        ++*terminated;
        ended = true;
    }
    void release() override { ++*released; }

    std::string pending;
    bool ended = false;
    int status = 0;
    int* terminated = nullptr;
    int* released = nullptr;
};

// Records every argument vector and hands out scripted children (or fails with an errno).
class RecordingSpawner : public ProcessSpawner {
public:
    std::unique_ptr<ChildProcess> spawn(const Args& argv, bool captureOutput, int* error) override
    {
        // Recorded before the failure check, so an attempt that fails to start is listed as well.
        calls.push_back(argv);
        captured.push_back(captureOutput);
        if (failWith != 0) {
            *error = failWith;
            return nullptr;
        }
        auto child = std::make_unique<ScriptedChild>();
        child->terminated = &terminated;
        child->released = &released;
        // A plain pointer beside the owning one that is returned: the test scripts the child
        // through it while the services own it, and must not follow it after they have dropped the
        // child.
        last = child.get();
        children.push_back(last);
        return child;
    }
    std::vector<Args> calls;
    std::vector<bool> captured;
    ScriptedChild* last = nullptr;
    std::vector<ScriptedChild*> children; // every one handed out (freed once the services drop it)
    int failWith = 0;
    int terminated = 0;
    int released = 0;
};

// Runs the services on a private loop, a fake clock and scripted children, so no process starts
// and no real time passes. The services are declared last and so destroyed first, while the loop,
// the spawner and the log they refer to still exist.
class DesktopServicesTest : public ::testing::Test {
protected:
    DesktopServicesTest() : services(loop, spawner, [this](const std::string& line) { logged.push_back(line); }) {}

    void tick()
    {
        // Moves the clock by exactly one poll period, so the poll timer falls due and the
        // following pump runs it once.
        clock.advance(DesktopServices::kPollNanos);
        loop.pump();
    }

    kep::platform::FakeClock clock;
    MainLoop loop;
    RecordingSpawner spawner;
    std::vector<std::string> logged;
    DesktopServices services;
};

// Checks the pure translation from request to argument vector; nothing is spawned. The vector goes
// to the helper without a shell, so names and labels need no quoting, but the filter syntax of the
// helper has its own separator to protect.
TEST_F(DesktopServicesTest, TheHelperGetsTheRequestAsOptions)
{
    FilePanelRequest save;
    save.mode = FilePanelRequest::Mode::Save;
    save.title = "Save preset";
    save.startFolder = "/home/u/Presets";
    // The leading dash cannot be taken for an option, because the name is joined to the folder
    // inside the single argument "--filename=/home/u/Presets/-My Hall".
    save.proposedName = "-My Hall";
    // The bar in the first label would split the filter in the wrong place, so it becomes a space,
    // which leaves three spaces in a row. The second filter has no label and shows its pattern
    // "*.txt" instead.
    save.filters = {{"cpf", "Compressed | preset files"}, {"txt", ""}};
    FilePanelRequest open;
    open.multiSelect = true;
    open.startFolder = "."; // relative: not passed
    FilePanelRequest folder;
    folder.mode = FilePanelRequest::Mode::ChooseFolder;
    // Set on purpose: choosing a folder ignores it, and the expected vector has no "--multiple".
    folder.multiSelect = true;
    folder.startFolder = "/data/";

    struct Case {
        const char* name;
        const FilePanelRequest& request;
        unsigned long attach;
        Args expected;
    };
    // An attach value of 0 means no parent window and adds no option. Any other id is written in
    // decimal: 0x3a00005 becomes 60817413. Requests without a title get one that fits their mode,
    // such as "Open files" or "Choose folder".
    const Case cases[] = {
        {"save", save, 0,
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--separator=\n",
          "--filename=/home/u/Presets/-My Hall", "--file-filter=Compressed   preset files | *.cpf",
          "--file-filter=*.txt | *.txt", "--title=Save preset"}},
        {"open several", open, 0x3a00005,
         {"zenity", "--file-selection", "--multiple", "--separator=\n", "--attach=60817413", "--title=Open files"}},
        {"folder", folder, 0,
         {"zenity", "--file-selection", "--directory", "--separator=\n", "--filename=/data/", "--title=Choose folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopServices::filePanelArguments(c.request, c.attach), c.expected);
    }
}

TEST_F(DesktopServicesTest, TheHelpersExitAndOutputBecomeTheAnswer)
{
    struct Case {
        const char* name;
        std::string output;
        int status;
        Answer expected;
    };
    // The exit status is judged before the output: 5 is a failure although a path was printed, and
    // -1 stands for an end by a signal. With status 0 each line must be an absolute path. In
    // "/a/b\nc\n" the second line is "c", so the whole answer turns into a cancel instead of a
    // shortened list.
    const Case cases[] = {
        {"one", "/a/b.cpf\n", 0, Args{"/a/b.cpf"}},
        {"several", "/a/b.cpf\n/a/c d.cpf\n", 0, Args{"/a/b.cpf", "/a/c d.cpf"}},
        {"no final line feed", "/a/Größe", 0, Args{"/a/Größe"}},
        {"cancel", "", 1, std::nullopt},
        {"failure with output", "/a/b.cpf\n", 5, Failure{Reason::ProgramFailed, "zenity", "zenity", "exit status 5"}},
        {"killed", "", -1, Failure{Reason::ProgramFailed, "zenity", "zenity", "ended by a signal"}},
        {"relative name", "/a/b\nc\n", 0, std::nullopt},
        {"nothing printed", "\n", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Answer> answers;
        services.showFilePanel(FilePanelRequest{}, [&](const Answer& a) { answers.push_back(a); });
        ASSERT_NE(spawner.last, nullptr);
        // The output of a panel helper has to be captured, since the chosen paths arrive there.
        EXPECT_TRUE(spawner.captured.back());
        ScriptedChild* child = spawner.last;
        tick();
        EXPECT_TRUE(answers.empty()); // still running
        // Output, end and status are all in place before the next tick, so a single poll must both
        // collect the last bytes and notice the exit.
        child->pending = c.output;
        child->ended = true;
        child->status = c.status;
        tick();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.expected);
        EXPECT_EQ(services.runningCount(), 0u);
        EXPECT_EQ(loop.nextTimerDue(), UINT64_MAX); // no timer without helpers
    }
}

TEST_F(DesktopServicesTest, OutputBeyondOneMebibyteEndsTheHelperAsACancel)
{
    std::vector<Answer> answers;
    services.showFilePanel(FilePanelRequest{}, [&](const Answer& a) { answers.push_back(a); });
    // The slash plus kMaxPanelOutput characters is one byte over the limit. The child is not
    // marked as ended, so the answer can come only from the limit, and the helper has to be
    // terminated.
    spawner.last->pending = "/" + std::string(DesktopServices::kMaxPanelOutput, 'x');
    tick();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Answer{}) << "a cancel";
    EXPECT_EQ(spawner.terminated, 1);
}

TEST_F(DesktopServicesTest, AHelperThatCannotStartFailsThePanelLaterSayingWhatToInstall)
{
    // ENOENT means the program was not found and leads to the advice to install it. Another errno,
    // here EACCES, counts as a failed program and carries the system's error text.
    const struct {
        int error;
        Answer expected;
        const char* log;
    } cases[] = {
        {ENOENT, Failure{Reason::ProgramMissing, "zenity", "zenity", ""},
         "no file dialog available: zenity is not installed"},
        {EACCES, Failure{Reason::ProgramFailed, "zenity", "zenity", "Permission denied"},
         "the file dialog failed: zenity: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        spawner.failWith = c.error;
        logged.clear();
        std::vector<Answer> answers;
        services.showFilePanel(FilePanelRequest{}, [&](const Answer& a) { answers.push_back(a); });
        EXPECT_TRUE(answers.empty()); // never inside the call
        // The clock is not advanced: the failure arrives as a posted call, not through the poll
        // timer.
        loop.pump();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.expected);
        EXPECT_EQ(logged, std::vector<std::string>{c.log});
    }
}

TEST_F(DesktopServicesTest, HelpersStillRunningEndWithTheServicesButLinkOpenersStay)
{
    // The services live in an inner scope, so their destructor runs with one panel helper and one
    // link opener still going. The panel helper is terminated, as nobody is left to take its
    // answer, while the opener is released and runs on.
    int answered = 0;
    {
        DesktopServices local(loop, spawner);
        local.showFilePanel(FilePanelRequest{}, [&](const Answer&) { ++answered; });
        EXPECT_TRUE(local.openUrl("https://example.org/").opened);
    }
    EXPECT_EQ(spawner.terminated, 1);
    EXPECT_EQ(spawner.released, 1);
    // Gives a late answer the chance to arrive. The callback must stay silent, since its requester
    // may be gone once the services are destroyed.
    loop.pump();
    EXPECT_EQ(answered, 0);
}

TEST_F(DesktopServicesTest, LinksOpenThroughXdgOpenAsOneArgument)
{
    struct Case {
        const char* url;
        std::optional<std::string> argument; // none: refused
    };
    // The scheme is matched without regard to case, and only http and https pass. Characters a URL
    // may not hold are encoded byte by byte, so "ö" becomes %C3%B6. An escape that is already
    // valid, such as %20, is kept, while the percent sign in "%zz" has no hex digits after it and
    // becomes %25. The characters $, ( and ; stay, because no shell reads the argument.
    const Case cases[] = {
        {"https://drovask.example/glent?p=Glent Reverb&v=1", "https://drovask.example/glent?p=Glent%20Reverb&v=1"},
        {"HTTP://example.org/a\"b\\c'd", "HTTP://example.org/a%22b%5Cc%27d"},
        {"http://example.org/Größe", "http://example.org/Gr%C3%B6%C3%9Fe"},
        {"http://example.org/%20ok%zz", "http://example.org/%20ok%25zz"},
        {"http://example.org/$(reboot);`id`", "http://example.org/$(reboot);%60id%60"},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"/usr/bin/xterm", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        spawner.calls.clear();
        logged.clear();
        // A refused link is not opened but carries no helper failure either: the second field
        // stays empty, as no helper was tried.
        EXPECT_EQ(services.openUrl(c.url), (UrlOpenResult{c.argument.has_value(), std::nullopt}));
        if (c.argument) {
            ASSERT_EQ(spawner.calls.size(), 1u);
            EXPECT_EQ(spawner.calls[0], (Args{"xdg-open", *c.argument}));
            EXPECT_FALSE(spawner.captured.back());
            EXPECT_EQ(kep::platform::browserUrl(*c.argument), c.argument); // encoding twice changes nothing
        } else {
            EXPECT_TRUE(spawner.calls.empty());
            EXPECT_EQ(logged.size(), 1u);
        }
    }
    // Five of the nine links were accepted, and their openers count as running until a poll sees
    // them end.
    EXPECT_EQ(services.runningCount(), 5u);
    // The pointers are still valid here, because the services have not yet dropped these children.
    for (ScriptedChild* child : spawner.children) {
        child->ended = true;
    }
    tick();
    EXPECT_EQ(services.runningCount(), 0u); // reaped by the poll timer
}

TEST_F(DesktopServicesTest, AnOpenerThatCannotStartFailsTheLinkSayingWhatToInstall)
{
    using kep::platform::HelperFailure;
    // The program and the package to install differ here: xdg-open comes with xdg-utils, so the
    // failure names both.
    const struct {
        int error;
        HelperFailure expected;
        const char* log;
    } cases[] = {
        {ENOENT, HelperFailure{Reason::ProgramMissing, "xdg-open", "xdg-utils", ""},
         "no web link opener available: xdg-open is not installed"},
        {EACCES, HelperFailure{Reason::ProgramFailed, "xdg-open", "xdg-utils", "Permission denied"},
         "the web link opener failed: xdg-open: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        spawner.failWith = c.error;
        logged.clear();
        // Unlike a panel, which reports through its callback later, a link returns its failure
        // directly from the call.
        EXPECT_EQ(services.openUrl("https://example.org/"), (UrlOpenResult{false, c.expected}));
        EXPECT_EQ(logged, std::vector<std::string>{c.log});
        EXPECT_EQ(services.runningCount(), 0u);
    }
}

// ---- a real helper --------------------------------------------------------------------------

std::string readText(const std::string& path)
{
    // A file that does not exist reads as an empty text, so a helper that never ran shows up as
    // empty records, not as an error here.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Spawns real processes, with a temporary folder at the front of PATH in which a test puts its own
// "zenity". The rest of PATH stays behind it, so the script still finds ordinary commands such as
// sleep.
class RealHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    // The helper that last ran has been reaped: no process of its id is left, not even a zombie
    // (a zombie still answers kill with 0). Other children of the test program, such as a display
    // server that earlier tests started, are not the panel's business.
    void expectHelperReaped()
    {
        // An absent pid file gives 0, which the next check refuses; kill with pid 0 would address
        // the test's own process group.
        const pid_t pid = static_cast<pid_t>(std::atol(readText(dir.file("pid")).c_str()));
        ASSERT_GT(pid, 0) << "the helper never ran";
        errno = 0;
        EXPECT_EQ(kill(pid, 0), -1);
        // The errno matters: EPERM would also make kill return -1, although the process exists.
        EXPECT_EQ(errno, ESRCH);
    }

    // A stand-in "zenity" that records its arguments and which of the given descriptors it has
    // open, prints output and exits with status.
    void writeHelper(const std::string& output, int status, const std::vector<int>& fds)
    {
        // Each descriptor gets its own shell test against /proc, which appends the number to "fds"
        // if it is open in the helper.
        std::string probe;
        for (int fd : fds) {
            probe += "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo " + std::to_string(fd) +
                     " >> '" + dir.file("fds") + "'; fi\n";
        }
        // Each argument is followed by a line "--", which keeps one that contains a line feed,
        // such as the separator option, recognisable as a single argument. The output becomes the
        // format string of the shell's printf inside single quotes, so it must hold no single
        // quote, and a percent sign would start a conversion.
        const std::string script = "#!/bin/sh\n"
                                   "echo $$ > '" + dir.file("pid") + "'\n"
                                   "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\" >> '" +
                                   dir.file("argv") + "'; done\n" + probe + "printf '" + output + "'\nexit " +
                                   std::to_string(status) + "\n";
        const std::string path = dir.file("zenity");
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before it is run.
        std::ofstream(path) << script;
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }

    Answer runPanel(const FilePanelRequest& request)
    {
        MainLoop loop;
        DesktopServices services(loop);
        std::optional<Answer> answer;
        services.showFilePanel(request, [&](const Answer& a) { answer = a; });
        // Real time passes here, so the loop is pumped every few milliseconds until the answer
        // comes. The deadline of 20 seconds turns a helper that hangs into a failed test instead
        // of an endless one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            loop.pump();
        }
        EXPECT_TRUE(answer.has_value()) << "the helper never answered";
        return answer.value_or(Answer{});
    }

    glent::test::TempDir dir;
    std::string oldPath;
};

TEST_F(RealHelperTest, TheHelperRunsWithItsArgumentsAndOnlyTheStandardDescriptors)
{
    // Descriptors of the host that a child must not get: one inheritable, one close-on-exec.
    // High numbers, clear of the descriptors the shell itself opens.
    const int opened = open("/dev/null", O_RDONLY);
    // F_DUPFD picks the lowest free number from 60 up and leaves the copy inheritable, while the
    // next call sets close-on-exec on its copy. The first could reach the child unless the spawner
    // closes it.
    const int inheritable = fcntl(opened, F_DUPFD, 60);
    const int closeOnExec = fcntl(opened, F_DUPFD_CLOEXEC, 70);
    close(opened);
    ASSERT_GE(inheritable, 60);
    ASSERT_GE(closeOnExec, 70);
    // The doubled backslash puts \n into the script as two characters, and the shell's printf
    // makes the line feed. Descriptors 0 to 2 are probed too, which shows that the probe does find
    // open ones.
    writeHelper("/tmp/a b.cpf\\n/tmp/c.cpf\\n", 0, {0, 1, 2, inheritable, closeOnExec});

    FilePanelRequest request;
    request.multiSelect = true;
    request.filters = {{"cpf", "Presets"}};
    const Answer answer = runPanel(request);
    close(inheritable);
    close(closeOnExec);

    EXPECT_EQ(answer, (Args{"/tmp/a b.cpf", "/tmp/c.cpf"}));
    EXPECT_EQ(readText(dir.file("argv")),
              "--file-selection\n--\n--multiple\n--\n--separator=\n\n--\n--file-filter=Presets | *.cpf\n--\n"
              "--title=Open files\n--\n");
    EXPECT_EQ(readText(dir.file("fds")), "0\n1\n2\n");
    expectHelperReaped();
    EXPECT_EQ(ProcessSpawner::liveChildCount(), 0u);
}

TEST_F(RealHelperTest, ExitStatusOneIsACancel)
{
    // The helper prints a path as well, to show that status 1 alone makes it a cancel.
    writeHelper("/tmp/x.cpf\\n", 1, {});
    EXPECT_EQ(runPanel(FilePanelRequest{}), std::nullopt);
    expectHelperReaped();
}

TEST_F(RealHelperTest, WithNoHelperOnThePathThePanelFailsAsMissing)
{
    // Replaces PATH instead of extending it, so a zenity installed on the machine cannot be found.
    // TearDown restores the old value.
    setenv("PATH", dir.path().c_str(), 1); // an empty folder
    EXPECT_EQ(runPanel(FilePanelRequest{}), (Answer{Failure{Reason::ProgramMissing, "zenity", "zenity", ""}}));
}

TEST_F(RealHelperTest, AHelperLeftRunningIsEndedAndReaped)
{
    // With exec the sleep takes over the shell's process id, so ending that id ends the sleep
    // itself and leaves no grandchild behind.
    std::ofstream(dir.file("zenity")) << "#!/bin/sh\nexec sleep 30\n";
    ASSERT_EQ(chmod(dir.file("zenity").c_str(), 0755), 0);
    int error = 0;
    std::unique_ptr<ChildProcess> child = ProcessSpawner::system().spawn({"zenity"}, true, &error);
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    ProcessSpawner::terminateAll();
    // The child was ended by a signal and has no exit code of its own, which poll reports as -1.
    EXPECT_EQ(child->poll(), std::optional<int>(-1));
    EXPECT_EQ(kill(pid, 0), -1); // gone, and not a zombie of ours
    child.reset();

    // A program that does not exist must fail in the spawn call itself, with no child and the
    // errno set, so the caller can tell it apart from a helper that started and then failed.
    EXPECT_FALSE(ProcessSpawner::system().spawn({"glent-no-such-helper"}, false, &error));
    EXPECT_EQ(error, ENOENT);
}

} // namespace
