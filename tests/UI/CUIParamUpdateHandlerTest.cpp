/*
 * Checks how a view that owns UI parameters decides from its named slots whether it is active and
 * whether it is disabled. A slot is a child path such as ".a", with "!" marking it as required,
 * and children bound to a bridge fill the slots when the owner is built. The recording owner logs
 * each activity switch and each passed-on change, and reading that log empties it. State is
 * brought up to date when somebody asks for it, so the order of the queries in these tests
 * matters.
 */
#include "UI/CUIParamUpdateHandler.h"

#include "UI/CUIParam.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using Lines = std::vector<std::string>;

class UIParamUpdateHandlerTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // Kept so that a test can later point this bridge at another parameter while the UI
        // parameters stay bound to it.
        room = bridge("room", kBindRoom);
    }

    // An owner "ui.main.<name>" with those attributes and one UI parameter bound to the room
    // bridge per child name.
    RecordingParamOwner* owner(const char* name, const Attrs& attrs, const std::vector<const char*>& children)
    {
        NodeSpec spec{"test:param-owner", name, attrs, {}};
        for (const char* child : children) {
            spec.children.push_back({"ui:ui-param", child, {{"bridge", "ui.room"}}, {}});
        }
        auto* made = static_cast<RecordingParamOwner*>(build(window, spec));
        // If the build failed, the error text is added to the failure message, since the null
        // pointer alone would not tell why.
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return made;
    }

    kep::CParamBridge* room = nullptr;
};

TEST_F(UIParamUpdateHandlerTest, NamedSlotsDecideTheActivityAndTheDisabledState)
{
    struct Case {
        const char* what;
        Attrs attrs;
        std::vector<const char*> children;
        bool active;
        bool disabled;
        Lines calls;
    };
    // In the first row child "b" does not match ".a", so the required slot stays empty and the
    // owner is inactive and disabled. In the last row "a" goes to slot 0 and slot 1 remains empty,
    // which is enough to keep the owner inactive.
    const std::vector<Case> cases = {
        {"a required slot without its UI parameter", {{"slots", ".a!"}}, {"b"}, false, true, {}},
        {"the same, without disabling for absence", {{"slots", ".a!"}, {"keep-if-absent", "true"}}, {}, false, false, {}},
        {"allowed absence counts as satisfied", {{"slots", ".a!"}, {"allow-absent", "true"}}, {}, true, false,
         {"activity 1"}},
        {"allowed absence keeps the view's own disabled state",
         {{"slots", ".a!"}, {"allow-absent", "true"}, {"is-disabled", "true"}}, {}, true, true, {"activity 1"}},
        {"a filled required slot", {{"slots", ".a!"}}, {"a"}, true, false, {"activity 1", "changed #0 a 0 0"}},
        {"the view's own disabled state always wins", {{"slots", ".a!"}, {"is-disabled", "true"}}, {"a"}, true, true,
         {"activity 1", "changed #0 a 0 0"}},
        {"an optional slot affects nothing but passes its changes on",
         {{"slots", ".a!,.b"}}, {"a", "b"}, true, false, {"activity 1", "changed #0 a 0 0", "changed #1 b 0 0"}},
        {"an empty optional slot affects nothing", {{"slots", ".a!,.b"}}, {"a"}, true, false,
         {"activity 1", "changed #0 a 0 0"}},
        {"two slots of one path: the lower index gets it", {{"slots", ".a!,.a!"}}, {"a"}, false, true, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The running number gives each owner its own name, as all of them stay under the same
        // window.
        RecordingParamOwner* o = owner(("o" + std::to_string(n++)).c_str(), c.attrs, c.children);
        ASSERT_NE(o, nullptr) << c.what;
        EXPECT_TRUE(o->isNamedMode()) << c.what;
        // Asked before the disabled state, because this query brings the activity up to date.
        EXPECT_EQ(o->isHandlerActive(), c.active) << c.what;
        EXPECT_EQ(o->isDisabled(), c.disabled) << c.what;
        EXPECT_EQ(o->take(), c.calls) << c.what;
    }
}

TEST_F(UIParamUpdateHandlerTest, ALostDescriptionDeactivatesAndDisablesAtTheNextEvaluation)
{
    RecordingParamOwner* o = owner("o", {{"slots", ".a!"}}, {"a"});
    kep::CUIParam* a = dynamic_cast<kep::CUIParam*>(o->findChild(kep::CString("a")));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(o->findSlot(0)->param, a);
    // Drops the activity and first change lines of the build, so the next read shows only the
    // effect of the write.
    o->take();
    a->setValue(0, -1, kep::UIValue{{0.5, 0, 0, 0}});
    // One write is passed on twice, and its last field is 1 where the changes reported while
    // building have 0.
    EXPECT_EQ(o->take(), (Lines{"changed #0 a 0 1", "changed #0 a 0 1"}));

    // The bridge now names a parameter that has no description. Setting the attribute is itself no
    // error, and the loss shows only through the slot's later state.
    EXPECT_TRUE(set(room, "param", "plugin.modMain.bind.nothing").empty());
    tick();
    EXPECT_FALSE(o->isDisabled()) << "nothing has looked yet";
    // The value reads 0.0 although 0.5 was written above, as there is no described parameter
    // behind the bridge any more.
    EXPECT_EQ(a->getValue()[0], 0.0);
    EXPECT_FALSE(o->isHandlerActive());
    EXPECT_TRUE(o->isDisabled());
    EXPECT_EQ(o->take(), Lines{"activity 0"});
    a->setValue(0, -1, kep::UIValue{{0.5, 0, 0, 0}});
    EXPECT_EQ(o->take(), Lines{}) << "no changes pass while inactive";
}

TEST_F(UIParamUpdateHandlerTest, AUIParamDestroyedBeforeItsOwnerLeavesItsSlotEmpty)
{
    RecordingParamOwner* o = owner("o", {{"slots", ".a!"}}, {"a"});
    kep::CObject* a = o->findChild(kep::CString("a"));
    // The child goes before its owner, so the slot's pointer has to be cleared or it would dangle.
    a->destroy();
    EXPECT_EQ(o->findSlot(0)->param, nullptr);
    // Evaluating with an empty required slot is not an error. It only leaves the owner inactive
    // and disabled.
    EXPECT_EQ(takeLines(o->checkUIParamActivity()), Lines{});
    EXPECT_FALSE(o->isHandlerActive());
    EXPECT_TRUE(o->isDisabled());
}

TEST_F(UIParamUpdateHandlerTest, SlotsAreNumberedInDeclarationOrderAndOnlyObjectsMayHoldThem)
{
    // A handler that is not part of any object can still declare slots. The first declaration gets
    // 0, the second 1, and the first one also switches it to named mode.
    kep::CUIParamUpdateHandler loose;
    EXPECT_FALSE(loose.isNamedMode());
    EXPECT_EQ(loose.registerUIParam(kep::CString(".x"), true), 0);
    EXPECT_EQ(loose.registerUIParam(kep::CString(".y"), false), 1);
    EXPECT_TRUE(loose.isNamedMode());
    EXPECT_EQ(loose.getNextSlotIndex(), 2);
    EXPECT_FALSE(loose.findSlot(1)->required);
    // An index past the last slot gives null, so callers can probe without knowing the count.
    EXPECT_EQ(loose.findSlot(2), nullptr);
    kep::CUIParam param;
    // Filling slots needs an object behind the handler, and this bare one has none, so the call
    // comes back with an error.
    const Lines lines = takeLines(loose.performRegisterUIParam(&param));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Not an object.");
}

} // namespace
} // namespace glent::test
