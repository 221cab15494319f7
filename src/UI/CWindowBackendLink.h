#pragma once
// How an editor tree reaches its window back-end. The tree's root carries it as the pointer
// attribute "WindowBackend" beside the host's window in "ParentWindow" (the editor sets both when it
// opens); a tree without one uses the process-wide headless back-end. Every window renderer of the
// tree asks here, so all windows of one editor share one back-end.

#include "Platform/WindowBackend.h"

namespace kep {

class CAttrMap;
class CObject;

class CWindowBackendLink {
public:
    static constexpr const char* kAttrBackend = "WindowBackend";
    static constexpr const char* kAttrParentWindow = "ParentWindow";

    // UI thread. The back-end of object's tree.
    static platform::WindowBackend& backendOf(const CObject& object);
    // UI thread. The host window named by the root's "ParentWindow"; 0 when it holds none.
    static platform::ParentHandle parentWindowOf(const CObject& object);
    // Copies the event's arguments into args: integers as int (saturated to 32 bits), floats as
    // double, texts as literal text (a path named "123" or "true" stays text).
    static void toArgs(const platform::WindowEvent& event, CAttrMap& args);
};

} // namespace kep
