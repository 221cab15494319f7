// The watch of a folder: files written, moved in and removed are reported by name on the watch's
// thread, nothing wakes it while nothing happens, and it follows the folder's path, whatever
// becomes of the folder first found there.

#include "Platform/FolderWatch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using glent::test::TempDir;
using kep::platform::FolderWatch;

// The names reported so far, waited for by the test's thread.
class Reports {
public:
    FolderWatch::Callback callback()
    {
        return [this](const std::vector<std::string>& names) {
            std::lock_guard<std::mutex> lock(mutex_);
            names_.insert(names_.end(), names.begin(), names.end());
            changed_.notify_all();
        };
    }
    // True once name was reported after the first `after` reports (within a generous time); with
    // orAnything, an empty name (anything may have changed) counts as well.
    bool waitFor(const std::string& name, std::size_t after = 0, bool orAnything = false)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            const auto from = names_.begin() + static_cast<std::ptrdiff_t>(std::min(after, names_.size()));
            return std::find(from, names_.end(), name) != names_.end() ||
                   (orAnything && std::find(from, names_.end(), std::string()) != names_.end());
        });
    }
    // True when name was reported after the first `after` reports, so far.
    bool contains(const std::string& name, std::size_t after)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_.size() > after &&
               std::find(names_.begin() + static_cast<std::ptrdiff_t>(after), names_.end(), name) != names_.end();
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
};

TEST(FolderWatch, ReportsFilesWrittenMovedInAndRemovedAndSleepsMeanwhile)
{
    TempDir folder;
    Reports reports;
    FolderWatch watch;
    ASSERT_TRUE(watch.start(folder.path(), reports.callback()));
    EXPECT_TRUE(watch.isRunning());

    ASSERT_TRUE(glent::test::writeFile(folder.file("written"), "a"));
    EXPECT_TRUE(reports.waitFor("written"));
    ASSERT_TRUE(glent::test::writeFile(folder.file(".temp"), "b"));
    std::filesystem::rename(folder.file(".temp"), folder.file("moved-in"));
    EXPECT_TRUE(reports.waitFor("moved-in"));
    // Reports come in order: those of the write are in.
    const std::size_t beforeRemoval = reports.count();
    std::filesystem::remove(folder.file("written"));
    EXPECT_TRUE(reports.waitFor("written", beforeRemoval));

    // Nothing happens: nothing wakes it.
    const std::uint64_t wakes = watch.wakeCount();
    const std::size_t reported = reports.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(watch.wakeCount(), wakes);
    EXPECT_EQ(reports.count(), reported);

    watch.stop();
    EXPECT_FALSE(watch.isRunning());
    ASSERT_TRUE(glent::test::writeFile(folder.file("after"), "c"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(reports.count(), reported) << "nothing is reported after the stop";
}

TEST(FolderWatch, TheWatchFollowsThePathWhenItsFolderGoesComesBackIsRenamedOrReplacedByALink)
{
    TempDir parent;
    const std::string folder = parent.file("store/watched");
    const std::string elsewhere = parent.file("elsewhere");
    std::filesystem::create_directories(elsewhere);
    Reports reports;
    FolderWatch watch;
    // Not there at the start: watched once it is made.
    ASSERT_TRUE(watch.start(folder, reports.callback()));
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"made with the folder above it", [&] { std::filesystem::create_directories(folder); }},
        {"removed with the folder above it and made again",
         [&] {
             std::filesystem::remove_all(parent.file("store"));
             std::filesystem::create_directories(folder);
         }},
        {"renamed and made again",
         [&] {
             std::filesystem::rename(folder, parent.file("store/renamed"));
             std::filesystem::create_directories(folder);
         }},
        {"replaced by a link", [&] {
             std::filesystem::remove_all(folder);
             std::filesystem::create_directory_symlink(elsewhere, folder);
         }}};
    int round = 0;
    for (const auto& [what, action] : cases) {
        SCOPED_TRACE(what);
        action();
        const std::string name = "file-" + std::to_string(++round);
        const std::size_t before = reports.count();
        ASSERT_TRUE(glent::test::writeFile(folder + "/" + name, "x"));
        // Written before the watch found the new folder, it is among what may have changed.
        EXPECT_TRUE(reports.waitFor(name, before, true));
    }
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/file-4"));
    // The renamed folder is no longer watched.
    const std::size_t before = reports.count();
    ASSERT_TRUE(glent::test::writeFile(parent.file("store/renamed/late"), "x"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(reports.contains("late", before));
    watch.stop();
}

} // namespace
