// The product instance's routing parameters kept in step with the host's channels: nothing moves
// before the host has told its channels once, a preset application rewrites a default routing for
// the host's channels within its own undo step, a routing the user changed stays, and the host's
// channel names are imported as labels once.

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Core/CUpdateListener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using namespace kep;
using Numbers = std::vector<double>;
using Texts = std::vector<std::string>;

// Counts the writes of one parameter and keeps their sources.
class WriteCounter : public CUpdateListener {
public:
    WriteCounter(CAudioParamCollector* collector, CAudioParamEntry* entry) { listen(collector, entry); }
    ~WriteCounter() override { listen(nullptr, nullptr); }
    void notify(const CUpdateRecord* record) override
    {
        sources.push_back(static_cast<const CAudioParamUpdate*>(record)->change->source);
    }
    std::vector<const void*> sources;
};

class FrameRouting : public ProductFrameFixture {
protected:
    CAudioParamEntry* io(const char* name)
    {
        return frame->getCollector()->getParam(concatString("plugin.modMain.io-params.", CString(name)));
    }

    Numbers numbers(const char* name)
    {
        const CAudioParamStorage& values = io(name)->getValues();
        return Numbers(values.getValues(0), values.getValues(0) + values.getElementCount(0));
    }

    Texts texts(const char* name)
    {
        Texts out;
        for (std::int32_t k = 0; k < io(name)->getValues().getElementCount(0); ++k) {
            out.push_back(lowBytes(io(name)->getString(0, k)));
        }
        return out;
    }

    void setNumbers(const char* name, const Numbers& values)
    {
        CAudioParamChange change;
        change.elementCount = static_cast<std::int32_t>(values.size());
        change.isReplacing = true;
        change.format = io(name)->getInfo()->format;
        change.values = values.data();
        CAudioParamChangeContext context;
        io(name)->applyChange(change, nullptr, context);
    }

    // What the host wrapper does when its bus arrangement changes.
    void hostChannels(const Texts& inputs)
    {
        std::lock_guard<platform::RecursiveMutex> guard(frame->getWrapperMutex());
        frame->inputChannelNames().clear();
        for (const std::string& name : inputs) {
            frame->inputChannelNames().add(CString(name.c_str()));
        }
        frame->channelNamesKnown = true;
        frame->updateRouting(true, nullptr, nullptr);
    }
};

TEST_F(FrameRouting, TheRoutingFollowsTheHostOnceItHasToldItsChannels)
{
    RecordingWrapper* w = makeFrame();
    ASSERT_TRUE(w->usesRouting());
    // Before the host has told its channels, preset applications leave the data's routing.
    {
        std::lock_guard<platform::RecursiveMutex> guard(w->getWrapperMutex());
        w->inputChannelNames().add(CString("M"));
    }
    w->getRegistry()->activateFactoryPreset(1);
    EXPECT_EQ(numbers("in-routing"), (Numbers{1, 2}));

    hostChannels({"M"});
    EXPECT_EQ(texts("in-channel-names"), (Texts{"M"}));
    EXPECT_EQ(texts("group-names")[0], "MONO");
    EXPECT_EQ(numbers("in-routing"), (Numbers{1, 0}));
    EXPECT_EQ(numbers("out-routing"), (Numbers{1, 0}));
    EXPECT_EQ(numbers("grouping"), (Numbers{0, 0}));

    // A program brings the data's stereo routing back with its values; the refresh it asks for
    // rewrites it for the mono host, with the frame as source.
    WriteCounter writes(w->getCollector(), io("in-routing"));
    w->getRegistry()->setCurrentProgram(3, nullptr);
    EXPECT_EQ(numbers("in-routing"), (Numbers{1, 0}));
    ASSERT_FALSE(writes.sources.empty());
    EXPECT_EQ(writes.sources.back(), static_cast<const void*>(static_cast<CAudioWrapper*>(w)));

    hostChannels({"L", "R"});
    EXPECT_EQ(numbers("in-routing"), (Numbers{1, 2}));
    EXPECT_EQ(texts("group-names")[0], "STEREO");
}

TEST_F(FrameRouting, ARoutingTheUserChangedStaysWhenTheHostChanges)
{
    makeFrame();
    hostChannels({"L", "R"});
    setNumbers("in-routing", {2, 2});
    hostChannels({"M"});
    EXPECT_EQ(numbers("in-routing"), (Numbers{2, 2}));
    EXPECT_EQ(texts("in-channel-names"), (Texts{"L", "R"}));
    EXPECT_EQ(texts("group-names")[0], "STEREO");
}

TEST_F(FrameRouting, HostChannelNamesAreImportedAsLabelsOnce)
{
    RecordingWrapper* w = makeFrame();
    {
        std::lock_guard<platform::RecursiveMutex> guard(w->getWrapperMutex());
        w->inputChannelNames().add(CString("Left"));
        w->inputChannelNames().add(CString("Right"));
    }
    WriteCounter writes(w->getCollector(), io("in-channel-names"));
    w->importChannelLabels();
    w->importChannelLabels();
    EXPECT_EQ(texts("in-channel-names"), (Texts{"Left", "Right"}));
    ASSERT_EQ(writes.sources.size(), 1u);
    EXPECT_EQ(writes.sources[0], static_cast<const void*>(static_cast<CAudioWrapper*>(w)));
}

} // namespace
} // namespace glent::test
