// The host's writes after edits the plug-in sent it, with the product's editor open in process: the
// editor's next-program arrow clicked, the notices delivered to the host's component handler as the
// host's loops turn, then the host's own choice of a program (setParamNormalized of the program
// parameter, as a host's program list writes it) or of a value. A write that differs from what the
// plug-in shows now is the host's and is applied, even when it equals a value the plug-in sent
// earlier; the host does not process meanwhile.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/ProductEditorFixture.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Kind = HostComponentHandler::Kind;

constexpr ParamID kProgram = 999;
constexpr double kProgramSteps = 19.0;
constexpr int kHostParams = 16;

class VST3HostEcho : public ProductEditorFixture {
protected:
    void TearDown() override
    {
        if (instance) {
            instance->setComponentHandler(nullptr);
        }
        ProductEditorFixture::TearDown();
    }

    // The editor open on a new instance, whose notices go to handler.
    void openWithHandler()
    {
        ASSERT_NO_FATAL_FAILURE(openEditor());
        ASSERT_EQ(instance->setComponentHandler(handler.get()), kResultTrue);
        deliver();
        handler->clear();
    }

    // The host parameters' values as the controller shows them, then the program parameter's.
    std::vector<double> hostValues() const
    {
        std::vector<double> values;
        for (ParamID id = 0; id < kHostParams; ++id) {
            values.push_back(instance->getParamNormalized(id));
        }
        values.push_back(instance->getParamNormalized(kProgram));
        return values;
    }

    // The values of the programs, as an instance made for them shows each once the host chose it.
    std::map<int, std::vector<double>> valuesOfPrograms(const std::vector<int>& programs)
    {
        std::map<int, std::vector<double>> values;
        make();
        for (int program : programs) {
            EXPECT_EQ(instance->setParamNormalized(kProgram, program / kProgramSteps), kResultTrue);
            values[program] = hostValues();
        }
        instance->terminate();
        instance.reset();
        return values;
    }

    // Turns the host's loops (the context's and the editor frame's) a little, or until done holds.
    template <typename Done> bool deliverUntil(Done done, int ms = 5000)
    {
        return runUntil(ms, [&] {
            host->runLoop().runOnce();
            return done();
        });
    }
    void deliver()
    {
        deliverUntil([] { return false; }, 60);
    }

    // The values of performEdit calls of id the host heard, in order.
    std::vector<double> editsOf(ParamID id) const
    {
        std::vector<double> values;
        for (const auto& call : handler->calls()) {
            if (call.kind == Kind::PerformEdit && call.id == id) {
                values.push_back(call.value);
            }
        }
        return values;
    }

    // A click of the editor's next-program arrow, and the edit of the program it chose told to the
    // host.
    void clickNextProgram(int expected)
    {
        kep::CView* next = findViewEndingIn(mainWindow, "instance-preset.next");
        ASSERT_NE(next, nullptr);
        const std::size_t before = editsOf(kProgram).size();
        clicks().click(next);
        ASSERT_TRUE(deliverUntil([&] { return editsOf(kProgram).size() > before; }))
            << "the host hears the program the arrow chose";
        EXPECT_DOUBLE_EQ(editsOf(kProgram).back(), expected / kProgramSteps);
        EXPECT_EQ(instance->getRegistry()->getCurrentProgram(), expected);
    }

    IPtr<HostComponentHandler> handler = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
};

TEST_F(VST3HostEcho, AProgramTheHostChoosesIsChosenThoughTheEditorSentItBefore)
{
    const std::map<int, std::vector<double>> programs = valuesOfPrograms({1, 2, 3, 10});
    ASSERT_NE(programs.at(1), programs.at(2));
    ASSERT_NE(programs.at(2), programs.at(3));

    struct Step {
        bool host; // else a click of the editor's next-program arrow
        int program;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
        // The edits of the program parameter the host hears.
        std::vector<int> told;
    } cases[] = {
        {"the editor goes to 1 and 2, then the host chooses 1", {{false, 1}, {false, 2}, {true, 1}}, {1, 2}},
        {"the host chooses 1, the editor goes to 2 and 3, then the host chooses 2",
         {{true, 1}, {false, 2}, {false, 3}, {true, 2}},
         {2, 3}},
        {"the editor goes to 1 and 2, then the host chooses one it never heard",
         {{false, 1}, {false, 2}, {true, 10}},
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(openWithHandler());
        ASSERT_EQ(instance->getRegistry()->getCurrentProgram(), 0);
        for (const Step& step : c.steps) {
            if (step.host) {
                EXPECT_EQ(instance->setParamNormalized(kProgram, step.program / kProgramSteps), kResultTrue);
                deliver();
            } else {
                ASSERT_NO_FATAL_FAILURE(clickNextProgram(step.program));
            }
        }
        std::vector<double> told;
        for (int program : c.told) {
            told.push_back(program / kProgramSteps);
        }
        EXPECT_EQ(editsOf(kProgram), told);

        // The host's last choice is the program, at once and after the loops turned.
        const int chosen = c.steps.back().program;
        EXPECT_EQ(instance->getRegistry()->getCurrentProgram(), chosen);
        EXPECT_EQ(hostValues(), programs.at(chosen));
        deliver();
        EXPECT_EQ(instance->getRegistry()->getCurrentProgram(), chosen);
        EXPECT_EQ(hostValues(), programs.at(chosen));
        closeEditor();
    }
}

TEST_F(VST3HostEcho, AValueTheHostWritesIsTakenThoughThePluginSentItBeforeAnother)
{
    ASSERT_NO_FATAL_FAILURE(openWithHandler());
    // Two edits of the room size made inside the plug-in, each told to the host.
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    const int editor = 0;
    std::vector<double> sent;
    for (const double plain : {0.2, 0.7}) {
        room->getEntry()->setValue(room->getGroup(), const_cast<int*>(&editor), nullptr, plain);
        sent.push_back(room->getCachedNormalized());
        ASSERT_TRUE(deliverUntil([&] { return editsOf(1).size() == sent.size(); })) << "the host hears " << plain;
    }
    ASSERT_EQ(editsOf(1), sent);
    ASSERT_NE(sent[0], sent[1]);

    // The host, not processing, writes the first value.
    EXPECT_EQ(instance->setParamNormalized(1, sent[0]), kResultTrue);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), sent[0]);
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), sent[0]);
    deliver();
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), sent[0]);
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), sent[0]);
}

} // namespace
} // namespace glent::test
