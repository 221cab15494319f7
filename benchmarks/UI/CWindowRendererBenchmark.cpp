// One frame of an editor-sized window (1000 x 600 px, twenty sectors, 161 views: a background,
// 16 panels, 144 knob-sized views, a third of them half transparent): the render tick and the paint
// of everything, serially and with the extra threads the cost rule picks; and the frame of a single
// knob that changed. The window is embedded in the headless back-end, the paint is the back-end's
// "paint" event with the requested rectangle.

#include "Core/CThread.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CColor.h"
#include "Platform/HeadlessWindowBackend.h"
#include "UI/CIntervalTimer.h"
#include "UI/CSector.h"
#include "UI/CUpdateTimer.h"
#include "UI/CWindowBackendLink.h"
#include "UI/CWindowRenderer.h"
#include "ViewBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kep;

class FillView : public CView {
public:
    void draw(CSector* sector) override { fillImageSlot(sector, 1, colour, 255); }
    const CColor* colour = nullptr;
};

struct Node {
    const char* tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
};

// Builds node under parent as the interface loader does: attributes, init, template children,
// the children completely, then initChilds.
CObject* build(CObject* parent, const Node& node)
{
    CObject* child = nullptr;
    freeError(parent->addChild(child, CString(node.tag), CString(node.name.c_str()), false));
    for (const auto& [key, value] : node.attrs) {
        freeError(child->setAttribute(CString(key.c_str()), CString(value.c_str()), false));
    }
    freeError(child->init());
    freeError(child->initTemplateChilds());
    for (const Node& c : node.children) {
        build(child, c);
    }
    freeError(child->initChilds());
    return child;
}

// The outer border that places a view at (x, y) of its parent.
std::string border(int x, int y)
{
    char text[32];
    std::snprintf(text, sizeof text, "L%d T%d", x, y);
    return text;
}

Node fillNode(std::string name, int x, int y, int w, int h, bool halfOpaque)
{
    Node n{"bench:fill-view", std::move(name),
           {{"placement", "overlay"},
            {"alignment-h", "left"},
            {"alignment-v", "top"},
            {"outer-border", border(x, y)},
            {"width", std::to_string(w)},
            {"height", std::to_string(h)}},
           {}};
    if (halfOpaque) {
        n.attrs.push_back({"opacity", "0.5"});
    }
    return n;
}

class EditorWindow {
public:
    EditorWindow() : tree(creators(), "10", "10")
    {
        freeError(tree.root->setAttrPointer(CString(CWindowBackendLink::kAttrBackend), &backend, false));
        freeError(tree.root->setAttrPointer(CString(CWindowBackendLink::kAttrParentWindow),
                                            reinterpret_cast<void*>(std::uintptr_t{1}), false));
        freeError(tree.root->setAttrDouble(CString("VisualScale"), 1.0, false));
        for (int i = 0; i < 4; ++i) {
            auto c = std::make_unique<CColor>();
            c->buildLinearRamp(40 + 50 * i, 200 - 40 * i, 30 * i);
            colours.push_back(std::move(c));
        }
        Node editor{"ui:view",
                    "editor",
                    {{"is-root-view", "true"}, {"window-alignment", "center"}, {"width", "1000"}, {"height", "600"}},
                    {Node{"ui:window-renderer",
                          "window-renderer",
                          {{"is-main-window", "true"}},
                          {{"ui:update-timer", "render-timer", {}, {}},
                           {"ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}}, {}}}},
                     fillNode("bg", 0, 0, 1000, 600, false)}};
        for (int p = 0; p < 16; ++p) {
            Node panel = fillNode("panel" + std::to_string(p), 10 + (p % 4) * 245, 10 + (p / 4) * 145, 235, 135, false);
            for (int k = 0; k < 9; ++k) {
                panel.children.push_back(
                    fillNode("knob" + std::to_string(k), 8 + (k % 3) * 75, 6 + (k / 3) * 42, 48, 38, k % 3 == 1));
            }
            editor.children.push_back(std::move(panel));
        }
        root = static_cast<CView*>(build(tree.window->getParent(), editor));
        renderer = static_cast<CWindowRenderer*>(root->findChild(CString("window-renderer")));
        colourViews(root, 0);
        knob = static_cast<CView*>(root->findChild(CString("panel5"))->findChild(CString("knob4")));
    }
    ~EditorWindow() { CWindowRenderer::forceRenderThreads(-1); }

    static const CreatorEntry* creators()
    {
        static const CreatorEntry entries[] = {
            {"bench:fill-view", &createObject<FillView>, &CView::describeClass},
            {"ui:interval-timer", &createObject<CIntervalTimer>, &CIntervalTimer::describeClass},
            {"ui:update-timer", &createObject<CUpdateTimer>, &CUpdateTimer::describeClass},
            {"ui:window-renderer", &createObject<CWindowRenderer>, &CWindowRenderer::describeClass},
            {"", nullptr, nullptr},
        };
        return entries;
    }

    // One frame: the tick moves the views' requests into the sector map, the paint renders and
    // presents them. x, y, w, h: the back-end's paint rectangle (points).
    void frame(const std::vector<CView*>& changed, double x, double y, double w, double h)
    {
        for (CView* view : changed) {
            view->invalidate();
        }
        freeError(renderer->runEvent(CString("render-timer")));
        CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        args.setDouble("width", w);
        args.setDouble("height", h);
        freeError(renderer->runEvent(CString("paint"), args));
    }

    platform::HeadlessWindowBackend backend;
    glent::bench::EditorTree tree;
    std::vector<std::unique_ptr<CColor>> colours;
    CView* root = nullptr;
    CWindowRenderer* renderer = nullptr;
    CView* knob = nullptr;
    std::vector<CView*> views; // every fill view

private:
    void colourViews(CObject* parent, int depth)
    {
        int i = 0;
        for (CObject* child : parent->getChildren()) {
            if (auto* v = dynamic_cast<FillView*>(child)) {
                v->colour = colours[static_cast<std::size_t>((depth + i++) % 4)].get();
                views.push_back(v);
                colourViews(v, depth + 1);
            }
        }
    }
};

// Arg 0: the UI thread alone; 1: the extra threads the cost rule picks on this machine.
void BM_WindowRendererFullFrame(benchmark::State& state)
{
    // Drawing threads stay between paints, as in the product.
    CThread::initNameRegistry();
    CWorkerThreadPool::initIdleList();
    EditorWindow editor;
    CWindowRenderer::forceRenderThreads(state.range(0) == 0 ? 0 : -1);
    editor.frame(editor.views, 0, 0, 1000, 600);
    for (auto _ : state) {
        editor.frame(editor.views, 0, 0, 1000, 600);
    }
    state.SetLabel(state.range(0) == 0 ? "serial" : "cost rule");
}
BENCHMARK(BM_WindowRendererFullFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WindowRendererOneKnob(benchmark::State& state)
{
    EditorWindow editor;
    editor.frame(editor.views, 0, 0, 1000, 600);
    const CRectD r = editor.knob->getTotalRect();
    const std::vector<CView*> knob{editor.knob};
    for (auto _ : state) {
        editor.frame(knob, r.x, r.y, r.width, r.height);
    }
}
BENCHMARK(BM_WindowRendererOneKnob)->Unit(benchmark::kMicrosecond);

} // namespace
