#include "Vst3/EditorView.h"

namespace Steinberg::Vst {

EditorView::EditorView(EditController* controller, ViewRect* size) : controller_(controller)
{
    if (size) {
        rect_ = *size;
    }
    if (controller_) {
        controller_->addRef();
    }
}

EditorView::~EditorView()
{
    if (controller_) {
        controller_->editorDestroyed(this);
        controller_->release();
    }
}

tresult EditorView::isPlatformTypeSupported(FIDString /*type*/)
{
    return kNotImplemented;
}

tresult EditorView::attached(void* parent, FIDString /*type*/)
{
    if (parent == nullptr) {
        return kInvalidArgument;
    }
    systemWindow_ = parent;
    attachedToParent();
    if (controller_) {
        controller_->editorAttached(this);
    }
    return kResultOk;
}

tresult EditorView::removed()
{
    systemWindow_ = nullptr;
    removedFromParent();
    if (controller_) {
        controller_->editorRemoved(this);
    }
    return kResultOk;
}

tresult EditorView::onWheel(float /*distance*/)
{
    return kResultFalse;
}

tresult EditorView::onKeyDown(char16 /*key*/, int16 /*keyCode*/, int16 /*modifiers*/)
{
    return kResultFalse;
}

tresult EditorView::onKeyUp(char16 /*key*/, int16 /*keyCode*/, int16 /*modifiers*/)
{
    return kResultFalse;
}

tresult EditorView::getSize(ViewRect* size)
{
    if (size == nullptr) {
        return kInvalidArgument;
    }
    *size = rect_;
    return kResultTrue;
}

tresult EditorView::onSize(ViewRect* newSize)
{
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    rect_ = *newSize;
    return kResultTrue;
}

tresult EditorView::onFocus(TBool /*state*/)
{
    return kResultFalse;
}

tresult EditorView::setFrame(IPlugFrame* frame)
{
    plugFrame_ = frame;
    return kResultTrue;
}

tresult EditorView::canResize()
{
    return kResultFalse;
}

tresult EditorView::checkSizeConstraint(ViewRect* /*rect*/)
{
    return kResultFalse;
}

tresult EditorView::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, IPlugView::iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
