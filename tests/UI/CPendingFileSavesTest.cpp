/*
 * Saves to a file whose lock is held elsewhere and follows the save until it is written or fails.
 * save() returns no error while the data waits, retries run from the main loop as time passes, and
 * two callbacks tell of a long wait and of a late failure. A fake clock drives the retries, so the
 * test needs no real waiting. Its second half uses the same object and paths, so the order of the
 * steps matters.
 */
#include "UI/CPendingFileSaves.h"

#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using kep::CPendingFileSaves;
using glent::test::TempDir;

kep::CBuffer<std::uint8_t> pendingSavesBytes(const std::string& text)
{
    kep::CBuffer<std::uint8_t> out;
    out.alloc(static_cast<std::int32_t>(text.size()));
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// The payload of a bank file, or "<unreadable>".
std::string pendingSavesContent(const std::string& path)
{
    const std::string bytes = glent::test::readFile(path);
    kep::CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    kep::CBuffer<std::uint8_t> out;
    // A returned error belongs to the caller and has to be freed, here as in the failure callback
    // below.
    if (kep::CError* err = reader.readCompressedData(out, kep::kBlockIdBank)) {
        kep::freeError(err);
        return "<unreadable>";
    }
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.size()));
}

TEST(CPendingFileSaves, TheNewestSaveOfAFileAnotherProgramHoldsIsWrittenOnceItIsFreeAndALaterFailureIsTold)
{
    kep::platform::FakeClock clock;
    kep::platform::MainLoop& loop = kep::platform::MainLoop::instance();
    // One retry: the clock moves by exactly one retry interval, and pump() then runs what is due.
    const auto turn = [&] {
        clock.advance(CPendingFileSaves::kRetryNanos);
        loop.pump();
    };
    TempDir dir;
    const std::string file = dir.file("mine.cbf");
    ASSERT_TRUE(glent::test::writeFile(file, "old"));
    // A hard link is a second name for the same file. It lets the test hold the lock without using
    // the saved path, and later shows that the save wrote into this file and did not put a new one
    // in its place.
    ASSERT_EQ(::link(file.c_str(), dir.file("alias.cbf").c_str()), 0);
    std::vector<std::string> failed;
    std::vector<std::string> waiting;
    CPendingFileSaves saves(
        [&](const kep::CString& path, std::uint32_t blockId, kep::CError* err) {
            EXPECT_EQ(blockId, kep::kBlockIdBank);
            failed.push_back(std::string(path.data8()) + ": " + kep::errorReason(err).data8());
            kep::freeError(err);
        },
        [&](const kep::CString& path) { waiting.emplace_back(path.data8()); });
    const kep::CString path(file.c_str());

    // Another program holds the file's lock: the saves wait, the newest in place of the other.
    int other = ::open(dir.file("alias.cbf").c_str(), O_RDONLY | O_CLOEXEC);
    // flock() locks belong to the open file, not to the process, so this descriptor conflicts with
    // the one a save opens even though both are in one process.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(saves.save(path, pendingSavesBytes("first"), kep::kBlockIdBank), nullptr);
    // Replaces the waiting "first", so the count stays at 1 and "first" never reaches the file.
    EXPECT_EQ(saves.save(path, pendingSavesBytes("second"), kep::kBlockIdBank), nullptr);
    EXPECT_EQ(saves.waitingCount(), 1);
    for (int i = 0; i < CPendingFileSaves::kWaitNoticeTries; ++i) {
        turn();
    }
    EXPECT_EQ(waiting, std::vector<std::string>{file}) << "told once";
    // One try beyond the notice must not repeat it.
    turn();
    EXPECT_EQ(waiting.size(), 1u);
    EXPECT_EQ(glent::test::readFile(file), "old");
    ::close(other);
    // Closing the descriptor released the lock, so the next retry can write.
    turn();
    EXPECT_EQ(saves.waitingCount(), 0);
    EXPECT_EQ(pendingSavesContent(file), "second");
    EXPECT_EQ(pendingSavesContent(dir.file("alias.cbf")), "second");
    EXPECT_EQ(failed, std::vector<std::string>{});

    // A file that becomes something no save may replace while its save waits: told as a failure.
    other = ::open(dir.file("alias.cbf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(saves.save(path, pendingSavesBytes("third"), kep::kBlockIdBank), nullptr);
    // This removes one name; the locked file lives on as alias.cbf. The path then leads to a FIFO,
    // which the retry reports as a failure instead of waiting on.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    turn();
    ::close(other);
    // A failed save is dropped and not tried again.
    EXPECT_EQ(saves.waitingCount(), 0);
    ASSERT_EQ(failed.size(), 1u);
    // rfind() with position 0 tests for a prefix, so the path is checked while the reason after it
    // is left open.
    EXPECT_EQ(failed[0].rfind(file + ": ", 0), 0u) << failed[0];
}

} // namespace
