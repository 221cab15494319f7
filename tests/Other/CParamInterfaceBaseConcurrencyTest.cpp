// Editor messages to the interface base while the host changes programs and the audio thread
// writes a listened parameter. One of the registries keeps no undo history of its own, so it
// notifies the base under its registry mutex alone: a base that read registry names while holding
// its undo mutex would deadlock against it. Run under ThreadSanitizer, this checks the base's lock
// order against the registries, the entry locks and the connector's queue.

#include "Other/InterfaceBaseTestSupport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {
namespace {

class ParamInterfaceBaseConcurrencyTest : public InterfaceBaseFixture {};

TEST_F(ParamInterfaceBaseConcurrencyTest, EditorMessagesRaceProgramChangesAndAutomation)
{
    makeBase();
    // A master registry without undo history, over the test definitions.
    auto* loose = makeRegistry("param-registry-loose", {{"hierarchy", "plugin.defs"},
                                                        {"def-name-remap", "plugin=audio"},
                                                        {"param-collector", "^param-collector"},
                                                        {"id", kMasterId.c_str()},
                                                        {"is-master", "true"},
                                                        {"file", "FactoryROM.cbf"}});
    ASSERT_NE(loose, nullptr);
    entryWith("plugin.defs.gain", "gain");
    const std::int32_t client = addClient();
    kep::CAudioParamEntry* roomSize = param("modReverb.room-size");
    constexpr int kRounds = 200;
    std::atomic<bool> stop{false};

    std::thread host([&] {
        for (int i = 0; i < kRounds; ++i) {
            master->setCurrentProgram((i * 7) % 20, nullptr);
            loose->setCurrentProgram((i * 3) % 20, nullptr);
            if (i % 9 == 0) {
                master->exchangeShadowPreset();
            }
        }
    });
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::vector<double> values{0.01 * (i % 100)};
            kep::CAudioParamChangeContext context;
            roomSize->applyChange(floatChange(roomSize->getInfo(), 0, 0, values), nullptr, context);
        }
    });
    std::thread poll([&] {
        while (!stop.load()) {
            take(client);
        }
    });

    for (int i = 0; i < kRounds; ++i) {
        const std::int32_t id = i + 1;
        EXPECT_EQ(listenRegistry(i % 2 == 0 ? master : loose, id), std::vector<std::string>{});
        EXPECT_EQ(sendInts("set-current-program", {id, (i * 5) % 20}), std::vector<std::string>{});
        EXPECT_EQ(listenParam("plugin.modMain.modReverb.room-size", id), std::vector<std::string>{});
        EXPECT_EQ(createUndo(id, "Drag"), std::vector<std::string>{});
        const std::vector<double> values{0.5};
        EXPECT_EQ(changeParam(id, id, change(roomSize, 0, 0, values)), std::vector<std::string>{});
        EXPECT_EQ(submitUndo(id), std::vector<std::string>{});
        if (i % 4 == 0) {
            EXPECT_EQ(sendInts("set-undo-history-pos", {0}), std::vector<std::string>{});
        }
        EXPECT_EQ(sendInts("unlisten-param", {id}), std::vector<std::string>{});
        EXPECT_EQ(sendInts("unlisten-registry", {id}), std::vector<std::string>{});
    }
    host.join();
    stop.store(true);
    audio.join();
    poll.join();
    EXPECT_EQ(base->getParamListenerCount(), 0);
    EXPECT_EQ(base->getRegistryListenerCount(), 0);
    EXPECT_EQ(base->getOpenRecordCount(), 0);
}

} // namespace
} // namespace glent::test
