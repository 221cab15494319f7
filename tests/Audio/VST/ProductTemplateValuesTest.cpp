// The values the product's editor data must give each kind of template node, as the descriptions
// of the controls ask them of the product: one table of kind -> attribute -> value, checked on the
// compiled "UserInterface.xml" as embedded (attributes as written, before references expand), with
// the number of nodes of each kind where the product fixes it. A kind is a tag in a place (a
// controller under a slider, a list that can outgrow its view ...), so a node the data adds later
// is checked by the row of its kind.

#include "Audio/VST/EditorDataReader.h"
#include "Core/CResourceReader.h"
#include "glentEmbeddedResources.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using Ancestors = std::vector<const EditorDataNode*>;

// The list holds the node's ancestors with the direct parent last, and never the node itself. It
// is empty for a node without ancestors, and the result is then null, so a matcher has to test for
// null before it reads the parent's tag or name.
const EditorDataNode* parentOf(const Ancestors& up)
{
    return up.empty() ? nullptr : up.back();
}

// Looks at direct children only and compares the whole name, so a node of that name further down
// does not count.
bool hasChildNamed(const EditorDataNode& node, const std::string& name)
{
    for (const EditorDataNode& child : node.children) {
        if (child.name == name) {
            return true;
        }
    }
    return false;
}

// Whether an ancestor is the run-time template of that name.
bool insideTemplate(const Ancestors& up, const std::string& name)
{
    // Every ancestor is tried, not just the parent, so the template may be any number of levels
    // up. The isTemplate flag has to be set as well: an ordinary node that happens to bear the
    // name does not count. The node being asked about is not in the list, so a template is not
    // inside itself.
    for (const EditorDataNode* node : up) {
        if (node->isTemplate && node->name == name) {
            return true;
        }
    }
    return false;
}

// Matches a tag only directly under a parent tag; a node one level deeper does not match. A true
// result also proves that the parent exists, which lets matchers dereference parentOf(up) after
// this call in the same && chain.
bool isIn(const EditorDataNode& node, const Ancestors& up, const std::string& tag, const std::string& parentTag)
{
    return node.tag == tag && parentOf(up) != nullptr && parentOf(up)->tag == parentTag;
}

// A text view whose content can outgrow it: a list of selectable paragraphs, or a text with a
// largest height.
bool canOutgrow(const EditorDataNode& node)
{
    // The two signs are tested differently: is-paragraph-selectable must be written as the literal
    // text "true", while max-height counts by its presence, whatever its value. A reference in
    // braces for the first would not match, since values are read before references expand.
    return node.tag == "ui:textview" &&
           (editorDataAttr(node, "is-paragraph-selectable") == "true" || editorDataHasAttr(node, "max-height"));
}

// The knob controllers of the level meter's timing (the settings window's "meter" row).
bool isMeterTimingKnob(const EditorDataNode& knob)
{
    // rfind with start position 0 can only match at the very beginning, so this is a prefix test:
    // a bridge "ui.meter-x" passes and "a.ui.meter-x" does not. The argument is the knob itself,
    // so a matcher looking at its controller has to pass the parent.
    return editorDataAttr(knob, "bridge").rfind("ui.meter-", 0) == 0;
}

// Kinds may overlap: a node is counted and checked under each kind whose matcher accepts it. A
// controller under a knob with a "ui.meter-" bridge, for example, must satisfy the rows of both
// "knob controller" and "meter timing knob controller".
struct Kind {
    // The key that joins this table to kRows and to the counts, so it has to be unique. Two kinds
    // with one name would add to the same counter and both apply the same rows.
    const char* name;
    std::function<bool(const EditorDataNode&, const Ancestors&)> matches;
    int count; // the number of such nodes in the data; -1: at least one
};

const std::vector<Kind>& kinds()
{
    // Built on the first call and shared by all later ones, so the walk can ask for the table at
    // each node without building the matchers again.
    static const std::vector<Kind> all = {
        {"scroll bar", [](const EditorDataNode& n, const Ancestors&) { return n.tag == "ui:scroller-bar"; }, 9},
        {"scroller",
         [](const EditorDataNode& n, const Ancestors&) { return n.name == "scroller-v" || n.name == "scroller-h"; }, 9},
        {"scroller state",
         [](const EditorDataNode& n, const Ancestors& up) {
             // The parent's existence is tested before its name is read; the order of the && terms
             // matters in all the matchers of this table that look upwards. Only "scroller-v" is
             // accepted here, while the scroller kind above takes "scroller-h" too.
             return n.tag == "ui:view-state" && n.name == "shown" && parentOf(up) != nullptr &&
                    parentOf(up)->name == "scroller-v";
         },
         9},
        {"scroller arrow",
         [](const EditorDataNode& n, const Ancestors& up) {
             // The count follows from the scrollers: nine of them with an "up" and a "down" each
             // give 18. A further vertical scroller in the data raises the counts of bars,
             // scrollers and states by one and this one by two.
             return (n.name == "up" || n.name == "down") && parentOf(up) != nullptr && parentOf(up)->name == "scroller-v";
         },
         18},
        {"list that can outgrow its view", [](const EditorDataNode& n, const Ancestors&) { return canOutgrow(n); }, 9},
        {"slider controller",
         [](const EditorDataNode& n, const Ancestors& up) {
             return isIn(n, up, "ui:ui-param-controller", "ui:simple-slider");
         },
         6},
        {"setting slider parameter",
         [](const EditorDataNode& n, const Ancestors& up) {
             // The parameters under simple sliders are split by whether they carry
             // shared-attribute: three with it here and three without it in the colour slider
             // kind, which together equal the six slider controllers.
             return isIn(n, up, "ui:ui-param", "ui:simple-slider") && editorDataHasAttr(n, "shared-attribute");
         },
         3},
        {"drag precision parameter",
         [](const EditorDataNode& n, const Ancestors&) {
             // Found by the setting it names and not by its place. If it sits under a simple
             // slider, it must meet the rows of the setting slider kind as well, which is why the
             // row for this kind holds only its own smallest value.
             return n.tag == "ui:ui-param" && editorDataAttr(n, "shared-attribute") == "ui.global-data.drag-precision";
         },
         1},
        {"colour slider parameter",
         [](const EditorDataNode& n, const Ancestors& up) {
             return isIn(n, up, "ui:ui-param", "ui:simple-slider") && !editorDataHasAttr(n, "shared-attribute");
         },
         3},
        {"knob controller",
         [](const EditorDataNode& n, const Ancestors& up) { return isIn(n, up, "ui:ui-param-controller", "ui:knob"); },
         -1},
        {"meter timing knob controller",
         [](const EditorDataNode& n, const Ancestors& up) {
             // The matcher looks at the controller, but the bridge is an attribute of the knob
             // above it. isIn has already established that this parent exists by the time it is
             // dereferenced.
             return isIn(n, up, "ui:ui-param-controller", "ui:knob") && isMeterTimingKnob(*parentOf(up));
         },
         3},
        {"knob controller with a multi-change display",
         [](const EditorDataNode& n, const Ancestors& up) {
             // The display is a sibling of the controller, so it is looked for among the children
             // of their common parent. Knobs without a display are left out because the row for
             // this kind demands a value that refers to multichange-display.
             return isIn(n, up, "ui:ui-param-controller", "ui:knob") &&
                    hasChildNamed(*parentOf(up), "multichange-display");
         },
         -1},
        {"multi-change display",
         [](const EditorDataNode& n, const Ancestors&) { return n.tag == "ui:multichange-display"; }, -1},
        {"multi-change group list",
         [](const EditorDataNode& n, const Ancestors& up) {
             return n.name == "active-audio-groups" && parentOf(up) != nullptr &&
                    parentOf(up)->tag == "ui:multichange-display";
         },
         -1},
        {"controller template",
         [](const EditorDataNode& n, const Ancestors& up) {
             // The tag and the template bear the same text but are separate conditions: the tag is
             // that of the node, the template is one of its ancestors. Controllers placed under
             // sliders and knobs elsewhere are thus not held to the template's values.
             return n.tag == "ui:ui-param-controller" && insideTemplate(up, "ui:ui-param-controller");
         },
         1},
        {"level meter", [](const EditorDataNode& n, const Ancestors&) { return n.tag == "ui:level-meter-simple"; }, 1},
        {"level meter label",
         [](const EditorDataNode& n, const Ancestors& up) {
             return n.tag == "ui:caption" && insideTemplate(up, "ui:level-meter-simple-label");
         },
         1},
        {"spotlight", [](const EditorDataNode& n, const Ancestors&) { return n.tag == "ui:spotlight-base"; }, -1},
        {"gradient overlay", [](const EditorDataNode& n, const Ancestors&) { return n.tag == "ui:gradient-base"; }, 3},
        {"title frame",
         [](const EditorDataNode& n, const Ancestors&) {
             // A frame counts as titled by its direct child "title-caption"; other nodes with the
             // frame tag are ignored.
             return n.tag == "ui:frame-base" && hasChildNamed(n, "title-caption");
         },
         3},
        {"title frame overlay",
         [](const EditorDataNode& n, const Ancestors& up) {
             // A prefix test on the name, with the title caption looked for among the node's
             // siblings. The count is three frames times the three overlays that the rows for
             // "title frame" ask for by name: 3 x 3 = 9.
             return n.name.rfind("overlay-", 0) == 0 && parentOf(up) != nullptr &&
                    hasChildNamed(*parentOf(up), "title-caption");
         },
         9},
        {"title caption", [](const EditorDataNode& n, const Ancestors&) { return n.name == "title-caption"; }, 3},
        {"title caption plate",
         [](const EditorDataNode& n, const Ancestors& up) {
             return n.name == "plate" && parentOf(up) != nullptr && parentOf(up)->name == "title-caption";
         },
         3},
        {"meter inner border",
         [](const EditorDataNode& n, const Ancestors& up) {
             return n.name == "inner-border" && parentOf(up) != nullptr && parentOf(up)->tag == "ui:level-meter-simple";
         },
         1},
        {"colour swatch", [](const EditorDataNode& n, const Ancestors&) { return n.tag == "ui:color-swatch"; }, 1},
        {"status line", [](const EditorDataNode& n, const Ancestors&) { return n.tag == "ui:status-line-controller"; },
         1},
        {"offline state",
         [](const EditorDataNode& n, const Ancestors&) {
             // The condition is compared as written, spaces included: this one has none around its
             // "=", while the dry mute condition below has them around "!=". Respacing a condition
             // in the data makes its kind match nothing, and the count check then fails.
             return n.tag == "ui:state-data" && editorDataAttr(n, "if") == "ui.host-offline-bridge=0";
         },
         1},
        {"latency state",
         [](const EditorDataNode& n, const Ancestors&) {
             return n.tag == "ui:state-data" && editorDataAttr(n, "if") == "ui.host-latency-change-bridge=0";
         },
         1},
        {"dry mute state",
         [](const EditorDataNode& n, const Ancestors&) {
             return n.tag == "ui:state-data" && editorDataAttr(n, "if") == "ui.drymute-bridge != 0";
         },
         1},
        {"preset manager",
         [](const EditorDataNode& n, const Ancestors& up) {
             return n.tag == "ui:preset-manager" && insideTemplate(up, "ui:win-preset-manager");
         },
         1},
        {"bank list",
         [](const EditorDataNode& n, const Ancestors& up) {
             // Tests the grandparent, as the list sits in a frame inside "banks"; this agrees with
             // the path "c.banks.frame.list" that the preset manager's row demands. The size has
             // to be checked first, because with fewer than two ancestors the unsigned index would
             // wrap around and read outside the vector.
             return n.tag == "ui:textview" && n.name == "list" && up.size() >= 2 && up[up.size() - 2]->name == "banks";
         },
         1},
        {"preset list",
         [](const EditorDataNode& n, const Ancestors& up) {
             // The preset manager's template is not asked for, so a list in any "presets" group
             // counts. There are two such lists, and the preset list rows hold for both.
             return n.tag == "ui:textview" && n.name == "list" && up.size() >= 2 && up[up.size() - 2]->name == "presets";
         },
         2},
    };
    return all;
}

// "@tag" is the node's tag, "@child <name>" is "yes" when it has a child of that name; anything else
// is an attribute as written.
struct Row {
    const char* kind;
    const char* attribute;
    // Compared character by character, not as a number: "1.0" and "1" are different values, and a
    // reference in braces has to match in its unexpanded form.
    const char* value;
};

// Each row applies to every node of its kind, so one "scroll bar" row is checked on nine nodes.
// The order of rows has no effect on the result. A row for a new kind needs an entry in kinds()
// first, as the test fails for an unknown kind name.
const Row kRows[] = {
    // Scroll bars: each is the child "bar" of a scroller picture beside its list.
    {"scroll bar", "placement", "full"},
    {"scroll bar", "width", "100%"},
    {"scroll bar", "height", "100%"},
    {"scroll bar", "is-resizeable", "false"},
    {"scroll bar", "is-show-real-range", "{*/^ is-show-real-range}"},
    {"scroll bar", "is-snapshots-enabled", "{*/^ is-snapshots-enabled}"},
    {"scroll bar", "scroll-fast-fps", "8"},
    {"scroll bar", "scroll-frame-size", "0.9"},
    {"scroll bar", "scroll-hold-time", "0.2"},
    {"scroll bar", "scroll-screens-per-second", "4"},
    {"scroll bar", "scroll-step-size", "0.1"},
    {"scroll bar", "scroll-timer", ".scroll-timer"},
    {"scroll bar", "@child scroll-timer", "yes"},
    {"scroll bar", "color", "ScrollerBar"},
    {"scroll bar", "image-set", "shared::is.scroller"},
    {"scroll bar", "hint", "Scroller bar. [B]Double-click[/B] to switch between 2 states."},
    {"scroller", "@tag", "ui:picture"},
    {"scroller", "placement", "scroller-v"},
    {"scroller", "scrolled-view", "^"},
    {"scroller", "is-show-real-range", "false"},
    {"scroller", "is-snapshots-enabled", "false"},
    {"scroller", "@child bar", "yes"},
    {"scroller", "@child up", "yes"},
    {"scroller", "@child down", "yes"},
    {"scroller state", "state-attrs", "width"},
    {"scroller state", "width", "22"},
    {"scroller arrow", "@child start", "yes"},
    {"scroller arrow", "@child stop", "yes"},
    {"list that can outgrow its view", "is-scrollable", "true"},
    {"list that can outgrow its view", "@child scroller-v", "yes"},
    // Sliders drag sideways within their parameter's range; the settings' sliders map their length
    // onto the stored setting (the drag precision from 0.4).
    {"slider controller", "is-vertical", "0"},
    {"slider controller", "is-param-min-max-enabled", "true"},
    {"setting slider parameter", "is-simple-attr", "true"},
    {"setting slider parameter", "simple-max-value", "1"},
    {"drag precision parameter", "simple-min-value", "0.4"},
    {"colour slider parameter", "is-simple-attr", "true"},
    {"colour slider parameter", "simple-min-value", "0"},
    {"colour slider parameter", "simple-max-value", "1"},
    {"knob controller", "is-vertical", "true"},
    {"knob controller", "sensitivity", "1.0"},
    {"knob controller", "ui-param", "^ui-param"},
    {"meter timing knob controller", "update-fps", "15"},
    {"knob controller with a multi-change display", "active-audio-groups", "^multichange-display.active-audio-groups"},
    {"controller template", "ui-param", ""},
    {"controller template", "active-audio-groups", ""},
    {"controller template", "interface-client", "ui.interface-client"},
    {"controller template", "is-axis-zero", "false"},
    {"controller template", "is-param-min-max-enabled", "false"},
    {"controller template", "is-vertical", "true"},
    {"controller template", "sensitivity", "{?1.0}"},
    {"controller template", "update-fps", "0"},
    {"controller template", "timer-tag", "ui:update-timer"},
    {"controller template", "use-first-element-reset", "{/^?false}"},
    // Multi-change displays list the groups that have channels.
    {"multi-change display", "owner-path", "^"},
    {"multi-change display", "ui-param-controller-path", "^ui-param-controller"},
    {"multi-change display", "active-audio-groups", ".active-audio-groups"},
    {"multi-change display", "multichange-item-tag", "ui:multichange-display-item"},
    {"multi-change display", "placement", "overlay"},
    {"multi-change display", "is-click-through", "true"},
    {"multi-change display", "image-set", "shared::is.multichange"},
    {"multi-change display", "@child items", "yes"},
    {"multi-change group list", "mode", "audio-routing-labels"},
    {"multi-change group list", "routing-label-mode", "active-groups-with-channels"},
    // The output meter and its labels.
    {"level meter", "viz-name", "plugin.modMain.modMeterOut"},
    {"level meter", "image-set", "shared::is.levelmetersimple"},
    {"level meter", "color", "LevelMeter"},
    {"level meter", "label-tag", "ui:level-meter-simple-label"},
    {"level meter", "label-width", "16"},
    {"level meter", "lamp-distance-y", "0.87"},
    {"level meter", "thresholds", "0;-6;-12;-24;-48;-96"},
    {"level meter", "is-gain-reduction", "false"},
    {"level meter", "font", "shared::font.micro-sm"},
    {"level meter", "spread", "{*/ui.style meter-inner-border-spread}"},
    {"level meter", "outer-border", "L10"},
    {"level meter", "width", "compact"},
    {"level meter", "height", "compact"},
    {"level meter", "is-click-through", "true"},
    {"level meter label", "placement", "overlay"},
    {"level meter label", "text-alignment", "center"},
    {"level meter label", "text-alignment-v", "center"},
    {"level meter label", "color", "RulerLabel"},
    {"level meter label", "width", "compact"},
    // The panels' light and shading.
    {"spotlight", "placement", "overlay"},
    {"spotlight", "width", "100%"},
    {"spotlight", "height", "100%"},
    {"spotlight", "brightness", "1.0"},
    {"spotlight", "color", "SpotlightColor"},
    {"spotlight", "center-x", "30%"},
    {"spotlight", "center-y", "20%"},
    {"spotlight", "offset-x", "-75%"},
    {"spotlight", "offset-y", "-75%"},
    {"spotlight", "radius", "320"},
    {"spotlight", "use-window-size-center", "true"},
    {"spotlight", "draw-opacity", "0.45"},
    {"spotlight", "is-hidden", "{*/ui.style is-global-light-hidden}"},
    {"gradient overlay", "placement", "overlay"},
    {"gradient overlay", "width", "100%"},
    {"gradient overlay", "height", "100%"},
    {"gradient overlay", "mult-top", "1.0"},
    {"gradient overlay", "mult-center", "1.2"},
    {"gradient overlay", "mult-bottom", "1.0"},
    {"gradient overlay", "draw-opacity", "{*/ui.style overlay-gradient-opacity}"},
    // The three titled panels follow the larger-border switch: the frame's spread, its overlays'
    // inset and the room under the title plate.
    {"title frame", "spread", "{*/ui.style title-frame-spread}"},
    {"title frame", "@child overlay-gradient", "yes"},
    {"title frame", "@child overlay-global-light", "yes"},
    {"title frame", "@child overlay-texture", "yes"},
    {"title frame overlay", "spread", "{*/ui.style title-frame-spread-overlays}"},
    {"title caption", "outer-border", "{*/ui.style title-frame-caption-border}"},
    {"title caption plate", "color", "{*/ui.style panel-gradient-color}"},
    {"meter inner border", "spread", "{*/ui.style meter-inner-border-spread2}"},
    {"meter inner border", "draw-opacity", "{*/ui.style meter-inner-border}"},
    {"colour swatch", "@child c0", "yes"},
    {"colour swatch", "@child c7", "yes"},
    // The main window's hint line.
    {"status line", "color", "HintPanel"},
    {"status line", "placement", "bottom"},
    {"status line", "width", "100%"},
    {"status line", "height", "compact"},
    {"status line", "z-index", "topmost 45"},
    // The three state switches.
    {"offline state", "state-target", "^frame"},
    {"offline state", "state-attrs", "is-hidden"},
    {"offline state", "is-hidden", "true"},
    {"latency state", "state-target", "^frame-latency-view.frame-latency"},
    {"latency state", "state-attrs", "is-hidden"},
    {"latency state", "is-hidden", "true"},
    {"dry mute state", "state-target", "^dryknob.knob-base ^dryknob.labels"},
    {"dry mute state", "state-attrs", "is-disabled"},
    {"dry mute state", "is-disabled", "true"},
    // The preset manager window.
    {"preset manager", "interface-client", "ui.interface-client"},
    {"preset manager", "is-check-routing-compatibility", "false"},
    {"preset manager", "is-mid-side", "false"},
    {"preset manager", "is-sidechain", "false"},
    {"preset manager", "group-selector", ""},
    {"preset manager", "is-global-data", "false"},
    {"preset manager", "bank-list-path", "c.banks.frame.list"},
    {"preset manager", "preset-list-path", "c.presets.frame.list"},
    {"preset manager", "bank-buttons-path", "c.banks.buttons"},
    {"preset manager", "preset-buttons-path", "c.presets.buttons"},
    {"preset manager", "param-registry", "plugin.param-registry"},
    {"preset manager", "store-name", "shared-banks"},
    {"preset manager", "defbankname", "Bank"},
    {"preset manager", "defpresetname", "Preset"},
    {"preset manager", "filename-prefix", "Glent_"},
    {"preset manager", "is-sort-button-hidden", "false"},
    {"bank list", "max-paragraph-length", "15"},
    {"bank list", "editbox-can-rename-event", "bank-can-rename"},
    {"bank list", "active-paragraph-prefix", "[IMG=is.button#ListArrow] "},
    {"preset list", "max-paragraph-length", "28"},
    {"preset list", "editbox-can-rename-event", "preset-can-rename"},
    {"preset list", "is-focusable", "true"},
};

// Turns all three sorts of row into text, so that the test needs a single string comparison for
// tags, children and attributes alike.
std::string valueOf(const EditorDataNode& node, const std::string& attribute)
{
    if (attribute == "@tag") {
        return node.tag;
    }
    // The prefix is seven characters long with its space, so substr(7) leaves just the child's
    // name: "@child bar" gives "bar".
    if (attribute.rfind("@child ", 0) == 0) {
        return hasChildNamed(node, attribute.substr(7)) ? "yes" : "no";
    }
    // A missing attribute gets a text of its own so that it differs from an empty one. The rows
    // with the value "", such as ui-param of the controller template, therefore pass only when the
    // attribute is written and empty.
    return editorDataHasAttr(node, attribute) ? editorDataAttr(node, attribute) : std::string("(none)");
}

// The full path of a node for messages: the names of the node and its ancestors.
std::string pathOf(const EditorDataNode& node, const Ancestors& up)
{
    std::string path;
    // Ancestors without a name are skipped, so the path can have fewer parts than the node has
    // levels. Ancestors "a", unnamed and "b" over a node "c" give "a.b.c".
    for (const EditorDataNode* n : up) {
        if (!n->name.empty()) {
            path += n->name + ".";
        }
    }
    // A nameless node is shown by its tag, so the message still tells what sort of node is meant.
    return path + (node.name.empty() ? node.tag : node.name);
}

class ProductTemplateValuesTest : public ::testing::Test {
protected:
    // Runs before each test body, which reads the editor data from the embedded resources.
    void SetUp() override { kep::CResourceReader::registerResources(glentEmbeddedResources); }
    // The registration is made through static functions and so outlives the fixture object;
    // clearing it keeps one test's resources from staying registered for the next.
    void TearDown() override { kep::CResourceReader::clearResources(); }
};

TEST_F(ProductTemplateValuesTest, EveryNodeOfAKindCarriesTheValuesTheProductGivesThatKind)
{
    // Mismatches are collected during a single walk and compared with an empty list at the end, so
    // one run reports every wrong value instead of stopping at the first.
    EditorDataNode data;
    readEmbeddedEditorData(data);
    // A fatal assertion inside a helper returns from the helper only. Without this check the test
    // would go on with data that was not read.
    ASSERT_FALSE(HasFatalFailure());

    std::map<std::string, int> counts;
    std::vector<std::string> problems;
    // Empty at the start, as the walk begins with no ancestors.
    Ancestors up;
    forEachEditorDataNode(
        data,
        [&](const EditorDataNode& node, const Ancestors& ancestors) {
            for (const Kind& kind : kinds()) {
                if (!kind.matches(node, ancestors)) {
                    continue;
                }
                // The map creates a missing entry with zero, so the first match of a kind makes it
                // 1.
                ++counts[kind.name];
                for (const Row& row : kRows) {
                    // Both names are plain character pointers; turning one into a string makes
                    // this a comparison of the text, where a bare == would compare addresses.
                    if (row.kind != std::string(kind.name)) {
                        continue;
                    }
                    const std::string got = valueOf(node, row.attribute);
                    if (got != row.value) {
                        // A message reads like: scroll bar list.bar width: "50%", not "100%". The
                        // value found comes first and the one demanded by the row second.
                        problems.push_back(std::string(kind.name) + " " + pathOf(node, ancestors) + " " +
                                           row.attribute + ": \"" + got + "\", not \"" + row.value + "\"");
                    }
                }
            }
        },
        up);
    EXPECT_EQ(problems, std::vector<std::string>{});

    for (const Kind& kind : kinds()) {
        // Rows are checked only on nodes that match, so a kind that matches nothing would pass all
        // its rows unnoticed. The lookup gives 0 for such a kind and this check fails.
        if (kind.count < 0) {
            EXPECT_GE(counts[kind.name], 1) << kind.name;
        } else {
            EXPECT_EQ(counts[kind.name], kind.count) << kind.name;
        }
    }
    // Every row names a kind of the table, so none is left unchecked by a typing slip.
    for (const Row& row : kRows) {
        bool known = false;
        for (const Kind& kind : kinds()) {
            known = known || row.kind == std::string(kind.name);
        }
        EXPECT_TRUE(known) << row.kind;
    }
}

// The style object writes its values on itself for views to take by reference: a value that no
// node refers to is a switch that changes nothing on screen.
TEST_F(ProductTemplateValuesTest, EveryValueTheStyleWritesIsReadByAView)
{
    EditorDataNode data;
    readEmbeddedEditorData(data);
    ASSERT_FALSE(HasFatalFailure());

    // Points into data, which therefore has to stay alive and unchanged until the last use below.
    // If the walk met several style nodes, the last one would be kept.
    const EditorDataNode* style = nullptr;
    std::vector<std::string> references;
    Ancestors up;
    forEachEditorDataNode(
        data,
        [&](const EditorDataNode& node, const Ancestors&) {
            if (node.tag == "ui:style") {
                style = &node;
            }
            for (const auto& [name, value] : node.attributes) {
                // Values of all nodes are gathered, the style's own among them, so a style value
                // that is used only by another style value also counts as read. The list has to be
                // complete before the search below starts, as a reference may stand anywhere in
                // the data.
                references.push_back(value);
            }
        },
        up);
    // The loop below dereferences the pointer, so the test has to end here when the data has no
    // style node.
    ASSERT_NE(style, nullptr);
    std::vector<std::string> unread;
    int written = 0;
    for (const auto& [name, value] : style->attributes) {
        // Skips a name that begins with "ui-" or has a colon anywhere in it; a name such as
        // "title-frame-spread" is kept and counted.
        if (name.rfind("ui-", 0) == 0 || name.find(':') != std::string::npos) {
            continue; // the switches it reads, and the node's own name
        }
        ++written;
        // The closing brace belongs to the search text: without it "meter-inner-border" would also
        // be found in the reference to "meter-inner-border-spread" and would pass as read even if
        // no node used it.
        const std::string reference = "{*/ui.style " + name + "}";
        bool read = false;
        for (const std::string& text : references) {
            // Searches within the value, so a reference counts even when it is only part of a
            // longer text. Once found, the result stays true for the remaining texts.
            read = read || text.find(reference) != std::string::npos;
        }
        if (!read) {
            unread.push_back(name);
        }
    }
    // Guards the check after it: if the loop had skipped every attribute, the list of unread
    // values would be empty and would prove nothing. A value added to or removed from the style in
    // the data needs this number changed too.
    EXPECT_EQ(written, 14) << "the data gives every value the style writes a first value";
    EXPECT_EQ(unread, std::vector<std::string>{});
}

} // namespace
} // namespace glent::test
