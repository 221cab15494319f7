#pragma once
// Process definitions in a test tree: module definitions made by test tags whose nodes bind one
// parameter slot and record what they saw, a graph context over the fixture's collector, and
// helpers to load definitions and make instances of them.

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioGraphContext.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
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

inline const kep::CreatorEntry kProcessDefTestCreators[] = {
    {"test:module", &kep::createObject<ModuleDef>, &kep::describeObject},
    {"test:failing-module", &kep::createObject<FailingModuleDef>, &kep::describeObject},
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
