#pragma once
// CAudioWrapperVST3Editor: the plug-in's editor as the host sees it. It draws nothing itself: when
// the host attaches it to a parent, it opens the window back-end of the host's platform type on the
// host's run loop, builds a fresh UI root with the facts the interface data needs, loads
// "UserInterface.xml" into it and keeps the main window's renderer, which then shows its content
// view inside the parent. Removing it undoes all of that. It also reports and enforces the editor's
// size and passes size changes between the host and the content view.
//
// Implementation notes:
// - Every call comes on the host's UI thread; the UI tree, its timers and the back-end live there.
// - While attached, the framework's main loop is turned from the editor's run loop (the frame's,
//   else the host context's). A window back-end that turns it itself (X11: when the loop's timers
//   are due, on input and on posted calls, asleep otherwise) delivers the instance's notices after
//   each turn; otherwise a timer of the editor's turns it every 4 ms and delivers them. Either
//   way, a notice or announcement the instance owes wakes the editor's loop by itself (the
//   instance's wake-up descriptor on it, unless the host's own loop watches it already).
// - Run-loop registrations are made here in attached and removed in removed, never in other calls.
// - Teardown order (removed, a failed attach, destruction): every run-loop registration first, so
//   no callback reaches a half-destroyed tree; then the UI root; then the back-end.
// - The host's calls, and the calls of the editor's run-loop handlers, count themselves with the
//   instance's process gate (needing the module only, not the instance's initialisation): the
//   module's teardown waits for one inside, and turns later ones away (kResultFalse). An editor
//   destroyed after the teardown unregisters from the host's loop and leaves its UI tree and
//   back-end as they are: both are built on shared objects the teardown freed.
// - resizeView is never called from inside onSize: the host is resizing already.

#include "Audio/VST/CProcessCallGate.h"
#include "Platform/PlatformTypes.h"
#include "Vst3/EditorView.h"
#include "Vst3/IPlugView.h"

#include <memory>
#include <string>

namespace kep {

class CAudioWrapperVST3;
class CHostRunLoopVST3;
class CObject;
class CWindowRenderer;

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView, public Steinberg::IPlugViewContentScaleSupport {
public:
    // Where the renderer is found below the UI root.
    static constexpr const char* kRendererPath = "ui.main-window.window-renderer";
    static constexpr const char* kPluginTech = "VST3 PlugIn Technology by Steinberg";
    // The period of the timer that turns the main loop for a back-end that does not, ms.
    static constexpr Steinberg::uint64 kPumpPeriodMs = 4;

    // Main thread. The view of wrapper (referenced) with the rectangle rect; the display scale is
    // the wrapper's UI scale now.
    CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper, Steinberg::ViewRect* rect);
    // Main thread. Undoes an attachment that is still there.
    ~CAudioWrapperVST3Editor() override;

    // ---- IPlugView ----
    // kResultTrue for a type the platform layer has a back-end for (PlatformTypes).
    Steinberg::tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
    // kResultTrue once the UI runs inside parent. kResultFalse when already attached, for an
    // unsupported type or a host without run loop (nothing is created then), or when opening fails
    // (everything undone, the parent forgotten); kInvalidArgument without parent.
    Steinberg::tresult attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult removed() override;
    // Headless parent: the renderer's wheel turn (down for a negative distance), kResultTrue. In a
    // display our window gets the wheel itself: kResultFalse.
    Steinberg::tresult onWheel(float distance) override;
    // The host's new size: kept as the view's rectangle; with window resizing also stored as the
    // editor size and given to the content view (without, the content keeps the editor size). A
    // side below 1 changes nothing (kResultFalse).
    Steinberg::tresult onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult canResize() override;
    // Raises the rectangle to the minimum editor size (kResultTrue); kResultFalse without minimum.
    Steinberg::tresult checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // ---- IPlugViewContentScaleSupport ----
    // The host's factor is not used: the size comes from the product's UI scale. kResultFalse.
    Steinberg::tresult setContentScaleFactor(ScaleFactor factor) override;

    // Main thread. Asks the host frame to take the wrapper's editor size; false when not attached,
    // inside onSize, without frame, or refused (the rectangle then stays).
    bool requestResize();

    CObject* getUIRoot() const noexcept { return m_uiRoot; }
    CWindowRenderer* getRenderer() const noexcept { return m_renderer; }
    platform::WindowBackend* getBackend() const noexcept { return m_backend.get(); }
    double getDisplayScale() const noexcept { return m_displayScale; }

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return EditorView::addRef(); }
    Steinberg::uint32 release() override { return EditorView::release(); }
    OBJ_METHODS(CAudioWrapperVST3Editor, EditorView)

private:
    // Any thread: a host call into the editor, counted with the instance's gate.
    CProcessCallGate::CHostCall hostCall() const noexcept;
    // Host's run loop for the editor: the frame's, else the one the instance got from the host.
    Steinberg::Linux::IRunLoop* findRunLoop() const;
    // Sets the attributes of a new UI root; a failing setter is logged and the rest go on.
    void setRootAttributes(void* parent);
    // A failed attach: one log line (when given), everything undone, the parent forgotten.
    Steinberg::tresult failAttach(const std::string& logLine);
    // Unregisters, destroys the UI tree, then the back-end.
    void tearDown();
    // The back-end's report of a new content size (device pixels).
    void onContentResized(platform::Size size);
    // Asks the host frame for rect; false when refused.
    bool askFrame(Steinberg::ViewRect rect);

    CAudioWrapperVST3* m_wrapper;
    // The instance's root; the UI root's "BaseConnectorRootPtr" points at this field.
    CObject* m_instanceRoot;
    CObject* m_uiRoot = nullptr;
    CWindowRenderer* m_renderer = nullptr;
    double m_displayScale;
    std::string m_type;
    std::unique_ptr<CHostRunLoopVST3> m_runLoop;
    bool m_usesEditorLoop = false;
    std::unique_ptr<platform::WindowBackend> m_backend;
    bool m_inOnSize = false;
};

} // namespace kep
