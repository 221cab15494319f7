#pragma once
// The product's "plugin" object made in-process from the embedded "SharedData.xml": the module
// started, the instance template instantiated under a fresh root, and every global parameter
// definition bound as the process graph binds it, so the collector, the registries and the
// host-visible parameters work as in an instance.

#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CObject.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/LogCapture.h"
#include "Core/ObjectTreeFixture.h"
#include "Core/TextTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace glent::test {

using namespace kep;

class ProductPluginFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAudioLogQueue::process().drain();
        log = std::make_unique<LogCapture>();
        initModuleStatics(glentModuleDescription(nullptr));
        audio = CObject::getSharedRoot()->findObject("audio");
        ASSERT_NE(audio, nullptr);
        root = new CObject();
        root->initAsRoot(new CObjectEventRegistry());
        const kep::CString& tag = audio->getAttrString("plugin-tag");
        CObject* object = nullptr;
        CError* err = root->addChild(object, tag, "plugin", true);
        if (err == nullptr) {
            err = runInitPhases(object);
        }
        ASSERT_EQ(takeLines(err), std::vector<std::string>{});
        plugin = object;
        collector = dynamic_cast<CAudioParamCollector*>(plugin->findObject(".param-collector"));
        master = dynamic_cast<CAudioParamRegistry*>(plugin->findObject(".param-registry"));
        ASSERT_NE(collector, nullptr);
        ASSERT_NE(master, nullptr);
        // The live parameters, as the process graph binds them: every global definition under
        // "audio.modMain" under its instance name.
        bindDefinitions(audio->findObject(".modMain"));
        collector->bindParams();
    }

    void TearDown() override
    {
        if (root != nullptr) {
            root->destroy();
        }
        finalizeModuleStatics();
    }

    void bindDefinitions(CObject* object)
    {
        if (object == nullptr) {
            return;
        }
        for (CObject* child : object->getChildren()) {
            if (auto* def = dynamic_cast<CAudioParamDef*>(child)) {
                defs.push_back(def);
                if (def->getInfo().isGlobal) {
                    kep::CString name(def->getInfo().name);
                    name.replace(0, 5, "plugin"); // "audio.modMain..." -> "plugin.modMain..."
                    CAudioParamEntry* entry = collector->getParam(name);
                    CAudioParamChangeContext context;
                    entry->setInfo(&def->getInfo(), nullptr, context);
                }
            } else {
                bindDefinitions(child);
            }
        }
    }

    const CAudioParamInfo* infoOf(const std::string& key)
    {
        const std::string name = "audio.modMain." + key;
        for (CAudioParamDef* def : defs) {
            if (lowBytes(def->getInfo().name) == name) {
                return &def->getInfo();
            }
        }
        return nullptr;
    }

    TempDir config;
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.path()};
    std::unique_ptr<LogCapture> log;
    CObject* audio = nullptr;
    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioParamRegistry* master = nullptr;
    std::vector<CAudioParamDef*> defs;
};

} // namespace glent::test
