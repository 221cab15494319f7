// scripts/build.sh as a user, through sudo and as root: who installs the packages (the run-time
// ones included), who builds and installs, where the bundle goes, who owns it, and that a run
// through sudo leaves no file of root's in the checkout (and hands back what an earlier root run
// left in build/). The script runs from a copy of the checkout's scripts with stand-ins on PATH for
// the package tools, sudo and cmake, which record who called them with what and make the files a
// build makes; the change of user is the script's own. Making the user the script works for needs
// root: elsewhere the test skips. The user is made with useradd for the test and removed after it.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {
namespace {

const std::vector<std::string> kBuildScriptSystemPath = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};

// A stand-in program: a shell script at path.
void buildScriptStandIn(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

std::optional<uid_t> buildScriptOwner(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_uid;
}

// Who runs the script.
enum class BuildScriptCaller { User, Sudo, Root };

struct BuildScriptCase {
    const char* name;
    BuildScriptCaller caller;
    bool userOwnsCheckout; // otherwise root does
    int status;            // the script's exit status
    // The calls of the stand-ins, each "<who> <program> <arguments>", where <who> is "user" for the
    // test's user; empty for a run that stops before them.
    std::vector<std::string> calls;
};

const std::vector<std::string> kBuildScriptBuildCalls = {
    "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLENT_BUILD_TESTS=OFF -DGLENT_BUILD_BENCHMARKS=OFF",
    "cmake --build build --parallel",
    "cmake --install build --prefix HOME/.vst3",
    "glent-vst3host render HOME/.vst3/Glent.vst3 --signal demo --tail 3 --output build/glent-demo.wav",
};

// The calls of a whole run: the package step by packages, the build by builder.
std::vector<std::string> buildScriptCalls(const std::string& packages, const std::string& builder)
{
    std::vector<std::string> calls = {packages + " update -qq",
                                      packages + " install -y --no-install-recommends zenity"};
    for (const std::string& call : kBuildScriptBuildCalls) {
        calls.push_back(builder + " " + call);
    }
    return calls;
}

class BuildScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "only root can make the user that the script runs for";
        }
        // The test's folders must be reachable for the user.
        ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
        for (const char* dir : {"bin", "home", "root-home", "log"}) {
            std::filesystem::create_directory(base.file(dir));
        }
        chmod(base.file("log").c_str(), 0777);

        user = "glentbuild" + std::to_string(getpid());
        const ProcessResult added = runProgram({"/usr/sbin/useradd", "--no-create-home", "--home-dir",
                                                base.file("home"), "--shell", "/bin/sh", "--user-group", user},
                                               &kBuildScriptSystemPath);
        ASSERT_EQ(added.status, 0) << added.output;
        userAdded = true;
        const passwd* entry = getpwnam(user.c_str());
        ASSERT_NE(entry, nullptr);
        uid = entry->pw_uid;
        gid = entry->pw_gid;
        ASSERT_EQ(chown(base.file("home").c_str(), uid, gid), 0);

        // Packages are all installed but zenity until apt-get installs it; "sudo" only records.
        const std::string record = "echo \"$(id -un) $(basename \"$0\") $*\" >> \"$GLENT_TEST_LOG\"\n";
        buildScriptStandIn(base.file("bin/dpkg-query"),
                           "for p; do\n"
                           "  case \"$p\" in -*) continue ;; esac\n"
                           "  [ \"$p\" = zenity ] && [ ! -e \"$GLENT_TEST_LOG.zenity\" ] && continue\n"
                           "  printf '%s\\tinstall ok installed\\n' \"$p\"\n"
                           "done\n");
        buildScriptStandIn(base.file("bin/apt-get"),
                           record + "[ \"$1\" = install ] && touch \"$GLENT_TEST_LOG.zenity\"\nexit 0\n");
        buildScriptStandIn(base.file("bin/sudo"), record);
        // cmake makes what a build makes: the bundle and the command-line host, which writes its
        // output file; its parallel job count is left out of the record.
        buildScriptStandIn(
            base.file("bin/cmake"),
            "case \"$1\" in --build) echo \"$(id -un) cmake $1 $2 $3\" >> \"$GLENT_TEST_LOG\" ;; *) " + record +
                " ;; esac\n"
                "case \"$1\" in\n"
                "  -S) mkdir -p build && echo configured > build/CMakeCache.txt ;;\n"
                "  --build) mkdir -p build/Glent.vst3/Contents/x86_64-linux build/tools/vst3host &&\n"
                "    echo module > build/Glent.vst3/Contents/x86_64-linux/Glent.so &&\n"
                "    printf '#!/bin/sh\\necho \"$(id -un) glent-vst3host $*\" >> \"$GLENT_TEST_LOG\"\\n"
                "for a; do out=$a; done\\necho wav > \"$out\"\\n' > build/tools/vst3host/glent-vst3host &&\n"
                "    chmod 755 build/tools/vst3host/glent-vst3host ;;\n"
                "  --install) cp -R build/Glent.vst3 \"$4/\" ;;\n"
                "esac\n");
    }

    void TearDown() override
    {
        if (userAdded) {
            const ProcessResult removed = runProgram({"/usr/sbin/userdel", user}, &kBuildScriptSystemPath);
            EXPECT_EQ(removed.status, 0) << removed.output;
        }
    }

    // A checkout holding the project's scripts, owned by the user or by root.
    std::string makeCheckout(const std::string& name, bool userOwns)
    {
        const std::string checkout = base.file(name);
        std::filesystem::create_directories(checkout + "/scripts");
        for (const char* script : {"build.sh", "deps.sh"}) {
            std::filesystem::copy_file(std::string(GLENT_SOURCE_DIR) + "/scripts/" + script,
                                       checkout + "/scripts/" + script);
        }
        if (userOwns) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(checkout)) {
                lchown(entry.path().c_str(), uid, gid);
            }
            lchown(checkout.c_str(), uid, gid);
        }
        return checkout;
    }

    // The files below folder that root owns.
    static std::vector<std::string> rootOwned(const std::string& folder)
    {
        std::vector<std::string> found;
        if (buildScriptOwner(folder) == uid_t{0}) {
            found.push_back(folder);
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (buildScriptOwner(entry.path().string()) == uid_t{0}) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    // The recorded calls with the user's name as "user" and the home folders as "HOME".
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(base.file("log/calls")));
        for (std::string line; std::getline(in, line);) {
            for (const auto& [from, to] : {std::pair<std::string, std::string>{user, "user"},
                                           {base.file("root-home"), "HOME"},
                                           {base.file("home"), "HOME"}}) {
                for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size())) {
                    line.replace(at, from.size(), to);
                }
            }
            lines.push_back(line);
        }
        return lines;
    }

    ProcessResult run(const std::string& checkout, BuildScriptCaller caller)
    {
        std::filesystem::remove(base.file("log/calls"));
        std::filesystem::remove(base.file("log/calls.zenity"));
        std::ofstream(base.file("log/calls")).close();
        chmod(base.file("log/calls").c_str(), 0666);
        std::vector<std::string> env = {"PATH=" + base.file("bin") + ":/usr/sbin:/usr/bin:/sbin:/bin",
                                        "GLENT_TEST_LOG=" + base.file("log/calls")};
        std::vector<std::string> argv = {"/bin/bash", checkout + "/scripts/build.sh"};
        switch (caller) {
        case BuildScriptCaller::User:
            env.push_back("HOME=" + base.file("home"));
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                       "--regid=" + std::to_string(gid), "--init-groups", "--"});
            break;
        case BuildScriptCaller::Sudo:
            // As sudo leaves it: root's home, and who ran it.
            env.push_back("HOME=" + base.file("root-home"));
            env.push_back("SUDO_USER=" + user);
            break;
        case BuildScriptCaller::Root:
            env.push_back("HOME=" + base.file("root-home"));
            break;
        }
        return runProgram(argv, &env);
    }

    TempDir base;
    std::string user;
    bool userAdded = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(BuildScriptTest, PackagesNeedRootTheBuildAndTheBundleBelongToWhoRanIt)
{
    const BuildScriptCase cases[] = {
        {"as the user", BuildScriptCaller::User, true, 0, buildScriptCalls("user sudo apt-get", "user")},
        {"through sudo", BuildScriptCaller::Sudo, true, 0, buildScriptCalls("root apt-get", "user")},
        {"as root", BuildScriptCaller::Root, false, 0, buildScriptCalls("root apt-get", "root")},
        {"through sudo in root's checkout",
         BuildScriptCaller::Sudo,
         false,
         1,
         {"root apt-get update -qq", "root apt-get install -y --no-install-recommends zenity"}},
    };
    int index = 0;
    for (const BuildScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string checkout = makeCheckout("checkout" + std::to_string(index++), c.userOwnsCheckout);
        if (c.caller == BuildScriptCaller::Sudo && c.userOwnsCheckout) {
            // What an earlier run as root left in the build folder.
            std::filesystem::create_directories(checkout + "/build/old");
            std::ofstream(checkout + "/build/old/object.o") << "x";
            lchown((checkout + "/build").c_str(), uid, gid);
        }
        std::filesystem::remove_all(base.file("home/.vst3"));
        std::filesystem::remove_all(base.file("root-home/.vst3"));

        const ProcessResult result = run(checkout, c.caller);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_EQ(calls(), c.calls) << result.output;
        if (c.status != 0) {
            EXPECT_NE(result.output.find("cannot write to " + checkout), std::string::npos) << result.output;
            EXPECT_FALSE(std::filesystem::exists(checkout + "/build"));
            continue;
        }
        const bool forUser = c.caller != BuildScriptCaller::Root;
        const std::string home = base.file(forUser ? "home" : "root-home");
        const std::string module = home + "/.vst3/Glent.vst3/Contents/x86_64-linux/Glent.so";
        EXPECT_EQ(readFile(module), "module\n") << "the bundle is installed into " << home;
        EXPECT_EQ(buildScriptOwner(module), forUser ? uid : uid_t{0});
        EXPECT_EQ(buildScriptOwner(home + "/.vst3"), forUser ? uid : uid_t{0});
        EXPECT_NE(result.output.find("Installed " + home + "/.vst3/Glent.vst3"), std::string::npos) << result.output;
        EXPECT_EQ(readFile(checkout + "/build/glent-demo.wav"), "wav\n");
        if (forUser) {
            EXPECT_EQ(rootOwned(checkout), std::vector<std::string>{});
            EXPECT_FALSE(std::filesystem::exists(base.file("root-home/.vst3"))) << "nothing goes to root's home";
        }
    }
}

} // namespace
} // namespace glent::test
