// The controller helper: its parameter container and the edits it forwards to the host.

#include "Vst3/EditController.h"
#include "Vst3/SingleComponentEffect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Stands in for the host and turns each edit call into a line of text, so that one comparison
// checks the calls, their arguments and their order.
class RecordingHandler : public FObject, public IComponentHandler {
public:
    std::vector<std::string> calls;
    tresult beginEdit(ParamID id) override { return record("begin " + std::to_string(id)); }
    tresult performEdit(ParamID id, ParamValue v) override
    {
        return record("perform " + std::to_string(id) + " " + std::to_string(v));
    }
    tresult endEdit(ParamID id) override { return record("end " + std::to_string(id)); }
    tresult restartComponent(int32 flags) override { return record("restart " + std::to_string(flags)); }
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // The interface this class adds is answered here, with the pointer converted to that base.
        // The reference is taken before the pointer is handed out; other ids, or a null obj, go on
        // to FObject.
        if (obj && iidEqual(iid, IComponentHandler::iid)) {
            addRef();
            *obj = static_cast<IComponentHandler*>(this);
            return kResultOk;
        }
        return FObject::queryInterface(iid, obj);
    }
    // Both bases bring the reference methods; forwarding to FObject keeps one count whichever
    // pointer is used.
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    tresult record(std::string call)
    {
        calls.push_back(std::move(call));
        return kResultOk;
    }
};

class Controller : public EditController {
public:
    ParameterContainer& params() { return parameters; }
};

TEST(EditController, EditsGoToTheHandlerAndFailSoftlyWithoutOne)
{
    auto controller = IPtr<Controller>::adopt(new Controller);
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(controller->beginEdit(3), kResultFalse);
    EXPECT_EQ(controller->performEdit(3, 0.5), kResultFalse);

    auto handler = IPtr<RecordingHandler>::adopt(new RecordingHandler);
    controller->setComponentHandler(handler.get());
    // One reference is the test's and one the controller's, so the handler stays alive even if its
    // creator lets go of it first.
    EXPECT_EQ(handler->getRefCount(), 2u);
    controller->beginEdit(3);
    controller->performEdit(3, 0.25);
    controller->endEdit(3);
    controller->restartComponent(kLatencyChanged);
    EXPECT_THAT(handler->calls, testing::ElementsAre("begin 3", "perform 3 0.250000", "end 3", "restart 8"));

    // terminate lets go of the handler and the parameters.
    controller->params().addParameter(u"P", nullptr, 0, 0.5, ParameterInfo::kCanAutomate, 3);
    controller->terminate();
    EXPECT_EQ(handler->getRefCount(), 1u);
    EXPECT_EQ(controller->getParameterCount(), 0);
}

TEST(EditController, ParameterQueriesAnswerByIndexAndIdAndRefuseUnknownOnes)
{
    auto controller = IPtr<Controller>::adopt(new Controller);
    controller->initialize(nullptr);
    // The index follows the order of adding and is separate from the id: Mix is index 0 with id 7,
    // Mode is index 1 with id 2.
    ASSERT_NE(controller->params().addParameter(u"Mix", u"%", 0, 0.25, ParameterInfo::kCanAutomate, 7), nullptr);
    ASSERT_NE(controller->params().addParameter(u"Mode", nullptr, 2, 0.0, ParameterInfo::kIsList, 2), nullptr);
    // A second parameter with a taken id is refused.
    EXPECT_EQ(controller->params().addParameter(u"Dup", nullptr, 0, 0.0, 0, 7), nullptr);

    ASSERT_EQ(controller->getParameterCount(), 2);
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(1, info), kResultTrue);
    EXPECT_EQ(info.id, 2u);
    EXPECT_EQ(std::u16string(info.title), u"Mode");
    EXPECT_EQ(controller->getParameterInfo(2, info), kResultFalse);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kResultFalse);

    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 0.25);
    // 1.5 is accepted but clamped to 1.0, whereas the unknown id 99 below makes the call fail.
    EXPECT_EQ(controller->setParamNormalized(7, 1.5), kResultTrue);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 1.0);
    EXPECT_EQ(controller->setParamNormalized(99, 0.5), kResultFalse);

    String128 text;
    ASSERT_EQ(controller->getParamStringByValue(7, 0.5, text), kResultTrue);
    // The text comes from the 0.5 passed in, not from the stored value, which is 1.0 by now.
    EXPECT_EQ(std::u16string(text), u"0.5000");
    ParamValue value = -1;
    char16_t input[] = u"0.75";
    ASSERT_EQ(controller->getParamValueByString(7, input, value), kResultTrue);
    EXPECT_DOUBLE_EQ(value, 0.75);
    char16_t garbage[] = u"loud";
    EXPECT_EQ(controller->getParamValueByString(7, garbage, value), kResultFalse);
    EXPECT_EQ(controller->getParamStringByValue(99, 0.5, text), kResultFalse);
    controller->terminate();
}

class CountingParameter : public Parameter {
public:
    CountingParameter() : Parameter(u"C", 1, nullptr, 0.5) {}
    int changes = 0;
    void changed() override { ++changes; }
};

TEST(Parameter, OnlyADifferentClampedValueIsStoredAndAnnounced)
{
    auto p = IPtr<CountingParameter>::adopt(new CountingParameter);
    // 0.5 equals the start value, so nothing is stored. -3.0 clamps to 0.0 and is a change; -1.0
    // clamps to the same 0.0 and is not. NaN is refused, and 1.0 is the second change, which gives
    // the final count of 2.
    EXPECT_FALSE(p->setNormalized(0.5));
    EXPECT_TRUE(p->setNormalized(-3.0));
    EXPECT_DOUBLE_EQ(p->getNormalized(), 0.0);
    EXPECT_FALSE(p->setNormalized(-1.0));
    EXPECT_FALSE(p->setNormalized(std::nan("")));
    EXPECT_TRUE(p->setNormalized(1.0));
    EXPECT_EQ(p->changes, 2);

    String128 text;
    // A step count of 1 makes this a two-state parameter, whose values print as On and Off instead
    // of as a number.
    Parameter toggle(u"Bypass", 2, nullptr, 0.0, 1);
    toggle.toString(1.0, text);
    EXPECT_EQ(std::u16string(text), u"On");
    toggle.toString(0.0, text);
    EXPECT_EQ(std::u16string(text), u"Off");
}

TEST(FObject, TypeQueriesFollowTheClassChain)
{
    class Effect : public SingleComponentEffect {
    public:
        OBJ_METHODS(Effect, SingleComponentEffect)
    };
    auto effect = IPtr<Effect>::adopt(new Effect);
    // The object is looked at through its FObject base, so the answers come from virtual calls and
    // name the real class, not the pointer's type.
    const FObject* object = static_cast<EditController*>(effect.get());
    EXPECT_STREQ(object->isA(), "Effect");
    for (const char* name : {"Effect", "SingleComponentEffect", "EditController", "ComponentBase", "FObject"}) {
        EXPECT_TRUE(object->isTypeOf(name)) << name;
    }
    EXPECT_FALSE(object->isTypeOf("Parameter"));
    // isA compares with the object's own class alone, while isTypeOf also climbs to the bases, so
    // FObject passes one and fails the other.
    EXPECT_FALSE(object->isA("FObject"));
    EXPECT_EQ(FCast<SingleComponentEffect>(object), effect.get());
    EXPECT_EQ(FCast<Parameter>(object), nullptr);
}

} // namespace
