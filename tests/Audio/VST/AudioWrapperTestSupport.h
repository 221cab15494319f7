#pragma once
// A plug-in frame over the product's own data: the module started as the plug-in starts it (with
// an empty temporary preferences folder), one frame constructed, initialised and finished, and a
// frame that records what it would tell a host.

#include "Audio/CAudioLogQueue.h"
#include "Audio/Processes/CModReverbAlpha3.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"
#include "Core/LogCapture.h"
#include "Core/ObjectTreeFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace glent::test {

class RecordingWrapper : public kep::CAudioWrapper {
public:
    void onParamChanged(std::int32_t index, double value) override { changes.push_back({index, value}); }
    void onProgramChanged() override { ++programChanges; }
    void hostBeginEdit(std::int32_t index) override { begins.push_back(index); }
    void hostEndEdit(std::int32_t index) override { ends.push_back(index); }
    bool requestEditorResize() override
    {
        ++resizeRequests;
        return true;
    }
    void onLatencyChanged() override
    {
        ++latencyChanges;
        CAudioWrapper::onLatencyChanged();
    }

    struct Change {
        std::int32_t index;
        double value;
    };
    std::vector<Change> changes;
    std::vector<std::int32_t> begins;
    std::vector<std::int32_t> ends;
    int programChanges = 0;
    int resizeRequests = 0;
    int latencyChanges = 0;
};

// Reverb nodes made while it lives (a frame built inside its scope) run their kernels on path; the
// earlier choice comes back afterwards. available() is false, and nothing changed, when this CPU
// cannot run path.
class ScopedReverbPath {
public:
    explicit ScopedReverbPath(kep::KernelGroupPath path)
        : previous_(kep::CModReverbAlpha3::pathForNewNodes()), available_(kep::CModReverbAlpha3::setPathForNewNodes(path))
    {
    }
    ~ScopedReverbPath() { kep::CModReverbAlpha3::setPathForNewNodes(previous_); }
    ScopedReverbPath(const ScopedReverbPath&) = delete;
    ScopedReverbPath& operator=(const ScopedReverbPath&) = delete;
    bool available() const noexcept { return available_; }

private:
    kep::KernelGroupPath previous_;
    bool available_;
};

class ProductFrameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        kep::CAudioLogQueue::process().drain();
        log = std::make_unique<LogCapture>();
        kep::initModuleStatics(kep::glentModuleDescription(nullptr));
    }

    void TearDown() override
    {
        frame.reset();
        kep::finalizeModuleStatics();
    }

    // A frame initialised and finished; its init must succeed.
    RecordingWrapper* makeFrame(bool finish = true)
    {
        frame = std::make_unique<RecordingWrapper>();
        const std::vector<std::string> lines = takeLines(frame->init());
        EXPECT_EQ(lines, std::vector<std::string>{});
        if (lines.empty() && finish) {
            frame->finishInit();
        }
        return frame.get();
    }

    TempDir config;
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.path()};
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<RecordingWrapper> frame;
};

} // namespace glent::test
