/*
 * Builds the object trees that view benchmarks run in and takes them down again. EditorTree first
 * registers the creators, then sets up the shared root and the instance root, and uses make to
 * hang the services and the root view below "ui". Benchmarks add their own objects with make or by
 * running the same phases themselves. The class registry and the shared root are global, so only
 * one EditorTree may exist at a time.
 */
#pragma once
// An editor tree for the view benchmarks: the view creators (and the caller's own), a shared root,
// an instance root with "ui", its window services and palette, and the root view "ui.main".

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CObjectEventRegistry.h"
#include "UI/CDynamicPalette.h"
#include "UI/CStdEventBridge.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

#include <initializer_list>
#include <utility>

namespace glent::bench {

// A new object by tag with creation attributes, through all init phases; errors are dropped.
inline kep::CObject* make(kep::CObject* parent, const char* tag, const char* name,
                          std::initializer_list<std::pair<const char*, const char*>> attrs)
{
    // The new object comes back through this reference. Attributes are set before init so that
    // init can see them. An object that needs children of its own before initChilds cannot be
    // built with this function.
    kep::CObject* child = nullptr;
    kep::freeError(parent->addChild(child, kep::CString(tag), kep::CString(name), false));
    for (const auto& [key, value] : attrs) {
        kep::freeError(child->setAttribute(kep::CString(key), kep::CString(value), false));
    }
    kep::freeError(child->init());
    kep::freeError(child->initTemplateChilds());
    kep::freeError(child->initChilds());
    return child;
}

class EditorTree {
public:
    // extraCreators (may be null) is registered after the view creators.
    EditorTree(const kep::CreatorEntry* extraCreators, const char* width, const char* height)
    {
        // The registry has to be ready before creators are registered, and the tags have to be
        // registered before make asks for them.
        kep::CObjectClassInfo::initPlain();
        static const kep::CreatorEntry creators[] = {
            {"core:object", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"ui:dynamic-palette", &kep::createObject<kep::CDynamicPalette>, &kep::describeObject},
            {"ui:ui-event-bridge", &kep::createObject<kep::CStdEventBridge>, &kep::describeObject},
            {"ui:view", &kep::createObject<kep::CView>, &kep::CView::describeClass},
            {"ui:window-shared-data", &kep::createObject<kep::CWindowSharedData>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        kep::freeError(kep::CObjectClassInfo::registerCreators(creators));
        if (extraCreators != nullptr) {
            kep::freeError(kep::CObjectClassInfo::registerCreators(extraCreators));
        }
        // The shared root is in place before the first object of the instance tree is created.
        shared = new kep::CObject();
        shared->initAsRoot(nullptr);
        kep::CObject::setSharedRoot(shared);
        root = new kep::CObject();
        root->initAsRoot(new kep::CObjectEventRegistry());
        // "ui" comes first as the parent of the rest, and the view last, when the shared data and
        // the palette beside it already exist.
        kep::CObject* ui = make(root, "ui:ui-event-bridge", "ui", {});
        sharedData = static_cast<kep::CWindowSharedData*>(make(ui, "ui:window-shared-data", "window-shared-data", {}));
        palette = static_cast<kep::CDynamicPalette*>(make(ui, "ui:dynamic-palette", "palette", {}));
        window = static_cast<kep::CView*>(
            make(ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", width}, {"height", height}}));
    }
    ~EditorTree()
    {
        // Teardown runs backwards: the instance tree goes while the shared root is still set, the
        // global pointer is cleared before its object is destroyed, and the class registry goes
        // last, when neither tree is left.
        root->destroy();
        kep::CObject::setSharedRoot(nullptr);
        shared->destroy();
        kep::CObjectClassInfo::releaseAll();
    }
    // A copy would destroy the same two roots a second time.
    EditorTree(const EditorTree&) = delete;
    EditorTree& operator=(const EditorTree&) = delete;

    // The destructor destroys the two roots; the other three pointers refer to objects inside the
    // instance tree and end with it.
    kep::CObject* shared = nullptr;
    kep::CObject* root = nullptr;
    kep::CWindowSharedData* sharedData = nullptr;
    kep::CDynamicPalette* palette = nullptr;
    kep::CView* window = nullptr;
};

} // namespace glent::bench
