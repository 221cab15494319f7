#pragma once
// The base of a plug-in's editor view: keeps its controller, its size, the host's parent window
// and frame, and tells the controller when it is attached, removed and destroyed.

#include "Vst3/EditController.h"
#include "Vst3/FObject.h"
#include "Vst3/IPlugView.h"

namespace Steinberg::Vst {

class EditorView : public FObject, public IPlugView {
public:
    // Keeps one reference to controller (may be null); size null gives an empty rectangle.
    explicit EditorView(EditController* controller, ViewRect* size = nullptr);
    ~EditorView() override;

    EditController* getController() const { return controller_; }
    const ViewRect& getRect() const { return rect_; }
    void setRect(const ViewRect& r) { rect_ = r; }
    bool isAttached() const { return systemWindow_ != nullptr; }
    // The host's parent window (an X11 window id on Linux) while attached.
    void* getSystemWindow() const { return systemWindow_; }
    IPlugFrame* getFrame() const { return plugFrame_; }

    // The default supports no platform: kNotImplemented.
    tresult isPlatformTypeSupported(FIDString type) override;
    // Keeps the parent and tells the controller; kInvalidArgument without a parent.
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;
    tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    tresult getSize(ViewRect* size) override;
    // Stores the new rectangle.
    tresult onSize(ViewRect* newSize) override;
    tresult onFocus(TBool state) override;
    // Keeps the frame without a reference, as hosts expect (the frame outlives the view's use).
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(ViewRect* rect) override;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }
    OBJ_METHODS(EditorView, FObject)

protected:
    // Hooks for the derived view.
    virtual void attachedToParent() {}
    virtual void removedFromParent() {}

private:
    EditController* controller_;
    ViewRect rect_;
    void* systemWindow_ = nullptr;
    IPlugFrame* plugFrame_ = nullptr;
};

} // namespace Steinberg::Vst
