// The product's main window in the editor in process, over its own data: the hint line shows the
// hint of the control under the pointer and gets out of the pointer's way; the host-state notes show
// while the host renders offline or has a latency change to take up; a knob's multi-group display
// lists only the groups that have channels; the output meter's lamps read dark while idle and lit
// while audio plays, at UI scale 1 and 2; neighbouring knobs' range labels keep apart; the program
// list of a bank is as wide as its longest program beside its scroll bar; and a button's label laid
// over the whole button keeps inside the button's inner border at every UI scale.

#include "Audio/VST/ProductEditorFixture.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/Controls/CLevelMeterSimple.h"
#include "support/StereoBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace glent::test {
namespace {

class ProductMainWindowTest : public ProductEditorFixture {
protected:
    static bool hidden(const kep::CView* view) { return !view->getArea()->isVisible(); }

    kep::CView* viewAt(const char* path) const
    {
        return dynamic_cast<kep::CView*>(mainWindow->findObject(kep::CString(path)));
    }

    // The largest difference of a colour channel between two pixels of the host's picture.
    int difference(int x0, int y0, int x1, int y1) const
    {
        int most = 0;
        for (int c = 0; c < 3; ++c) {
            const int a = parent.pixels[(static_cast<std::size_t>(y0) * parent.width + x0) * 4 + c];
            const int b = parent.pixels[(static_cast<std::size_t>(y1) * parent.width + x1) * 4 + c];
            most = std::max(most, std::abs(a - b));
        }
        return most;
    }

    // For each lamp of the meter, left column first: how far the middle of its shape stands out from
    // the panel at its corner (which no lamp image covers), in the host's last picture.
    std::vector<int> lampContrasts(kep::CLevelMeterSimple* meter) const
    {
        std::vector<int> out;
        const double s = meter->getWindowRenderer()->getWindowScale();
        for (const kep::CLevelMeterSimple::DrawItem& item : meter->getDrawItems()) {
            if (item.part == kep::CLevelMeterSimple::kPartBack) {
                const int cx = item.x + static_cast<int>(std::lround(6.0 * s));
                const int cy = item.y + static_cast<int>(std::lround(5.0 * s));
                out.push_back(difference(cx, cy, item.x, item.y));
            }
        }
        return out;
    }
};

TEST_F(ProductMainWindowTest, TheHintLineShowsTheHintUnderThePointerAndMovesOutOfItsWay)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    auto* hint = dynamic_cast<kep::CTextView*>(viewAt("ui.main-window.status-line.hint"));
    kep::CView* line = viewAt("ui.main-window.status-line");
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(line, nullptr);
    const struct {
        const char* control;
        const char* text;
    } cases[] = {
        {"knobs.row1.room-size.knob-base", "Room size"},
        {"title-bar.bypass", "Bypass the plug-in."},
        {"modes.switches.drymute", "Mute the dry signal."},
    };
    for (const auto& c : cases) {
        kep::CView* control = findViewEndingIn(mainWindow, c.control);
        ASSERT_NE(control, nullptr) << c.control;
        clicks().pointAt(control);
        editorLoop->runFor(60);
        EXPECT_EQ(std::string(hint->getAttrString("title").data8()), c.text);
        ASSERT_GE(hint->getWrapper()->paragraphCount(), 1);
        EXPECT_EQ(std::string(hint->getWrapper()->paragraph(0).text.data8()), c.text);
        EXPECT_TRUE(hint->getArea()->isVisible());
    }

    // The line sits at the bottom; the pointer reaching it sends it to the top, and back.
    const double bottom = line->getArea()->totalRect().y;
    EXPECT_GT(bottom, mainWindow->getArea()->totalRect().height / 2);
    clicks().pointAt(line);
    editorLoop->runFor(100);
    EXPECT_EQ(std::string(line->getAttrString("placement").data8()), "top");
    EXPECT_LT(line->getArea()->totalRect().y, bottom);
}

TEST_F(ProductMainWindowTest, TheHostStateNotesShowWhileTheHostRendersOfflineOrHasALatencyChangeToTakeUp)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* offline = viewAt("ui.main-window.modes.host-state.frame");
    kep::CView* latency = viewAt("ui.main-window.modes.host-state.frame-latency-view.frame-latency");
    ASSERT_NE(offline, nullptr);
    ASSERT_NE(latency, nullptr);
    EXPECT_TRUE(hidden(offline));
    EXPECT_TRUE(hidden(latency));

    instance->setOffline(true);
    EXPECT_TRUE(runUntil(2000, [&] { return !hidden(offline); })) << "offline rendering shows";
    EXPECT_TRUE(hidden(latency));
    instance->setOffline(false);
    EXPECT_TRUE(runUntil(2000, [&] { return hidden(offline); }));

    instance->onLatencyChanged();
    EXPECT_TRUE(runUntil(2000, [&] { return !hidden(latency); })) << "a latency change not yet taken up shows";
    instance->getLatencySamples();
    EXPECT_TRUE(runUntil(2000, [&] { return hidden(latency); })) << "the host took it up";
    EXPECT_TRUE(hidden(offline));
}

TEST_F(ProductMainWindowTest, AKnobsMultiGroupDisplayListsOnlyTheGroupsThatHaveChannels)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    // The default routing sends both inputs to group 1; groups 2 to 8 have no channels.
    for (const char* knob : {"room-size", "dryknob"}) {
        SCOPED_TRACE(knob);
        kep::CView* base = findViewEndingIn(mainWindow, std::string(knob) + ".knob-base");
        ASSERT_NE(base, nullptr);
        auto* groups = kep::CObject::castObject<kep::CValueList>(
            base->findObject(kep::CString(".multichange-display.active-audio-groups")));
        ASSERT_NE(groups, nullptr);
        ASSERT_TRUE(runUntil(2000, [&] { return groups->getValues().count() > 0; }));
        ASSERT_EQ(groups->getValues().count(), 1);
        const std::string item = groups->getValues()[0]->data8();
        EXPECT_EQ(item.substr(item.find(';')), ";1") << item;
        // The knob's controller edits the groups of that list.
        kep::CObject* controller = base->findObject(kep::CString(".ui-param-controller"));
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->findObject(controller->getAttrString("active-audio-groups")), groups);
    }
}

// The lamps of an idle meter hardly stand out from the panel, lit ones clearly do; at UI scale 1
// and 2 (the host's picture is large enough for the doubled window).
TEST_F(ProductMainWindowTest, TheMetersLampsReadDarkWhileIdleAndLitWhileAudioPlays)
{
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(scale);
        pixels.assign(static_cast<std::size_t>(1600) * 900 * 4, 0);
        parent.width = 1600;
        parent.height = 900;
        parent.pixels = pixels.data();
        parent.frames = 0;
        make();
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 512, 48000.0};
        ASSERT_EQ(instance->setupProcessing(setup), Steinberg::kResultOk);
        ASSERT_EQ(instance->setActive(true), Steinberg::kResultOk);
        ASSERT_EQ(instance->setProcessing(true), Steinberg::kResultOk);
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(scale), nullptr);
        view = Steinberg::IPtr<Steinberg::IPlugView>::adopt(instance->createView("editor"));
        ASSERT_NE(view.get(), nullptr);
        ASSERT_EQ(view->setFrame(frame.get()), Steinberg::kResultTrue);
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 2; }));
        mainWindow = editor()->getRenderer()->getRootView();
        auto* meter = dynamic_cast<kep::CLevelMeterSimple*>(viewAt("ui.main-window.output.meter"));
        ASSERT_NE(meter, nullptr);
        editorLoop->runFor(200);

        const std::vector<int> idle = lampContrasts(meter);
        ASSERT_EQ(idle.size(), 12u);
        for (std::size_t i = 0; i < idle.size(); ++i) {
            EXPECT_LT(idle[i], 40) << "idle lamp " << i;
        }

        // A loud signal (about -3 dB) lights every lamp from the 0 to -6 dB one down.
        StereoBlock<float> block(512);
        for (auto& channel : block.in) {
            for (std::size_t i = 0; i < channel.size(); ++i) {
                channel[i] = 0.7f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
            }
        }
        kep::CLevelMeterListener* listener = !meter->getListeners().empty() ? meter->getListeners()[0] : nullptr;
        ASSERT_NE(listener, nullptr);
        double level = -300.0;
        ASSERT_TRUE(runUntil(10000, [&] {
            instance->process(block.data);
            editorLoop->runFor(5);
            return listener->isChannelFresh(0) && listener->getChannelLevel(0, false, level) && level > -9.0;
        })) << "the meter takes the signal up";
        for (int i = 0; i < 10; ++i) {
            instance->process(block.data);
            editorLoop->runFor(10);
        }
        const std::vector<int> lit = lampContrasts(meter);
        ASSERT_EQ(lit.size(), 12u);
        for (std::size_t lamp = 2; lamp < 6; ++lamp) {
            EXPECT_GT(lit[lamp], 80) << "lit lamp " << lamp << " at " << level << " dB";
        }

        instance->setProcessing(false);
        instance->setActive(false);
        view->removed();
        view.reset();
        instance->terminate();
        instance.reset();
    }
}

// Neighbouring knobs' range labels ("100" of one and "0" of the next) read as two: each label keeps
// inside its knob's width, away from the column's edges.
TEST_F(ProductMainWindowTest, EveryKnobsRangeLabelsKeepInsideItsColumn)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<kep::CView*> columns;
    for (kep::CObject* row : {mainWindow->findObject(kep::CString(".knobs.row1")), mainWindow->findObject(kep::CString(".knobs.row2"))}) {
        ASSERT_NE(row, nullptr);
        for (kep::CObject* child : row->getChildren()) {
            auto* column = dynamic_cast<kep::CView*>(child);
            if (column != nullptr && column->findObject(kep::CString(".labels.label-min")) != nullptr) {
                columns.push_back(column);
            }
        }
    }
    ASSERT_GE(columns.size(), 9u);
    const double gap = 6.0 * mainWindow->getWindowRenderer()->getWindowScale();
    for (kep::CView* column : columns) {
        const std::string name = column->getName().data8();
        const kep::CRectD& box = column->getArea()->totalRect();
        for (const char* label : {".labels.label-min", ".labels.label-max"}) {
            auto* caption = dynamic_cast<kep::CView*>(column->findObject(kep::CString(label)));
            ASSERT_NE(caption, nullptr);
            const kep::CRectD& r = caption->getArea()->totalRect();
            EXPECT_GE(r.x, box.x + gap) << name << label;
            EXPECT_LE(r.x + r.width, box.x + box.width - gap) << name << label;
        }
    }
}

TEST_F(ProductMainWindowTest, ABanksProgramListIsAsWideAsItsLongestProgramBesideItsScrollBar)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* banksWindow = openBy(mainWindow, "title-bar.presets", "ui:window-app-popup-list");
    ASSERT_NE(banksWindow, nullptr);
    auto* banks = dynamic_cast<kep::CTextView*>(banksWindow->findObject(kep::CString(".list")));
    ASSERT_NE(banks, nullptr);
    ASSERT_TRUE(runUntil(3000, [&] { return banks->getWrapper()->paragraphCount() >= 2; }));
    // The factory bank's row opens its programs beside it.
    const kep::CTextParagraph& factory = banks->getWrapper()->paragraph(1);
    const kep::CRectD& box = banks->getClipRect();
    pointAtPixel(banks, box.x + box.width / 2, box.y + factory.y + factory.height / 2);
    pressAndRelease(banks);
    kep::CTextView* programs = nullptr;
    ASSERT_TRUE(runUntil(3000, [&] {
        for (const kep::CString* path : mainWindow->getWindowSharedData()->getWindowList()) {
            auto* renderer = dynamic_cast<kep::CWindowRenderer*>(mainWindow->findObject(*path));
            auto* list = renderer != nullptr && renderer->getRootView() != banksWindow
                             ? dynamic_cast<kep::CTextView*>(renderer->getRootView()->findObject(kep::CString(".list")))
                             : nullptr;
            if (list != nullptr && list != banks && list->getWrapper()->paragraphCount() == 20) {
                programs = list;
            }
        }
        return programs != nullptr;
    })) << "the factory programs open";
    editorLoop->runFor(200);
    auto* bar = dynamic_cast<kep::CView*>(programs->findObject(kep::CString(".scroller-v")));
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->getArea()->totalRect().width, 0.0) << "twenty programs scroll";
    kep::CTextWrapper* w = programs->getWrapper();
    const double inner = programs->getArea()->cellValue(kep::CViewArea::innerBorderLeft) +
                         programs->getArea()->cellValue(kep::CViewArea::innerBorderRight);
    EXPECT_LE(w->textWidth + inner, programs->getClipRect().width + 0.5)
        << "the longest program clears the scroll bar";
}

// The "Presets" button's label is aligned left in a caption laid over the whole button: its first
// lit column lies at least the button's inner border (8 points) right of the button's edge.
class ProductButtonLabelTest : public ProductEditorFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProductButtonLabelTest, ALeftAlignedLabelStartsAfterTheButtonsInnerBorder)
{
    openEditor(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    kep::CView* button = findViewEndingIn(mainWindow, "title-bar.presets");
    ASSERT_NE(button, nullptr);
    const kep::CRectD& box = button->getArea()->totalRect();
    const double border = button->getArea()->cellValue(kep::CViewArea::innerBorderLeft);
    ASSERT_GE(border, 8.0) << "the data gives the button an inner border";
    // The host's picture holds the main window at its top left corner.
    ASSERT_GE(parent.width, static_cast<int>(box.x + box.width));
    const auto channel = [&](int x, int y, int c) {
        return static_cast<int>(parent.pixels[(static_cast<std::size_t>(y) * parent.width + x) * 4 + c]);
    };
    // The button's own colour, in the gap between the label and the arrow; the label is brighter.
    const int plainX = static_cast<int>(box.x + box.width * 0.7);
    const int middleY = static_cast<int>(box.y + box.height / 2);
    int firstLit = -1;
    for (int x = static_cast<int>(box.x); x < plainX && firstLit < 0; ++x) {
        for (int y = static_cast<int>(box.y + box.height / 4); y < static_cast<int>(box.y + box.height * 3 / 4); ++y) {
            if (channel(x, y, 1) > channel(plainX, middleY, 1) + 64) {
                firstLit = x;
                break;
            }
        }
    }
    ASSERT_GE(firstLit, 0) << "the label shows";
    EXPECT_GE(firstLit - box.x, border) << "the label's first lit column, from the button's left edge";
}

INSTANTIATE_TEST_SUITE_P(, ProductButtonLabelTest, ::testing::Values("1.0", "1.5", "1.75"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = std::string("Scale") + info.param;
                             name.erase(name.find('.'), 1);
                             return name;
                         });

} // namespace
} // namespace glent::test
