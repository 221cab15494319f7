// The quick preset selector over the registry test instance: its rows from two stored bank lists,
// a popup's choice and stepping applied through the registry, the title with its forced text, and
// preset files loaded into and saved from the registry.

#include "UI/Controls/CQuickPresetSelector.h"

#include "Audio/VST/ModuleDescription.h"
#include "Core/CFileWriter.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/FileTestSupport.h"
#include "Core/LogCapture.h"
#include "UI/PresetManagerTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// The selector's attributes and storeLists() share these two keys; if they differed, the selector
// would not see the lists a test stores.
constexpr const char* kQuickSelectorStore = "quick-presets";
constexpr const char* kQuickSelectorUserStore = "quick-presets-user";

// The preset's saved bytes as a string, so that two presets can be compared with ==. The length is
// passed along because the bytes may contain zeros. The name is part of the preset, so callers
// make the names equal before they compare.
std::string quickSelectorRecord(const kep::CAudioPreset& preset)
{
    kep::CWriteSeqBuffer out;
    EXPECT_EQ(preset.save(out), nullptr);
    kep::CBuffer<std::uint8_t> bytes;
    out.moveTo(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

// A selector "ui.main.qps" whose title is the text parameter "Label" (single group), listening to
// the master registry, with its lists in the global store.
class QuickPresetSelectorTest : public PresetManagerFixture {
protected:
    void SetUp() override
    {
        // The file panels deliver their results through the owners' registered bridges.
        kep::CObjectEventRegistry::initRegistryMap();
        PresetManagerFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be checked here before its objects are used.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        // openSelector() refers to this bridge as "ui.label", and showTitle() sets the text behind
        // it.
        ASSERT_NE(bridge("label", kBindLabel), nullptr);
    }
    void TearDown() override
    {
        // Work still queued runs while the fixture's objects exist. The registry map goes last,
        // the reverse of SetUp, so it outlives the objects that the base class tears down.
        pumpAll();
        PresetManagerFixture::TearDown();
        kep::CObjectEventRegistry::finalizeRegistryMap();
    }

    // Builds the selector with the default attributes followed by those in "more", which lets a
    // test replace a default such as "store-name". Without withTitle the selector gets no title
    // parameter child, the case in which choices and steps fail.
    kep::CQuickPresetSelector* openSelector(Attrs more = {}, bool withTitle = true)
    {
        Attrs attrs{{"interface-client", "ui.interface-client"},
                    {"param-registry", "plugin.param-registry"},
                    {"store-name", kQuickSelectorStore},
                    {"store-name-user", kQuickSelectorUserStore},
                    {"is-global-data", "true"},
                    {"forced-title-filter", "Off*"},
                    {"preset-file-ext", "ccf"},
                    {"preset-file-descr", "Drovask compressed color file"},
                    {"preset-file-defpath", "/defpath-colors"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        NodeSpec spec{"ui:quick-preset-selector", "qps", attrs, {}};
        if (withTitle) {
            spec.children.push_back({"ui:ui-param", "ui-param-title", {{"bridge", "ui.label"}}, {}});
        }
        auto* selector = dynamic_cast<kep::CQuickPresetSelector*>(build(window, spec));
        EXPECT_NE(selector, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        // Lets the registry deliver what building the selector caused, then drops those messages,
        // so that a test's next messages() holds just what the test itself set off.
        tick();
        messages();
        return selector;
    }

    static void storeLists(const std::vector<PresetManagerBankSpec>& presets,
                           const std::vector<PresetManagerBankSpec>& user)
    {
        // Both lists are written at each call, an empty one too, so a call with {} stores a list
        // without banks, which is not the same as storing nothing.
        for (const auto& [key, specs] : {std::pair{kQuickSelectorStore, &presets}, {kQuickSelectorUserStore, &user}}) {
            kep::CAppData::globalStore()->save(kep::CString(key), presetManagerListBytes(*specs), nullptr,
                                               kep::kBlockIdPresetList);
        }
    }

    // The title parameter's text, as the registry's preset name would change it.
    void showTitle(const char* text)
    {
        ParamRegistryFixture::setText("bind.label", text);
        tick();
    }

    static std::vector<std::string> rows(kep::CQuickPresetSelector* selector)
    {
        kep::CStringList out;
        selector->getItems(0, out);
        std::vector<std::string> texts;
        for (const kep::CString* text : out) {
            texts.emplace_back(text->data8());
        }
        return texts;
    }

    // Steps by the given count and returns the messages this caused. Messages left from earlier
    // calls would show up here as well, so tests fetch those first.
    std::vector<std::string> step(kep::CQuickPresetSelector* selector, std::int32_t by)
    {
        EXPECT_EQ(selector->selectNextItem(by, true), nullptr);
        return messages();
    }

    // The full name under which the registry knows a preset, with the registry's id in front of
    // the colon. The rows show just the part behind it.
    std::string id(const char* display) const { return kMasterId + ":" + display; }

    TempDir files;
};

TEST_F(QuickPresetSelectorTest, RowsAreTheStoredPresetsAroundASeparatorAndAChoiceAppliesOne)
{
    // Only a list's first bank gives rows: "X" in the second bank must not appear. "[B]" is shown
    // with round brackets but keeps its square ones in the stored name.
    storeLists({{"", {id("A"), id("[B]")}}, {"ignored", {id("X")}}}, {{"", {id("U1")}}});
    kep::CQuickPresetSelector* selector = openSelector();
    ASSERT_NE(selector, nullptr);
    const std::string separator = kep::CTextWrapper::kSeparatorText;
    EXPECT_EQ(rows(selector), (std::vector<std::string>{"A", "(B)", separator, "U1"}));

    struct Case {
        std::int32_t row;
        const char* list;
        std::int32_t index;
        std::string activated;
    };
    // Rows 0 and 1 come from the first list and row 2 is the separator, so row 3 is index 0 of the
    // user list. Row 2 is no choice and has no case here.
    const Case cases[] = {{0, "preset-list", 0, id("A")}, {1, "preset-list", 1, id("[B]")},
                          {3, "preset-list-user", 0, id("U1")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        kep::CAttrMap params;
        // An entry left over from an earlier use of the map: getItemParams() has to clear it, not
        // just add its own two.
        params.setInt("stale", 1);
        ASSERT_EQ(selector->getItemParams(0, c.row, params), nullptr);
        EXPECT_EQ(std::string(params.getString("selected-list").data8()), c.list);
        EXPECT_EQ(params.getInt("selected-index", -9), c.index);
        EXPECT_EQ(params.get("stale"), nullptr);
        // The same map goes back in as the popup's result, so this also proves that the two
        // methods agree on the names and the meaning of the parameters.
        ASSERT_EQ(selector->runEvent(kep::CString("popup-result"), params), nullptr);
        EXPECT_EQ(messages(), std::vector<std::string>{"activate-preset -1 " + c.activated});
    }
    // Rows past a bank activate nothing.
    kep::CAttrMap past;
    past.setFromString("selected-list", kep::CString("preset-list-user"));
    // The user bank holds one preset, so index 1 is the first one past its end. The event still
    // succeeds and just sends no message.
    past.setInt("selected-index", 1);
    ASSERT_EQ(selector->runEvent(kep::CString("popup-result"), past), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{});

    // A view that shows the selector as its text source shows the same rows.
    kep::CTextView* view = textView({{"text-source", "ui.main.qps"}, {"dynamic-list-parent-id", "-1"}});
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> shown = texts(view);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "A");
    EXPECT_EQ(shown[1], "(B)");
    EXPECT_EQ(shown[3], "U1");

    // A stored user list with no bank leaves the names; an empty first user bank drops the rows.
    storeLists({{"", {id("A"), id("[B]")}}}, {});
    pumpAll();
    EXPECT_EQ(rows(selector), (std::vector<std::string>{"A", "(B)", separator, "U1"}));
    storeLists({{"", {id("A")}}}, {{"", {}}});
    pumpAll();
    // The separator goes together with the user rows, in the selector and in the view that takes
    // its rows from it.
    EXPECT_EQ(rows(selector), std::vector<std::string>{"A"});
    EXPECT_EQ(texts(view), std::vector<std::string>{"A"});
}

TEST_F(QuickPresetSelectorTest, StepsGoThroughBothListsFromTheShownTitleAndWrap)
{
    storeLists({{"", {id("A"), id("B")}}}, {{"", {id("U1")}}});
    kep::CQuickPresetSelector* selector = openSelector();
    ASSERT_NE(selector, nullptr);
    struct Case {
        const char* title;
        std::int32_t step;
        std::string activated;
    };
    // Both lists form one ring, A, B, U1. From U1 a step forward wraps to A, and from A a step
    // back wraps to U1. An unknown title counts as position 0: forward gives B and back gives U1,
    // the same as from A.
    const Case cases[] = {
        {"U1", 1, id("A")},      {"A", -1, id("U1")},      {"A", 1, id("B")},
        {"B", 1, id("U1")},      {"Unknown", 1, id("B")},  {"Unknown", -1, id("U1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.step));
        showTitle(c.title);
        EXPECT_EQ(step(selector, c.step), std::vector<std::string>{"activate-preset -1 " + c.activated});
    }
    // Steps follow the title as the registry shows each preset reached.
    showTitle("A");
    EXPECT_EQ(step(selector, 1), std::vector<std::string>{"activate-preset -1 " + id("B")});
    showTitle("B");
    EXPECT_EQ(step(selector, 1), std::vector<std::string>{"activate-preset -1 " + id("U1")});

    // Nothing stored: a step activates nothing.
    kep::CAppData::globalStore()->save(kep::CString(kQuickSelectorStore), kep::CBuffer<std::uint8_t>(), nullptr,
                                       kep::kBlockIdPresetList);
    // The second selector gets the same name "qps", so the first has to be gone before it is
    // built.
    selector->destroy();
    pumpAll();
    kep::CQuickPresetSelector* empty = openSelector({{"store-name", "nothing"}, {"store-name-user", "nothing-user"}});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(step(empty, 1), std::vector<std::string>{});
}

TEST_F(QuickPresetSelectorTest, WithoutATitleParameterChoicesAndStepsFail)
{
    storeLists({{"", {id("A")}}}, {});
    kep::CQuickPresetSelector* selector = openSelector({{"forced-title", "Custom"}}, false);
    ASSERT_NE(selector, nullptr);
    // With no title parameter there is no text to hold against the filter, and the forced title
    // shows at once.
    EXPECT_EQ(std::string(selector->getAttrString("title").data8()), "Custom");
    kep::CAttrMap args;
    args.setFromString("selected-list", kep::CString("preset-list"));
    args.setInt("selected-index", 0);
    std::vector<std::string> lines = takeLines(selector->runEvent(kep::CString("popup-result"), args));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "No 'title' parameter.");
    lines = takeLines(selector->selectNextItem(1, true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "No 'title' parameter.");
    // Both calls fail before they reach the registry, so it gets no message.
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(QuickPresetSelectorTest, AForcedTitleShowsWhileTheTextMatchesItsFilter)
{
    struct Case {
        const char* forced;
        const char* text;
        const char* title;
    };
    // The filter is "Off*": "Off 1" matches and gives way to the forced title, "Dark" does not and
    // shows itself. An empty forced title replaces nothing, even when the text matches.
    const Case cases[] = {
        {"Custom", "Off 1", "Custom"}, {"Custom", "Dark", "Dark"}, {"", "Off 1", "Off 1"},
        {"Custom", "{x}", "{x}"}, // shown as it is, never read as a reference
    };
    kep::CQuickPresetSelector* selector = openSelector();
    ASSERT_NE(selector, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.forced) + " / " + c.text);
        // Set before the text changes, so that the title is worked out with the new forced title.
        // Neighbouring cases use different texts, so showTitle() brings a real change each time.
        ASSERT_EQ(selector->setAttribute(kep::CString("forced-title"), kep::CString(c.forced), true), nullptr);
        showTitle(c.text);
        EXPECT_EQ(std::string(selector->getAttrString("title").data8()), c.title);
    }
}

TEST_F(QuickPresetSelectorTest, PresetFilesAreSavedOnTheRegistrysAnswerAndLoadedIntoIt)
{
    kep::CQuickPresetSelector* selector = openSelector();
    ASSERT_NE(selector, nullptr);
    showTitle("Dusk");
    const std::string path = files.file("dusk.ccf");
    // The answer has to be queued before the event, since the panel request made by the event
    // takes it.
    backend.queueFilePanelAnswer(std::vector<std::string>{path});
    ASSERT_EQ(selector->runEvent(kep::CString("save-preset")), nullptr);
    // Pumps just the main loop, which brings the panel's answer to the selector. The registry's
    // answer waits for the tick() further down, so the state between the request and its answer
    // can be checked.
    for (int i = 0; i < 4; ++i) {
        kep::platform::MainLoop::instance().pump();
    }
    ASSERT_EQ(backend.filePanelRequests().size(), 1u);
    const kep::platform::FilePanelRequest& panel = backend.filePanelRequests()[0];
    EXPECT_EQ(panel.mode, kep::platform::FilePanelRequest::Mode::Save);
    EXPECT_EQ(panel.proposedName, "Dusk");
    EXPECT_EQ(panel.filters,
              (std::vector<std::pair<std::string, std::string>>{{"ccf", "Drovask compressed color file"}}));
    EXPECT_EQ(messages(), std::vector<std::string>{"request-preset 1 0 -1 -1"});
    EXPECT_FALSE(std::filesystem::exists(path)) << "written when the registry answers";
    // Captured before the tick, as the state the registry is about to answer with; the file is
    // compared with it below.
    kep::CAudioPreset state;
    master->capturePreset(state, -1);
    tick();
    EXPECT_TRUE(selector->pendingRequests().isEmpty());
    kep::CAudioPreset saved;
    ASSERT_EQ(saved.loadFile(kep::CString(path.c_str())), nullptr);
    // The names may differ, as the file has its own, so the name is made equal and the comparison
    // covers the rest of the preset.
    state.name = saved.name;
    EXPECT_TRUE(quickSelectorRecord(saved) == quickSelectorRecord(state));
    // The folder is remembered in the global store.
    kep::CBuffer<std::uint8_t> remembered;
    // The key is the "preset-file-defpath" attribute without its leading slash.
    kep::CAppData::globalStore()->load(kep::CString("defpath-colors"), remembered, kep::kBlockIdData, true);
    EXPECT_GT(remembered.size(), 0);

    // An answer to no pending request writes nothing.
    EXPECT_EQ(selector->onRegistryPreset(99, saved), nullptr);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);

    // Loaded back through the panel: the registry applies it.
    backend.queueFilePanelAnswer(std::vector<std::string>{path});
    ASSERT_EQ(selector->runEvent(kep::CString("load-preset")), nullptr);
    pumpAll();
    EXPECT_EQ(messages(), std::vector<std::string>{"activate-preset -1 " + std::string(saved.name.data8())});

    // A preset of another registry is refused: logged, nothing changes.
    kep::CAudioPreset foreign = saved;
    foreign.name = kep::CString("DKUS:Gray");
    kep::CWriteSeqBuffer out;
    ASSERT_EQ(foreign.save(out), nullptr);
    kep::CBuffer<std::uint8_t> bytes;
    out.moveTo(bytes);
    const std::string other = files.file("gray.ccf");
    // The file is written in the valid format and block type, so the refusal below comes from the
    // preset's name and not from a damaged file.
    ASSERT_EQ(kep::CFileWriter::replaceWithCompressedData(kep::CString(other.c_str()), bytes, kep::kBlockIdPreset),
              nullptr);
    LogCapture log;
    kep::CAttrMap args;
    // The folder ends with a slash because path and file name arrive as two parts. The later cases
    // reuse these arguments and change only the file name.
    args.setLiteral("path", kep::CString((files.path() + "/").c_str()));
    args.setLiteral("filename", kep::CString("gray.ccf"));
    // A refused preset is no error of the event, which returns null; the log is the one place that
    // tells of it.
    ASSERT_EQ(selector->runEvent(kep::CString("perform-load-preset"), args), nullptr);
    EXPECT_NE(log.text().find("Error loading preset // ui.main.qps"), std::string::npos) << log.text();
    kep::CAudioPreset after;
    master->capturePreset(after, -1);
    after.name = saved.name;
    EXPECT_TRUE(quickSelectorRecord(after) == quickSelectorRecord(saved));

    // A file that is no preset file is the event's error, and so is a named pipe, at once.
    ASSERT_TRUE(writeFile(files.file("junk.ccf"), "junk"));
    args.setLiteral("filename", kep::CString("junk.ccf"));
    EXPECT_FALSE(takeLines(selector->runEvent(kep::CString("perform-load-preset"), args)).empty());
    ASSERT_EQ(::mkfifo(files.file("pipe.ccf").c_str(), 0644), 0);
    args.setLiteral("filename", kep::CString("pipe.ccf"));
    // Opening a named pipe for reading normally blocks until something opens it for writing, and
    // nothing does here. The watchdog is started before the event, so that a blocked load shows as
    // a failure after 5 seconds.
    FifoWatchdog watchdog(files.file("pipe.ccf"), std::chrono::seconds(5));
    EXPECT_FALSE(takeLines(selector->runEvent(kep::CString("perform-load-preset"), args)).empty());
    EXPECT_FALSE(watchdog.fired()) << "the editor thread waited for a writer";
}

} // namespace
} // namespace glent::test
