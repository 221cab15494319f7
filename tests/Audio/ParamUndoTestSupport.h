#pragma once
// An undo history in a test tree. The history has no tag of its own (the parameter interface base
// derives from it), so tests register a test-only creator, "test:param-undo", and put the history
// where the interface base would be: the child "interface-base" of "plugin", found by registries
// as "^interface-base". The test class counts history-changed notifications.

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamUndo.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace glent::test {

class CountingParamUndo : public kep::CAudioParamUndo {
public:
    int historyChangedCalls = 0;

protected:
    void historyChanged() override { ++historyChangedCalls; }
};

inline constexpr const char* kParamUndoTestTag = "test:param-undo";

// Registers the test-only creator; call after the plain descriptor is set up (ObjectTreeFixture).
inline void registerParamUndoTestCreator()
{
    static const kep::CreatorEntry creators[] = {
        {kParamUndoTestTag, &kep::createObject<CountingParamUndo>, &kep::describeObject},
        {"", nullptr, nullptr},
    };
    ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
}

// A history "interface-base" under parent, initialised, writing through collector; undoCountMax
// null leaves "undo-count-max" unset.
inline CountingParamUndo* makeParamUndo(kep::CObject* parent, kep::CAudioParamCollector* collector,
                                        const char* undoCountMax = "32")
{
    kep::CObject* object = nullptr;
    kep::CError* err = parent->addChild(object, kParamUndoTestTag, "interface-base", false);
    if (err == nullptr && undoCountMax != nullptr) {
        err = object->setAttribute("undo-count-max", undoCountMax, false);
    }
    if (err == nullptr) {
        err = object->init();
    }
    if (err == nullptr) {
        err = object->initTemplateChilds();
    }
    if (err == nullptr) {
        err = object->initChilds();
    }
    EXPECT_EQ(err, nullptr);
    kep::freeError(err);
    auto* undo = dynamic_cast<CountingParamUndo*>(object);
    if (undo != nullptr) {
        undo->setCollector(collector);
    }
    return undo;
}

} // namespace glent::test
