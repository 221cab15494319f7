// The in-process transport under load: an audio thread and a worker send to the clients while the
// editor's thread polls and dispatches. Every message arrives once, in each sender's order.

#include "Other/ParamInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using kep::CParamInterfaceMessage;

class ConnectorConcurrencyTest : public glent::test::ParamInterfaceFixture {};

// The values a client saw from one sender (notes with that text), in arrival order.
std::vector<std::int32_t> valuesFrom(const std::vector<std::string>& notes, const std::string& text)
{
    std::vector<std::int32_t> values;
    for (const std::string& note : notes) {
        const std::size_t colon = note.find(':');
        if (note.substr(colon + 1) == text) {
            values.push_back(std::stoi(note.substr(0, colon)));
        }
    }
    return values;
}

TEST_F(ConnectorConcurrencyTest, SendersOnOtherThreadsAndThePollingEditorNeverLoseOrReorderMessages)
{
    constexpr std::int32_t kMessages = 2000;
    Editor& first = openEditor();
    Editor& second = openEditor();
    std::atomic<bool> go{false};
    auto sender = [&](std::int32_t clientId, const char* text) {
        while (!go.load()) {
            std::this_thread::yield();
        }
        for (std::int32_t i = 0; i < kMessages; ++i) {
            CParamInterfaceMessage message("note");
            message.writeInt32(i).writeString(text);
            message.sendToClient(*baseConnector, clientId);
        }
    };
    std::thread audio(sender, 0, "audio");
    std::thread worker(sender, CParamInterfaceMessage::kAllClients, "all");
    go = true;
    // The editor's thread polls while the senders run, and once more after they are done.
    for (int round = 0; round < 100000 && first.client->log.notes.size() < 2 * kMessages; ++round) {
        first.connector->poll();
        second.connector->poll();
    }
    audio.join();
    worker.join();
    first.connector->poll();
    second.connector->poll();

    std::vector<std::int32_t> expected(kMessages);
    for (std::int32_t i = 0; i < kMessages; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(valuesFrom(first.client->log.notes, "audio"), expected);
    EXPECT_EQ(valuesFrom(first.client->log.notes, "all"), expected);
    EXPECT_EQ(valuesFrom(second.client->log.notes, "all"), expected);
    EXPECT_EQ(second.client->log.notes.size(), static_cast<std::size_t>(kMessages));
    for (std::thread::id thread : first.client->log.threads) {
        ASSERT_EQ(thread, std::this_thread::get_id());
    }
}

// Editors open and close on the main thread while the audio thread keeps broadcasting: sends meet
// registrations, unregistrations and the destruction of queues.
TEST_F(ConnectorConcurrencyTest, EditorsComeAndGoWhileTheAudioThreadBroadcasts)
{
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        for (std::int32_t i = 0; !stop.load(); ++i) {
            CParamInterfaceMessage message("note");
            message.writeInt32(i).writeString("beat");
            message.sendToClient(*baseConnector, CParamInterfaceMessage::kAllClients);
        }
    });
    for (int i = 0; i < 50; ++i) {
        Editor& editor = openEditor();
        editor.connector->poll();
        const std::vector<std::int32_t> values = valuesFrom(editor.client->log.notes, "beat");
        for (std::size_t j = 1; j < values.size(); ++j) {
            ASSERT_LT(values[j - 1], values[j]);
        }
        closeEditor(editor);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(baseConnector->getClientCount(), 0);
    EXPECT_EQ(baseConnector->getLastClientId(), 49);
}

} // namespace
