#include "Platform/Clipboard.h"
#include "X11TestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using glent::test::X11Test;
using kep::platform::Clipboard;

using OtherOwner = glent::test::ClipboardOwner;

TEST_F(X11Test, ClipboardTextRoundTripsWithAnotherProgram)
{
    // Ours to the other program: it asks, the back-end's event handling answers.
    Clipboard::setText("gr\xC3\xBC\xC3\x9F dich");
    EXPECT_EQ(clipboardOfOtherClient(hostWindow, [this](const std::function<bool()>& done) { return pumpUntil(done); }),
              "gr\xC3\xBC\xC3\x9F dich");

    // The other program's to us, and worker threads keep seeing our last text.
    {
        OtherOwner other("from elsewhere \xE2\x82\xAC", OtherOwner::Mode::Answer);
        EXPECT_EQ(Clipboard::text(), "from elsewhere \xE2\x82\xAC");
        std::string onWorker;
        std::thread([&] { onWorker = Clipboard::text(); }).join();
        EXPECT_EQ(onWorker, "gr\xC3\xBC\xC3\x9F dich");
    }
}

TEST_F(X11Test, ClipboardRefusesIncrementalTransfersAndOwnersThatDoNotAnswer)
{
    {
        OtherOwner other("large", OtherOwner::Mode::Incremental);
        EXPECT_FALSE(Clipboard::hasText());
    }
    {
        OtherOwner other("never sent", OtherOwner::Mode::Silent);
        EXPECT_EQ(Clipboard::text(), ""); // given up after the wait, not hung
    }
    // After the wait the back-end still answers its own events.
    glent::test::X11Recorder recorder;
    embed(recorder);
    EXPECT_TRUE(pumpUntil([&] { return !recorder.events.empty(); }));
}

TEST_F(X11Test, ClipboardProviderGoesWithTheBackEnd)
{
    Clipboard::setText("kept in the process");
    backend.reset();
    EXPECT_EQ(Clipboard::text(), "kept in the process");
}

} // namespace
