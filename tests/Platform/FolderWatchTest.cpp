// The watch of a folder: files written, moved in and removed are reported by name on the watch's
// thread, nothing wakes it while nothing happens, a folder that goes ends it, and none can be had
// of a folder that is not there.

#include "Platform/FolderWatch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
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
    // True once name was reported after the first `after` reports (within a generous time).
    bool waitFor(const std::string& name, std::size_t after = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return names_.size() > after &&
                   std::find(names_.begin() + static_cast<std::ptrdiff_t>(after), names_.end(), name) != names_.end();
        });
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

TEST(FolderWatch, AFolderThatGoesEndsTheWatchAndAMissingOneGivesNone)
{
    TempDir parent;
    const std::string folder = parent.file("watched");
    std::filesystem::create_directory(folder);
    Reports reports;
    FolderWatch watch;
    ASSERT_TRUE(watch.start(folder, reports.callback()));
    std::filesystem::remove_all(folder);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The thread ends by itself; stop then only joins it.
    while (watch.wakeCount() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(watch.wakeCount(), 0u);
    watch.stop();

    EXPECT_FALSE(watch.start(folder, reports.callback()));
    EXPECT_FALSE(watch.isRunning());
}

} // namespace
