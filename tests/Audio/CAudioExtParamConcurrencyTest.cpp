// Host automation on one thread while the main thread writes the same parameter: every write of the
// main thread reaches the host exactly once, the host's own writes never do.

#include "Audio/CAudioExtParam.h"

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/ParamCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

class LockedBridge : public CAudioExtParamHostBridge {
public:
    void onParamChanged(std::int32_t index, double value) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.emplace_back(index, value);
    }
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, double>> calls;
};

class AudioExtParamConcurrency : public ParamCollectorFixture {};

TEST_F(AudioExtParamConcurrency, AutomationAndMainThreadWritesKeepTheNoticeCountExact)
{
    entryWith("p.gain", "gain"); // real, -100 to 100
    std::vector<std::string> lines;
    CObject* list = add(plugin, "ext-param-list", "audio:ext-param-list");
    auto* param = makeDef<CAudioExtParam>(
        "audio:ext-param", "ext-param",
        {{"param-collector", "plugin.param-collector"}, {"ext-name", "Gain"}, {"param-name", "p.gain"}}, lines, {},
        list);
    ASSERT_EQ(lines, std::vector<std::string>{});
    LockedBridge bridge;
    param->attachHost(3, &bridge);
    CAudioParamEntry* entry = param->getEntry();

    constexpr int kWrites = 400;
    std::atomic<bool> done{false};
    std::thread automation([&] {
        // Host values map to -100..0: even thousandths, distinct from the main thread's values.
        for (int i = 0; !done.load(); i = (i + 1) % 500) {
            param->setNormalized(i / 1000.0);
        }
    });
    for (int i = 0; i < kWrites; ++i) {
        const double v = 1.0 + i * 0.1; // plain 1 to 41: normalised above 0.5
        entry->setValue(0, nullptr, nullptr, v);
        EXPECT_FALSE(param->normalizedToText(0.5).isEmpty());
    }
    done = true;
    automation.join();

    std::lock_guard<std::mutex> guard(bridge.mutex);
    ASSERT_EQ(bridge.calls.size(), static_cast<std::size_t>(kWrites));
    for (const auto& [index, value] : bridge.calls) {
        EXPECT_EQ(index, 3);
        EXPECT_GT(value, 0.5) << "a host value came back";
    }
}

} // namespace
