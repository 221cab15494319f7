#pragma once
// The owner of the editor's thread context ("ui:ui-event-bridge"): the editor's data makes the
// top object of its tree one, so every view, window and control below it runs its event handlers
// on the thread that created it (the main thread, on which editors are built). Events sent to them
// on that thread run at once; events sent on other threads arrive through its CUIEventBridge on the
// main loop.
//
// Register it with {"ui:ui-event-bridge", &createObject<CStdEventBridge>, &describeObject}.

#include "Core/CObjectEventBridgeHandler.h"

namespace kep {

class CUIEventBridge;

class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    // Makes its CUIEventBridge and becomes the context owner of the constructing thread.
    CStdEventBridge();
    // Destroys the bridge.
    ~CStdEventBridge() override;

    // Drops the calls still waiting in the bridge, then CObject::deinit.
    CError* deinit() override;

    CUIEventBridge* getUIBridge() const noexcept { return m_uiBridge; }

private:
    CUIEventBridge* m_uiBridge; // owned
};

} // namespace kep
