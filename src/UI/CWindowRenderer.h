#pragma once
// The renderer of one window ("ui:window-renderer"): it owns the native window of a root view and
// runs its layout, timers and painting. For now only the type exists, so views can find their
// window through the root view's "window" attribute; the events it handles come with its body.
//
// Main thread only.

#include "Core/CObject.h"

namespace kep {

class CWindowRenderer : public CObject {
public:
    CWindowRenderer() = default;
};

} // namespace kep
