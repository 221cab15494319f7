#pragma once
// A process set up as start-up leaves it for object trees: the plain descriptor filled, "core:object"
// registered, a shared root installed (so initialised objects stay writable) and one instance root
// with its own event registry. Everything is torn down again after each test.

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {

// Runs an object's init phases in the loader's order; the first error list ends them.
inline kep::CError* runInitPhases(kep::CObject* object)
{
    kep::CError* err = object->init();
    if (err == nullptr) {
        err = object->initTemplateChilds();
    }
    if (err == nullptr) {
        err = object->initChilds();
    }
    return err;
}

// The lines of an error list, which the call frees.
inline std::vector<std::string> takeLines(kep::CError* err)
{
    std::vector<std::string> lines = errorLines(err);
    kep::freeError(err);
    return lines;
}

class ObjectTreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        kep::CObjectClassInfo::initPlain();
        static const kep::CreatorEntry core[] = {
            {"core:object", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(core), nullptr);
        shared = new kep::CObject();
        shared->initAsRoot(nullptr);
        kep::CObject::setSharedRoot(shared);
        root = new kep::CObject();
        root->initAsRoot(new kep::CObjectEventRegistry());
    }

    void TearDown() override
    {
        if (root != nullptr) {
            root->destroy();
        }
        kep::CObject::setSharedRoot(nullptr);
        shared->destroy();
        kep::CObjectClassInfo::releaseAll();
    }

    // A child made by tag and fully initialised.
    static kep::CObject* add(kep::CObject* parent, const char* name, const char* tag = "core:object")
    {
        kep::CObject* child = nullptr;
        kep::CError* err = parent->addChild(child, tag, name, false);
        EXPECT_EQ(err, nullptr);
        kep::freeError(err);
        if (child != nullptr) {
            EXPECT_EQ(child->init(), nullptr);
            EXPECT_EQ(child->initTemplateChilds(), nullptr);
            EXPECT_EQ(child->initChilds(), nullptr);
        }
        return child;
    }

    kep::CObject* shared = nullptr;
    kep::CObject* root = nullptr;
};

} // namespace glent::test
