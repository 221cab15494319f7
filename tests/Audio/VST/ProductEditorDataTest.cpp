// The product's editor data as the plug-in opens it: the editor opens headless without a line of
// the loader's complaints, a walk over the compiled data and the tree it made finds everything
// the data names by a path, a template or creator tag, an image range, a font or a parameter, and
// every window the data holds names only colours of the palette.
// The walk is driven by tables of attribute names and knows nothing of particular views, so it
// keeps checking the data as the windows grow.

#include "Audio/CAudioParamCollector.h"
#include "Audio/VST/EditorDataReader.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/CImageSet.h"
#include "UI/CDynamicPalette.h"
#include "UI/CParamBridge.h"
#include "UI/CView.h"
#include "UI/CViewColorSet.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// What the value of an attribute names.
enum class EditorDataRefKind {
    Path,       // an object, found from the attribute's own object
    PathBelow,  // an object below the attribute's own object, named from there
    Paths,      // objects, names parted by blanks
    Instance,   // an object of the instance's tree (the editor reaches it through its client)
    Template,   // a run-time template or a creator tag
    ImageSet,   // an image-set object
    ImageRange, // a range of the image set of the object or its nearest ancestor that names one
    Font,       // a font object
};

struct EditorDataRefRule {
    const char* attribute;
    EditorDataRefKind kind;
};

// Attributes whose values the classes look up as objects, templates, images or fonts. Attributes
// ending in "-tag" name templates as well (editorDataKindOf).
constexpr EditorDataRefRule kEditorDataRefRules[] = {
    {"bridge", EditorDataRefKind::Path},
    {"threshold-bridge", EditorDataRefKind::Path},
    {"ui-param", EditorDataRefKind::Path},
    {"ui-param-count", EditorDataRefKind::Path},
    {"interface-client", EditorDataRefKind::Path},
    {"client-connector", EditorDataRefKind::Path},
    {"group-selector", EditorDataRefKind::Path},
    {"param-registry", EditorDataRefKind::Instance},
    {"param-collector", EditorDataRefKind::Path},
    {"palette", EditorDataRefKind::Path},
    {"scale-readout", EditorDataRefKind::Path},
    {"run-event-params", EditorDataRefKind::Path},
    {"window-status-path", EditorDataRefKind::PathBelow},
    {"bank-list-path", EditorDataRefKind::PathBelow},
    {"preset-list-path", EditorDataRefKind::PathBelow},
    {"object-state-path", EditorDataRefKind::Path},
    {"text-source", EditorDataRefKind::Path},
    {"value-list", EditorDataRefKind::Path},
    {"dynamic-list", EditorDataRefKind::Path},
    {"color-list", EditorDataRefKind::Path},
    {"active-audio-groups", EditorDataRefKind::Path},
    {"viz-collector", EditorDataRefKind::Path},
    {"popup-result-target", EditorDataRefKind::Path},
    {"run-event-target", EditorDataRefKind::Paths},
    {"state-target", EditorDataRefKind::Paths},
    {"target", EditorDataRefKind::Paths},
    {"set-attr-target", EditorDataRefKind::Path},
    {"toggle-attr-target", EditorDataRefKind::Path},
    {"image-set", EditorDataRefKind::ImageSet},
    {"image-set-range", EditorDataRefKind::ImageRange},
    {"font-name", EditorDataRefKind::Font},
};

// Commands and the states of a state switch name their targets from the view or switch that holds
// them.
bool editorDataNamesFromParent(const kep::CObject* object, const std::string& attribute)
{
    const kep::CString& tag = object->getTag();
    return (tag == "ui:view-command" || tag == "ui:state-data") && attribute != "run-event-params";
}

bool editorDataIsRefKind(const std::string& attribute, EditorDataRefKind& kind)
{
    for (const EditorDataRefRule& rule : kEditorDataRefRules) {
        if (attribute == rule.attribute) {
            kind = rule.kind;
            return true;
        }
    }
    if (attribute.size() > 4 && attribute.compare(attribute.size() - 4, 4, "-tag") == 0) {
        kind = EditorDataRefKind::Template;
        return true;
    }
    return false;
}


// The paths of the "{/path name}" and "{*/path name}" references in a value that start at the
// tree's root (relative ones are the loader's to report where they are used).
std::vector<std::string> editorDataRootReferences(const std::string& value)
{
    std::vector<std::string> paths;
    for (std::size_t open = value.find('{'); open != std::string::npos; open = value.find('{', open + 1)) {
        std::size_t at = open + 1;
        if (at < value.size() && value[at] == '*') {
            ++at;
        }
        if (at >= value.size() || value[at] != '/') {
            continue;
        }
        ++at;
        const std::size_t stop = value.find_first_of(" ?}", at);
        const std::string path = value.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        if (!path.empty() && path[0] != '^' && path[0] != '.') {
            paths.push_back(path);
        }
    }
    return paths;
}

// Findings in the data as it stands, reported to its owner and not mended yet (none at present).
const std::vector<std::string> kProductEditorOpenDataFindings = {};

class ProductEditorDataTest : public EditorTest {
protected:
    // The editor of the product attached headless, after its first frame.
    void open()
    {
        makeView();
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 1; })) << "the main window shows";
        root = editor()->getUIRoot();
        ASSERT_NE(root, nullptr);
    }

    // Checks one attribute of a made object; a line for each thing not found.
    void checkAttribute(kep::CObject* object, const std::string& name, const std::string& value,
                        std::vector<std::string>& problems)
    {
        EditorDataRefKind kind{};
        if (value.empty() || !editorDataIsRefKind(name, kind)) {
            return;
        }
        const std::string where = std::string(object->getFullName().data8()) + " " + name + "=\"" + value + "\"";
        const kep::CString text(value.c_str());
        kep::CObject* base =
            editorDataNamesFromParent(object, name) && object->getParent() != nullptr ? object->getParent() : object;
        switch (kind) {
        case EditorDataRefKind::Path:
            if (base->findObject(text) == nullptr) {
                problems.push_back(where + ": no object");
            }
            break;
        case EditorDataRefKind::Paths: {
            std::istringstream names(value);
            for (std::string path; names >> path;) {
                if (base->findObject(kep::CString(path.c_str())) == nullptr) {
                    problems.push_back(where + ": no object " + path);
                }
            }
            break;
        }
        case EditorDataRefKind::Instance:
            if (instance->getRoot()->findObject(text) == nullptr) {
                problems.push_back(where + ": no object in the instance");
            }
            break;
        case EditorDataRefKind::Template:
            if (!object->hasTemplate(text) && kep::findCreator(text) == nullptr) {
                problems.push_back(where + ": neither a template nor a creator tag");
            }
            break;
        case EditorDataRefKind::PathBelow:
            if (object->findObject(kep::CString(("." + value).c_str())) == nullptr) {
                problems.push_back(where + ": no object below it");
            }
            break;
        case EditorDataRefKind::ImageSet:
            if (imageSetAt(object, text) == nullptr) {
                problems.push_back(where + ": no image set");
            }
            break;
        case EditorDataRefKind::ImageRange: {
            const kep::CImageSet* set = nullptr;
            for (kep::CObject* o = object; o != nullptr && set == nullptr; o = o->getParent()) {
                const kep::CString& path = o->getAttrString("image-set");
                if (!path.isEmpty()) {
                    set = imageSetAt(o, path);
                }
            }
            if (set == nullptr) {
                problems.push_back(where + ": no image set above it");
            } else if (set->ranges().find(text) == nullptr) {
                problems.push_back(where + ": no such range in its image set");
            }
            break;
        }
        case EditorDataRefKind::Font:
            if (kep::CObject::castObject<kep::CFontObject>(object->findObject(text)) == nullptr) {
                problems.push_back(where + ": no font");
            }
            break;
        }
    }

    static const kep::CImageSet* imageSetAt(kep::CObject* from, const kep::CString& path)
    {
        auto* set = kep::CObject::castObject<kep::CImageSetObject>(from->findObject(path));
        return set != nullptr ? set->imageSet() : nullptr;
    }

    // Every object below object (templates' own nodes aside): its tag is known, and what its
    // attributes name is found.
    void walkMade(kep::CObject* object, std::vector<std::string>& problems, int& objects)
    {
        ++objects;
        const kep::CString& tag = object->getTag();
        if (object->getParent() != nullptr && object->getSourceTemplate() == nullptr && !(tag == "template") &&
            !(tag == "content") && kep::findCreator(tag) == nullptr) {
            problems.push_back(std::string(object->getFullName().data8()) + ": tag \"" + tag.data8() +
                               "\" is neither a template nor a creator tag");
        }
        if (object->getTemplateData() != nullptr) {
            return; // a template's content is walked in the compiled data
        }
        for (const auto& entry : object->attributes()) {
            checkAttribute(object, entry.key.data8(), entry.value.getString().data8(), problems);
        }
        for (kep::CObject* child : object->getChildren()) {
            walkMade(child, problems, objects);
        }
    }

    // Every node of the compiled data, templates included: element tags are known where they are
    // made, and references from the root in attribute values are found.
    void walkCompiled(const EditorDataNode& node, kep::CObject* scope, std::vector<std::string>& problems,
                      int& references)
    {
        for (const auto& [name, value] : node.attributes) {
            for (const std::string& path : editorDataRootReferences(value)) {
                ++references;
                if (root->findObject(kep::CString(path.c_str())) == nullptr) {
                    problems.push_back("reference to " + path + " in " + node.tag + " " + name + "=\"" + value +
                                       "\": no object");
                }
            }
            EditorDataRefKind kind{};
            if (node.isTemplate || !editorDataIsRefKind(name, kind) || kind != EditorDataRefKind::Template ||
                value.empty()) {
                continue;
            }
            ++references;
            const kep::CString text(value.c_str());
            if (!scope->hasTemplate(text) && kep::findCreator(text) == nullptr) {
                problems.push_back(node.tag + " " + name + "=\"" + value + "\": neither a template nor a creator tag");
            }
        }
        for (const EditorDataNode& child : node.children) {
            if (!child.isTemplate && !node.isTemplate && !scope->hasTemplate(kep::CString(child.tag.c_str())) &&
                kep::findCreator(kep::CString(child.tag.c_str())) == nullptr && child.tag != "template" &&
                child.tag != "content") {
                problems.push_back("element " + child.tag + " \"" + child.name +
                                   "\" is neither a template nor a creator tag");
            }
            walkCompiled(child, scope, problems, references);
        }
    }

    // Opens each window template by name over the main window, hands the laid-out window to visit,
    // and closes it again.
    void forEachWindow(const std::vector<std::string>& windows,
                       const std::function<void(const std::string&, kep::CView*)>& visit)
    {
        auto* mainWindow = dynamic_cast<kep::CView*>(root->findObject(kep::CString("ui.main-window")));
        ASSERT_NE(mainWindow, nullptr);
        kep::CWindowSharedData* shared = mainWindow->getWindowSharedData();
        ASSERT_NE(shared, nullptr);
        for (const std::string& tag : windows) {
            SCOPED_TRACE(tag);
            kep::CErrorPtr err(shared->openWindow(mainWindow->getFullName(), kep::CString(tag.c_str()),
                                                  kep::CString("window-under-test"), kep::CAttrMap(), kep::CString(),
                                                  false));
            ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
            kep::CView* window = nullptr;
            EXPECT_TRUE(runUntil(5000, [&] {
                window = dynamic_cast<kep::CView*>(mainWindow->findChild(kep::CString("window-under-test")));
                return window != nullptr && window->getArea() != nullptr && window->getArea()->totalRect().width > 0;
            })) << "the window opens";
            if (window == nullptr) {
                continue;
            }
            editorLoop->runFor(100);
            visit(tag, window);
            const kep::CString name = window->getFullName();
            err.reset(shared->requestCloseWindow(window->getWindowRenderer()));
            EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
            EXPECT_TRUE(runUntil(5000, [&] { return root->findObject(name) == nullptr; })) << "the window closes";
        }
    }

    static void readCompiled(EditorDataNode& compiled) { readEmbeddedEditorData(compiled); }

    kep::CObject* root = nullptr;
};

TEST_F(ProductEditorDataTest, OpensWithoutAComplaintOfTheLoader)
{
    open();
    editorLoop->runFor(200);
    const std::string text = log->text();
    for (const char* complaint : {"Target object not found", "NULL pointer usage", "Range not found",
                                  "Template not found", "template not found", "Unknown tag", "not registered",
                                  "Color not found"}) {
        EXPECT_EQ(text.find(complaint), std::string::npos) << complaint << " in the log:\n" << text;
    }
}

TEST_F(ProductEditorDataTest, EverythingTheMadeTreeNamesIsFound)
{
    open();
    std::vector<std::string> problems;
    int objects = 0;
    walkMade(root, problems, objects);
    EXPECT_GT(objects, 20) << "the walk saw the editor's tree";
    EXPECT_EQ(withoutOpenFindings(problems, kProductEditorOpenDataFindings), std::vector<std::string>{});
}

// The windows other than the main one are made only when opened: each window template of the data
// is opened by name and its made tree walked as the main window's is (a command's target named
// from the wrong view finds nothing, and its button does nothing).
TEST_F(ProductEditorDataTest, EverythingEachWindowOpenedByNameNamesIsFound)
{
    open();
    EditorDataNode compiled;
    readCompiled(compiled);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> problems;
    int objects = 0;
    forEachWindow(editorWindowTemplates(compiled),
                  [&](const std::string&, kep::CView* window) { walkMade(window, problems, objects); });
    EXPECT_GT(objects, 200) << "the walk saw the windows' trees";
    EXPECT_EQ(withoutOpenFindings(problems, kProductEditorOpenDataFindings), std::vector<std::string>{});
}

TEST_F(ProductEditorDataTest, EverythingTheCompiledDataNamesFromTheRootIsFound)
{
    open();
    EditorDataNode compiled;
    readCompiled(compiled);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<std::string> problems;
    int references = 0;
    walkCompiled(compiled, root, problems, references);
    EXPECT_GT(references, 10) << "the walk saw the references of the data";
    EXPECT_EQ(withoutOpenFindings(problems, kProductEditorOpenDataFindings), std::vector<std::string>{});
}

TEST_F(ProductEditorDataTest, EveryParameterBridgeListensToAParameterOfTheInstance)
{
    open();
    std::vector<kep::CParamBridge*> bridges;
    std::function<void(kep::CObject*)> collect = [&](kep::CObject* o) {
        if (auto* bridge = kep::CObject::castObject<kep::CParamBridge>(o)) {
            bridges.push_back(bridge);
        }
        for (kep::CObject* child : o->getChildren()) {
            collect(child);
        }
    };
    collect(root);
    EXPECT_GE(bridges.size(), 16u) << "a bridge for each host parameter at least";
    std::vector<std::string> problems;
    for (kep::CParamBridge* bridge : bridges) {
        const kep::CString& param = bridge->getAttrString("param");
        const std::string where = std::string(bridge->getFullName().data8()) + " param=\"" + param.data8() + "\"";
        if (param.isEmpty() || instance->getCollector()->getParam(param) == nullptr) {
            problems.push_back(where + ": the instance has no such parameter");
        } else if (!runUntil(2000, [&] { return bridge->getElementCount(0) > 0; })) {
            problems.push_back(where + ": the parameter's description never arrives");
        }
    }
    EXPECT_EQ(problems, std::vector<std::string>{});
}

// Every colour a window asks the palette for is one of its colours: each window template of the
// data (a template whose element is a root view) is opened by name from the main window, drawn,
// and every view's colour table is built for each colour state of its looks, hidden views
// included; the colours the compiled data names outright are looked up too, for the templates
// that only other views make. The palette names each colour it does not know in its log.
TEST_F(ProductEditorDataTest, EveryWindowOpenedByNameNamesOnlyColoursOfThePalette)
{
    open();
    EditorDataNode compiled;
    readCompiled(compiled);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> windows = editorWindowTemplates(compiled);
    EXPECT_GE(windows.size(), 6u) << "the walk found the window templates";

    auto* mainWindow = dynamic_cast<kep::CView*>(root->findObject(kep::CString("ui.main-window")));
    ASSERT_NE(mainWindow, nullptr);
    // Builds the colour tables of every view below object, with the colour states its looks name.
    std::function<void(kep::CObject*)> lookUpColours = [&](kep::CObject* object) {
        auto* view = dynamic_cast<kep::CView*>(object);
        kep::CViewColorSet* colours = view != nullptr ? view->getColorSet() : nullptr;
        for (kep::CObject* child : object->getChildren()) {
            const kep::CString& state = child->getAttrString("color-state");
            if (colours != nullptr && child->getTag() == "ui:view-state" && !state.isEmpty()) {
                colours->addState(state);
            }
            lookUpColours(child);
        }
        if (colours != nullptr) {
            colours->update();
        }
    };
    // The colours not found since the last call, each once, after where.
    std::vector<std::string> unknown;
    std::size_t seen = 0;
    const auto collectUnknown = [&](const std::string& where) {
        const std::string text = log->text();
        std::istringstream lines(text.substr(std::min(seen, text.size())));
        seen = text.size();
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find("Color not found: ");
            const std::size_t end = line.find(" // ", at);
            if (at == std::string::npos) {
                continue;
            }
            const std::string entry = where + ": " + line.substr(at, end == std::string::npos ? end : end - at);
            if (std::find(unknown.begin(), unknown.end(), entry) == unknown.end()) {
                unknown.push_back(entry);
            }
        }
    };
    lookUpColours(mainWindow);
    collectUnknown("ui.main-window");

    // What the data names in templates that only other views make (edit boxes, list items): each
    // plain "color" with the colour states of the looks below it, and each colour named from the
    // palette's root ("/Name").
    auto* palette = kep::CObject::castObject<kep::CDynamicPalette>(root->findObject(kep::CString("ui.palette")));
    ASSERT_NE(palette, nullptr);
    std::function<void(const EditorDataNode&)> lookUpNamed = [&](const EditorDataNode& node) {
        for (const auto& [name, value] : node.attributes) {
            const bool isColour = name == "color" || (name.size() > 6 && name.ends_with("-color"));
            if (!isColour || value.empty() || value.find('{') != std::string::npos) {
                continue;
            }
            const bool fromRoot = value[0] == '/';
            if (name != "color" && !fromRoot) {
                continue; // a slot name, which the view's base colour completes
            }
            const std::string base = fromRoot ? value.substr(1) : value;
            palette->findColor(kep::CString(base.c_str()), 0.0);
            for (const EditorDataNode& child : node.children) {
                for (const auto& [childName, state] : child.attributes) {
                    if (name == "color" && child.tag == "ui:view-state" && childName == "color-state" && !state.empty()) {
                        palette->findColor(kep::CString((base + "_" + state).c_str()), 0.0);
                    }
                }
            }
        }
        for (const EditorDataNode& child : node.children) {
            lookUpNamed(child);
        }
    };
    lookUpNamed(compiled);
    collectUnknown("the compiled data");
    forEachWindow(windows, [&](const std::string& tag, kep::CView* window) {
        lookUpColours(window);
        collectUnknown(tag);
    });
    EXPECT_EQ(unknown, std::vector<std::string>{});
}

// The loader leaves out a "false" in the data, so a controller written with is-vertical "false"
// keeps its vertical default and a sideways drag of its slider does nothing: every slider's
// controller, in the main window and in each window opened by name, drags along the slider.
TEST_F(ProductEditorDataTest, EverySlidersControllerDragsAlongTheSlider)
{
    open();
    EditorDataNode compiled;
    readCompiled(compiled);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> wrong;
    std::size_t sliders = 0;
    std::function<void(kep::CObject*)> check = [&](kep::CObject* object) {
        if (auto* slider = dynamic_cast<kep::CSimpleSlider*>(object)) {
            for (kep::CObject* child : slider->getChildren()) {
                if (auto* controller = dynamic_cast<kep::CUIParamController*>(child)) {
                    ++sliders;
                    if (controller->isVertical() != slider->isVertical()) {
                        wrong.push_back(controller->getFullName().data8());
                    }
                }
            }
        }
        for (kep::CObject* child : object->getChildren()) {
            check(child);
        }
    };
    check(root->findObject(kep::CString("ui.main-window")));
    forEachWindow(editorWindowTemplates(compiled), [&](const std::string&, kep::CView* window) { check(window); });
    EXPECT_GE(sliders, 6u) << "the walk reached the settings' and the colour editor's sliders";
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

} // namespace
} // namespace glent::test
