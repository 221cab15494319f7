#pragma once
// The controller side: the parameter container behind IEditController, and edits forwarded to
// the host's component handler.

#include "Vst3/ComponentBase.h"
#include "Vst3/IEditController.h"
#include "Vst3/ParameterContainer.h"

#include <atomic>

namespace Steinberg::Vst {

class EditorView;

class EditController : public ComponentBase, public IEditController {
public:
    EditController() = default;
    ~EditController() override;

    // Main thread.
    tresult initialize(FUnknown* context) override;
    // Main thread. Removes every parameter and lets go of the component handler.
    tresult terminate() override;

    // The defaults keep no state: kNotImplemented.
    tresult setComponentState(IBStream* state) override;
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;

    int32 getParameterCount() override;
    // kResultFalse for an index out of range.
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID tag, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID tag) override;
    // kResultFalse for an unknown id.
    tresult setParamNormalized(ParamID tag, ParamValue value) override;
    // Main thread. Keeps the handler (one reference); null forgets it.
    tresult setComponentHandler(IComponentHandler* handler) override;
    // The default has no editor.
    IPlugView* createView(FIDString name) override;

    // Any thread. Forwarded to the component handler; kResultFalse without one.
    virtual tresult beginEdit(ParamID tag);
    virtual tresult performEdit(ParamID tag, ParamValue valueNormalized);
    virtual tresult endEdit(ParamID tag);
    // Main thread. Asks the host to restart the component (RestartFlags); kResultFalse without a handler.
    virtual tresult restartComponent(int32 flags);

    virtual Parameter* getParameterObject(ParamID tag) { return parameters.getParameter(tag); }
    IComponentHandler* getComponentHandler() const { return componentHandler_.load(std::memory_order_acquire); }

    // Told by EditorView about its life cycle.
    virtual void editorAttached(EditorView* /*editor*/) {}
    virtual void editorRemoved(EditorView* /*editor*/) {}
    virtual void editorDestroyed(EditorView* /*editor*/) {}

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return ComponentBase::addRef(); }
    uint32 release() override { return ComponentBase::release(); }
    OBJ_METHODS(EditController, ComponentBase)

protected:
    ParameterContainer parameters;

private:
    std::atomic<IComponentHandler*> componentHandler_{nullptr};
};

} // namespace Steinberg::Vst
