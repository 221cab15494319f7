#pragma once
// Process definitions in a test tree: module definitions made by test tags whose nodes bind one
// parameter slot and record what they saw, a graph context over the fixture's collector, and
// helpers to load definitions and make instances of them.

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioGraphContext.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/ParamCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// A leaf node that binds slot 0 in registerParams and counts its init calls.
class ModuleNode : public kep::CAudioProcessBase {
public:
    void registerParams() override { regProcessParam(0, slot, slotMask); }
    kep::CError* init() override
    {
        ++inits;
        return nullptr;
    }
    const kep::CAudioParamStorage* slot = nullptr;
    std::uint32_t slotMask = 0;
    int inits = 0;
};

// A node whose init fails.
class FailingNode : public ModuleNode {
public:
    kep::CError* init() override
    {
        return kep::makeError(nullptr, "Test/FailingNode", 7, *fullName(), "@kepstr_Test_init_Fails Init failed.");
    }
};

class ModuleDef : public kep::CAudioProcessDefBase {
public:
    kep::CAudioProcessBase* createProcess() const override { return new ModuleNode(); }
};

class FailingModuleDef : public kep::CAudioProcessDefBase {
public:
    kep::CAudioProcessBase* createProcess() const override { return new FailingNode(); }
};

// A leaf that passes its port 0 channels on with a constant added; its output format follows its
// input channels.
class AddNode : public kep::CAudioProcessBase {
public:
    explicit AddNode(double add) : add_(add) {}
    void update() override
    {
        if (!formatsChanged()) {
            return;
        }
        ++formatUpdates;
        kep::CAudioChannelFormat format[kep::CAudioProcessPort::kMaxChannels];
        const std::int32_t n = port0()->channelCount;
        for (std::int32_t i = 0; i < n; ++i) {
            format[i] = kep::CAudioChannelFormat{};
            format[i].code = port0()->records[i].code & 15;
            format[i].group = port0()->records[i].group;
        }
        setOutputFormat(format, n, inputSampleRate());
    }
    void process() override
    {
        collectInputs();
        const auto length = static_cast<std::int32_t>(blockLength());
        for (kep::CAudioProcessLink* link : outputLinks()) {
            for (std::int32_t c = 0; c < outputChannelCount(); ++c) {
                double* b = kep::CAudioBufferPool::acquire(bufferPool(), length * 8);
                const double* in = c < port0()->channelCount ? port0()->channelBuffer(c) : nullptr;
                for (std::int32_t s = 0; s < length; ++s) {
                    b[s] = (in != nullptr ? in[s] : 0.0) + add_;
                }
                link->storeBuffer(outputFormat()[c].code, b);
            }
            link->setBlockLength(length);
        }
        releaseInputs();
        ++blocks;
    }
    int blocks = 0;
    int formatUpdates = 0; // updates with formats changed

private:
    double add_;
};

class AddDef : public kep::CAudioProcessDefBase {
public:
    kep::CError* init() override
    {
        kep::CError* err = kep::CAudioProcessDefBase::init();
        add_ = getAttrDouble("add");
        return err;
    }
    kep::CAudioProcessBase* createProcess() const override { return new AddNode(add_); }

private:
    double add_ = 0.0;
};

inline const kep::CreatorEntry kProcessDefTestCreators[] = {
    {"test:module", &kep::createObject<ModuleDef>, &kep::describeObject},
    {"test:failing-module", &kep::createObject<FailingModuleDef>, &kep::describeObject},
    {"test:add", &kep::createObject<AddDef>, &kep::describeObject},
    {nullptr, nullptr, nullptr},
};

class ProcessDefFixture : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(kProcessDefTestCreators), nullptr);
        if (kep::CAudioParamStorage::staticEmpty() == nullptr) {
            kep::CAudioParamStorage::initStaticEmpty();
            ownsEmpty_ = true;
        }
        context.env = env;
        context.collector = collector;
    }

    void TearDown() override
    {
        nodes.clear(); // before the collector goes
        if (ownsEmpty_) {
            kep::CAudioParamStorage::finalizeStaticEmpty();
        }
        ParamCollectorFixture::TearDown();
    }

    // Loads a fragment under "shared::audio" and returns the definition at the relative path.
    template <typename T = kep::CAudioProcessDefBase>
    T* loadDef(const std::string& xml, const char* path)
    {
        loadShared(xml, audio);
        auto* def = dynamic_cast<T*>(audio->findObject(kep::concatString(".", kep::CString(path))));
        EXPECT_NE(def, nullptr) << path;
        return def;
    }

    // createInstance of def at path into slot (paths live as long as the fixture); the error lines.
    std::vector<std::string> instantiate(const kep::CAudioProcessDefBase* def, kep::CAudioProcessBase*& slot,
                                         const char* path, std::int32_t group = 0, std::int32_t elementBase = 0,
                                         kep::CAudioGraphContext* graph = nullptr)
    {
        const kep::CString* name = paths_.emplace_back(std::make_unique<kep::CString>(path)).get();
        return takeLines(def->createInstance(slot, name, graph != nullptr ? graph : &context, group, elementBase,
                                             &pool, false, false));
    }

    kep::CAudioBufferPool pool;
    kep::CAudioGraphContext context;
    std::vector<std::unique_ptr<kep::CAudioProcessBase>> nodes; // deleted at tear-down

private:
    std::vector<std::unique_ptr<kep::CString>> paths_;
    bool ownsEmpty_ = false;
};

} // namespace glent::test
