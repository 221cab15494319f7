// Attribute doublers: targets found at init in the order of "target", the value copied on every
// set (the first value after init, as loading queues it), a refusing target, targets that went away
// or were replaced, and the init errors.

#include "Core/CAttrDoubler.h"

#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace glent::test;
using kep::CAttrDoubler;
using kep::CAttrValue;
using kep::CError;
using kep::CObject;

// The targets are created from a class name, so a test cannot hand them a log; they reach the
// running test's log through this pointer. It is set between SetUp and TearDown, and attrHeight
// uses it without a null check, so "height" may be set only in that span.
std::vector<std::string>* writes = nullptr;

// A target whose setter of "height" records each write as "<name>=<value>" and refuses "refuse"
// when told to.
class CDoublerTestTarget : public CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addAttr<&CDoublerTestTarget::attrHeight>("height");
    }

    // Returns null on success. A refusal returns before the log line is added, so the log holds
    // accepted writes and nothing else.
    CError* attrHeight(const CAttrValue& value)
    {
        const std::string text = glent::test::lowBytes(value.getString());
        if (refuses) {
            return kep::makeError(nullptr, "test/CDoublerTestTarget", 1, getFullName(),
                                  "@kepstr_test_refused Height refused.");
        }
        writes->push_back(glent::test::lowBytes(getName()) + "=" + text);
        return nullptr;
    }

    bool refuses = false;
};

// Builds root, grand and parent as a chain, with the last two being targets, so that a doubler
// under parent can reach both of them by relative paths. The names matter: the tests compare them
// in the log and in error traces.
class AttrDoublerTest : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The entry with the empty name and null functions ends the table. SetUp runs for each
        // test, so registering the same table again in one process must succeed as well.
        static const kep::CreatorEntry creators[] = {
            {"core:attr-doubler", &kep::createObject<CAttrDoubler>, &CAttrDoubler::describeClass},
            {"test:doubler-target", &kep::createObject<CDoublerTestTarget>, &CDoublerTestTarget::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        // Set before the first target exists, so no setter can run without a log.
        writes = &log;
        grand = static_cast<CDoublerTestTarget*>(add(root, "grand", "test:doubler-target"));
        parent = static_cast<CDoublerTestTarget*>(add(grand, "parent", "test:doubler-target"));
    }

    void TearDown() override
    {
        // The log is a member of the fixture and dies with it, so the pointer is dropped first.
        writes = nullptr;
        ObjectTreeFixture::TearDown();
    }

    // A doubler built as loading builds it: attributes set (the setter of "value" queued), then
    // the init phases. The error of init comes back as lines.
    CAttrDoubler* doubler(CObject* under, const char* target, const char* value, std::vector<std::string>* errorLines = nullptr)
    {
        CObject* child = nullptr;
        EXPECT_EQ(under->addChild(child, "core:attr-doubler", "doubler", false), nullptr);
        // A null target leaves the attribute unset, which is a different case from setting it to
        // blanks.
        if (target != nullptr) {
            EXPECT_EQ(child->setAttribute("target", target, false), nullptr);
        }
        EXPECT_EQ(child->setAttribute("attr", "height", false), nullptr);
        EXPECT_EQ(child->setAttribute("value", value, false), nullptr);
        std::vector<std::string> lines = takeLines(child->init());
        // The second phase runs only if the first reported nothing, so the lines come from the
        // first phase that failed.
        if (lines.empty()) {
            lines = takeLines(child->initTemplateChilds());
        }
        // A caller that passes errorLines checks the errors itself; for the others, any error
        // fails the test.
        if (errorLines != nullptr) {
            *errorLines = lines;
        } else {
            // The message is built only when the expectation fails, and then there is at least one
            // line, so reading the first is valid.
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
        return static_cast<CAttrDoubler*>(child);
    }

    std::vector<std::string> log;
    CDoublerTestTarget* grand = nullptr;
    CDoublerTestTarget* parent = nullptr;
};

TEST_F(AttrDoublerTest, TheValueGoesToEveryTargetInOrderOnEverySet)
{
    // Seen from the doubler, "^" is parent and "^^" is grand. The log must follow the order of the
    // words in the attribute.
    CAttrDoubler* d = doubler(parent, "^^ ^", "40");
    EXPECT_EQ(log, (std::vector<std::string>{"grand=40", "parent=40"})) << "the queued first value, after init";
    EXPECT_EQ(lowBytes(grand->getAttrString("height")), "40");

    log.clear();
    // The height of grand is 40, and the appended 0 makes 400. The reference is resolved once,
    // before the copying: resolved again for parent, after grand had become 400, it would give
    // 4000.
    ASSERT_EQ(d->setAttribute("value", "{/grand height}0", true), nullptr); // a reference, resolved here
    EXPECT_EQ(log, (std::vector<std::string>{"grand=400", "parent=400"}));

    // The copy is taken as it stands: text that looks like a reference is not expanded again.
    log.clear();
    ASSERT_EQ(d->setAttributeLiteral("value", "{@full-name}", true), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"grand={@full-name}", "parent={@full-name}"}));
}

TEST_F(AttrDoublerTest, NoTargetsOrAMissingTargetFailsInit)
{
    struct Case {
        const char* target;
        std::string message;
        // How many targets are held after the failure. With "^ missing ^^" the search stops at the
        // second word, so the count is 1 although the third would have been found.
        int found;
    };
    const Case cases[] = {
        {nullptr, "No target objects specified.", 0},
        {"   ", "No target objects specified.", 0},
        {"^ missing ^^", "Target object 'missing' not found.", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        CAttrDoubler* d = doubler(parent, c.target, "1", &lines);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The second line is the trace: source file, position and the full name of the
        // object.
        EXPECT_EQ(lines[1].rfind("Core/CAttrDoubler( ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(") // grand.parent.doubler"), std::string::npos) << lines[1];
        EXPECT_EQ(d->getTargetCount(), c.found);
        // The next case adds another child called "doubler" and expects the same full name, so
        // this one has to go first.
        d->destroy();
    }
    // In the last case one target had been found, yet the queued value did not reach it, because
    // init failed.
    EXPECT_TRUE(log.empty());
}

TEST_F(AttrDoublerTest, ARefusingTargetStopsTheCopyAndLeavesTheLaterTargetsAlone)
{
    add(root, "a", "test:doubler-target");
    auto* b = static_cast<CDoublerTestTarget*>(add(root, "b", "test:doubler-target"));
    auto* c = static_cast<CDoublerTestTarget*>(add(root, "c", "test:doubler-target"));
    // The first value reaches all three targets, which gives c the 1 that the last check looks
    // for.
    CAttrDoubler* d = doubler(parent, "/a /b /c", "1");
    log.clear();
    b->refuses = true;

    const std::vector<std::string> lines = takeLines(d->setAttribute("value", "2", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Height refused.");
    // The error carries trace lines from more than one place, so the doubler's own line is
    // searched for and not expected at a fixed index.
    bool traced = false;
    for (const std::string& line : lines) {
        traced = traced || (line.rfind("Core/CAttrDoubler( ", 0) == 0 && line.find("// grand.parent.doubler") != std::string::npos);
    }
    EXPECT_TRUE(traced);
    // The write to a stays in place: a refusal stops the copying but does not undo what was done.
    EXPECT_EQ(log, (std::vector<std::string>{"a=2"}));
    EXPECT_EQ(lowBytes(c->getAttrString("height")), "1");
}

TEST_F(AttrDoublerTest, ATargetThatWentAwayOrWasReplacedIsSkipped)
{
    add(root, "gone", "test:doubler-target");
    add(root, "kept", "test:doubler-target");
    CAttrDoubler* d = doubler(parent, "/gone /kept", "1");
    EXPECT_EQ(log, (std::vector<std::string>{"gone=1", "kept=1"}));

    root->findObject("gone")->destroy();
    log.clear();
    ASSERT_EQ(d->setAttribute("value", "2", true), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"kept=2"}));
    // The slot of a destroyed target stays and yields null, so the later targets keep their
    // indexes; "kept" is still number 1 below.
    EXPECT_EQ(d->findTarget(0), nullptr);

    // A new object under the old name is another object.
    CObject* newcomer = add(root, "gone", "test:doubler-target");
    // The newcomer has the same full name, so a lookup by name at each set would find it. The
    // doubler must still skip it.
    ASSERT_EQ(lowBytes(newcomer->getFullName()), "gone");
    log.clear();
    ASSERT_EQ(d->setAttribute("value", "3", true), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"kept=3"}));
    EXPECT_EQ(d->findTarget(1), root->findObject("kept"));
}

// Here "attr" is never set, while a valid target and a value are. Init succeeds, and the queued
// value is dropped without an error.
TEST_F(AttrDoublerTest, WithoutAnAttributeNameNothingIsWritten)
{
    CObject* child = nullptr;
    ASSERT_EQ(parent->addChild(child, "core:attr-doubler", "plain", false), nullptr);
    ASSERT_EQ(child->setAttribute("target", "^", false), nullptr);
    ASSERT_EQ(child->setAttribute("value", "5", false), nullptr);
    EXPECT_EQ(child->init(), nullptr);
    EXPECT_EQ(child->initTemplateChilds(), nullptr);
    EXPECT_TRUE(log.empty());
    // The missing name must not be used as a name either: parent gains no attribute under the
    // empty one.
    EXPECT_EQ(parent->attributes().get(""), nullptr);
}

} // namespace
