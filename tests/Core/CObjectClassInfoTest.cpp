/*
 * Checks how class descriptors are built, registered under tags and used by the objects created
 * from those tags. Two small classes fill descriptors through describeClass, a table links tag,
 * creator and descriptor function, and registerCreators turns the table into records that
 * findCreator returns. Objects made under the fixture's root then run attributes and events
 * through their descriptor, and the handlers append to one shared list, so a test can compare
 * which override ran and in what order. The last test needs no tree and covers the shortening of
 * source paths for error traces.
 */
#include "Core/CObjectClassInfo.h"

#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace kep;
using glent::test::ObjectTreeFixture;
using glent::test::takeLines;
using glent::test::lowBytes;

// Shared by the handlers of both classes below. SetUp clears it, because a namespace-level list
// would otherwise carry calls over from an earlier test.
std::vector<std::string> handlerCalls;

class CBase : public CObject {
public:
    static void describeClass(CObjectClassInfo& info)
    {
        // The parent's entries go in first, so a later entry of the same name can take over; this
        // is also how "release-child-bridged" gets into the descriptors of derived classes.
        CObject::describeClass(info);
        info.addAttr<&CBase::attrSize>("size");
        info.addAttr<&CBase::attrSize>("width"); // one setter, two names
        info.addAttr<&CBase::attrSize>("mode");
        info.addEvent<&CBase::onPing>("ping");
    }
    virtual CError* attrSize(const CAttrValue& v)
    {
        handlerCalls.push_back("base size " + lowBytes(v.getString()));
        return nullptr;
    }
    virtual CError* onPing()
    {
        handlerCalls.push_back("base ping");
        // The error is deliberate: it shows that the result of a handler reaches the caller. The
        // key after "@" is not part of the message, which the test reads back as "Not now."
        return makeError(nullptr, "Test/Base", 3, emptyString, "@kepstr_CBase_onPing_Refused Not now.");
    }
};

class CDerived : public CBase {
public:
    static void describeClass(CObjectClassInfo& info)
    {
        CBase::describeClass(info);
        info.addAttr<&CDerived::attrMode>("mode"); // takes the base's name over
        info.addEvent<&CDerived::onPopup>("popup");
    }
    // This override is not registered again. The base registered a pointer to a virtual member, so
    // calling it on a CDerived object lands here.
    CError* attrSize(const CAttrValue& v) override
    {
        handlerCalls.push_back("derived size " + lowBytes(v.getString()));
        return nullptr;
    }
    virtual CError* attrMode(const CAttrValue& v)
    {
        handlerCalls.push_back("derived mode " + lowBytes(v.getString()));
        return nullptr;
    }
    virtual CError* onPopup(CAttrMap& args)
    {
        handlerCalls.push_back("derived popup " + lowBytes(args.getString("item")));
        return nullptr;
    }
};

// A second creator with its own address, so that a test can tell which of two registrations was
// kept.
CObject* otherCreator()
{
    return new CObject();
}

class ClassInfo : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        handlerCalls.clear();
    }

    // Adds a child under root. A failure is recorded by EXPECT_EQ without ending the test, so the
    // caller still receives whatever pointer addChild left, which starts as null.
    CObject* make(const char* tag, const char* name)
    {
        CObject* child = nullptr;
        EXPECT_EQ(root->addChild(child, tag, name, false), nullptr);
        return child;
    }
};

TEST_F(ClassInfo, DescriptorsHoldTheBaseEntriesAndReachOverrides)
{
    static const CreatorEntry table[] = {
        {"test:base", &createObject<CBase>, &CBase::describeClass},
        {"test:derived", &createObject<CDerived>, &CDerived::describeClass},
        {"", nullptr, nullptr},
    };
    ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);
    const CCreatorRecord* record = findCreator("test:derived");
    ASSERT_NE(record, nullptr);
    const CObjectClassInfo& info = *record->info;
    std::vector<std::string> attrs;
    for (const auto& entry : info.attrHandlers) {
        attrs.push_back(lowBytes(entry.key));
    }
    // The keys come out sorted although they were added as size, width, mode. "mode" appears once
    // although both classes add it, since the second entry replaced the first.
    EXPECT_EQ(attrs, (std::vector<std::string>{"mode", "size", "width"}));
    const auto* release = info.eventHandlers.find("release-child-bridged");
    ASSERT_NE(release, nullptr);
    // hasArgs follows the handler's signature: onPopup takes a CAttrMap& and gives true, while
    // onPing takes nothing and gives false.
    EXPECT_TRUE(release->value.hasArgs);
    EXPECT_FALSE(info.eventHandlers.find("ping")->value.hasArgs);
    EXPECT_TRUE(info.eventHandlers.find("popup")->value.hasArgs);

    CObject* derived = make("test:derived", "d");
    EXPECT_NE(dynamic_cast<CDerived*>(derived), nullptr);
    // Addresses are compared, not contents: the object refers to the table inside the registered
    // descriptor and has no copy of its own.
    EXPECT_EQ(derived->getAttrHandlers(), &info.attrHandlers);
    ASSERT_EQ(derived->setAttribute("size", "1", true), nullptr);
    ASSERT_EQ(derived->setAttribute("width", "2", true), nullptr);
    ASSERT_EQ(derived->setAttribute("mode", "3", true), nullptr);
    CObject* base = make("test:base", "b");
    ASSERT_EQ(base->setAttribute("mode", "4", true), nullptr);
    // "size" and "width" share one setter and both reach the override. "mode" runs attrMode on the
    // derived object but still attrSize on the base object, so the takeover in CDerived leaves
    // CBase's descriptor alone.
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"derived size 1", "derived size 2", "derived mode 3",
                                                      "base size 4"}));

    CAttrMap args;
    args.setFromString("item", "7");
    EXPECT_EQ(info.eventHandlers.find("popup")->value.call(derived, args), nullptr);
    // The entry is called with arguments even though onPing takes none. Its error comes back as
    // the message, the origin given to makeError, and a line naming this source file.
    const std::vector<std::string> lines = takeLines(info.eventHandlers.find("ping")->value.call(derived, args));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Not now.");
    EXPECT_EQ(lines[1], "Test/Base( 3 )");
    EXPECT_NE(lines[2].find("tests/Core/CObjectClassInfoTest( "), std::string::npos) << lines[2];
    EXPECT_EQ(handlerCalls.back(), "base ping");
    EXPECT_EQ(handlerCalls[handlerCalls.size() - 2], "derived popup 7");
}

TEST_F(ClassInfo, TheFirstRegistrationOfATagWins)
{
    // Two distinct descriptors are needed, so that the check on record->info below can tell the
    // first registration from the second.
    CObjectClassInfo* first = CObjectClassInfo::addClassInfo();
    CObjectClassInfo* second = CObjectClassInfo::addClassInfo();
    ASSERT_EQ(CObject::registerCreator("ui:knob", &createObject<CBase>, first), nullptr);
    const std::vector<std::string> lines =
        takeLines(CObject::registerCreator("ui:knob", &otherCreator, second));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Creator for 'ui:knob' has already been registered.");
    EXPECT_TRUE(lines[1].starts_with("Core/CObject( ")) << lines[1];
    const CCreatorRecord* record = findCreator("ui:knob");
    ASSERT_NE(record, nullptr);
    // Creator and descriptor are both checked, since a refused registration must not replace
    // either half of the record.
    EXPECT_EQ(record->creator, &createObject<CBase>);
    EXPECT_EQ(record->info, first);
    EXPECT_EQ(findCreator("UI:knob"), nullptr); // tags are case-sensitive
}

TEST_F(ClassInfo, ARepeatedTagStopsItsTableButNotTheNext)
{
    // The third row repeats "t:a" with another creator. The rows before it show what is kept after
    // the error, and the row after it shows what is not reached.
    static const CreatorEntry first[] = {
        {"t:a", &createObject<CObject>, &describeObject},
        {"t:b", &createObject<CObject>, &describeObject},
        {"t:a", &createObject<CBase>, &CBase::describeClass},
        {"t:c", &createObject<CObject>, &describeObject},
        {"", nullptr, nullptr},
    };
    static const CreatorEntry second[] = {
        {"t:d", &createObject<CObject>, &describeObject},
        {"", nullptr, nullptr},
    };
    const std::vector<std::string> lines = takeLines(CObjectClassInfo::registerCreators(first));
    // One line more than a direct registerCreator call gives: the table function adds its own
    // trace line at the end.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Creator for 't:a' has already been registered.");
    EXPECT_TRUE(lines[2].starts_with("Core/CObjectClassInfo( ")) << lines[2];
    EXPECT_EQ(CObjectClassInfo::registerCreators(second), nullptr);
    EXPECT_NE(findCreator("t:a"), nullptr);
    EXPECT_NE(findCreator("t:b"), nullptr);
    // Registration stops at the repeated row without undoing earlier ones: t:a and t:b stay, t:c
    // is never entered.
    EXPECT_EQ(findCreator("t:c"), nullptr);
    EXPECT_NE(findCreator("t:d"), nullptr);
    EXPECT_EQ(findCreator("t:a")->creator, &createObject<CObject>);
}

TEST_F(ClassInfo, PlainDataObjectsStoreAttributesAndCallNothing)
{
    static const CreatorEntry table[] = {
        {"ui:multichange-display-item", &createObject<CBase>, &CBase::describeClass},
        {"ui:state-data", &createObject<CObject>, &describeObject},
        {"ui:view", &createObject<CBase>, &CBase::describeClass},
        {"", nullptr, nullptr},
    };
    ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);

    CObject* state = make("ui:state-data", "state");
    // typeid compares the exact dynamic type, so an object of a class derived from CObject would
    // fail here, where a dynamic_cast would accept it.
    EXPECT_EQ(typeid(*state), typeid(CObject));
    EXPECT_TRUE(state->getAttrHandlers()->isEmpty());
    EXPECT_NE(state->getEventHandlers()->find("release-child-bridged"), nullptr);
    // With no handler for "size", the value is just stored: the text "5" goes in and getAttrInt
    // reads 5 back, without a call being recorded.
    ASSERT_EQ(state->setAttribute("size", "5", true), nullptr);
    EXPECT_EQ(state->getAttrInt("size"), 5);
    EXPECT_TRUE(handlerCalls.empty());

    // Two tags that share a creator: one class, each object linked to its own tag's descriptor.
    CObject* view = make("ui:view", "v");
    CObject* item = make("ui:multichange-display-item", "i");
    EXPECT_EQ(typeid(*view), typeid(*item));
    EXPECT_EQ(view->getAttrHandlers(), &findCreator("ui:view")->info->attrHandlers);
    EXPECT_EQ(item->getAttrHandlers(), &findCreator("ui:multichange-display-item")->info->attrHandlers);
    // The same creator under two tags still gives two descriptors, so an object's table depends on
    // its tag and not on its C++ class.
    EXPECT_NE(view->getAttrHandlers(), item->getAttrHandlers());
    EXPECT_EQ(lowBytes(item->getTag()), "ui:multichange-display-item");

    // Roots use the plain descriptor, whose only entry is "release-child-bridged".
    EXPECT_EQ(root->getEventHandlers()->count(), 1);
    EXPECT_TRUE(root->getAttrHandlers()->isEmpty());
}

TEST(ClassInfoTrace, SourcePathsAreRelativeToSrcWithoutExtension)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // The last "src/" counts, so "/a/src/b/src/UI/Controls/CKnob.cpp" becomes "UI/Controls/CKnob".
    // Without one, only the extension goes. In "/x/y.z/file" the dot belongs to a directory, so
    // nothing is cut.
    const Case cases[] = {
        {"/work/x/src/Core/CObject.h", "Core/CObject"},
        {"/a/src/b/src/UI/Controls/CKnob.cpp", "UI/Controls/CKnob"},
        {"src/Core/CSharedAttribute.cpp", "Core/CSharedAttribute"},
        {"plain.cpp", "plain"},
        {"/x/y.z/file", "/x/y.z/file"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowBytes(traceSourcePath(c.file)), c.expected) << c.file;
    }
}

} // namespace
