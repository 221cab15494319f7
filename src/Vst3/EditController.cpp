#include "Vst3/EditController.h"

namespace Steinberg::Vst {

EditController::~EditController()
{
    if (IComponentHandler* handler = componentHandler_.exchange(nullptr)) {
        handler->release();
    }
}

tresult EditController::initialize(FUnknown* context)
{
    return ComponentBase::initialize(context);
}

tresult EditController::terminate()
{
    parameters.removeAll();
    // This class's own: a derived class's setComponentHandler may be closed to the host from
    // terminate on, and the handler must go all the same.
    EditController::setComponentHandler(nullptr);
    return ComponentBase::terminate();
}

tresult EditController::setComponentState(IBStream* /*state*/)
{
    return kNotImplemented;
}

tresult EditController::setState(IBStream* /*state*/)
{
    return kNotImplemented;
}

tresult EditController::getState(IBStream* /*state*/)
{
    return kNotImplemented;
}

int32 EditController::getParameterCount()
{
    return parameters.getParameterCount();
}

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    const Parameter* p = parameters.getParameterByIndex(paramIndex);
    if (p == nullptr) {
        return kResultFalse;
    }
    info = p->getInfo();
    return kResultTrue;
}

tresult EditController::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string)
{
    const Parameter* p = getParameterObject(tag);
    if (p == nullptr || string == nullptr) {
        return kResultFalse;
    }
    p->toString(valueNormalized, string);
    return kResultTrue;
}

tresult EditController::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized)
{
    const Parameter* p = getParameterObject(tag);
    if (p == nullptr || string == nullptr) {
        return kResultFalse;
    }
    return p->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

ParamValue EditController::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized)
{
    const Parameter* p = getParameterObject(tag);
    return p ? p->toPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID tag, ParamValue plainValue)
{
    const Parameter* p = getParameterObject(tag);
    return p ? p->toNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID tag)
{
    const Parameter* p = getParameterObject(tag);
    return p ? p->getNormalized() : 0.;
}

tresult EditController::setParamNormalized(ParamID tag, ParamValue value)
{
    Parameter* p = getParameterObject(tag);
    if (p == nullptr) {
        return kResultFalse;
    }
    p->setNormalized(value);
    return kResultTrue;
}

tresult EditController::setComponentHandler(IComponentHandler* handler)
{
    if (handler == getComponentHandler()) {
        return kResultTrue;
    }
    if (handler) handler->addRef();
    if (IComponentHandler* old = componentHandler_.exchange(handler, std::memory_order_acq_rel)) {
        old->release();
    }
    return kResultTrue;
}

IPlugView* EditController::createView(FIDString /*name*/)
{
    return nullptr;
}

tresult EditController::beginEdit(ParamID tag)
{
    IComponentHandler* handler = getComponentHandler();
    return handler ? handler->beginEdit(tag) : kResultFalse;
}

tresult EditController::performEdit(ParamID tag, ParamValue valueNormalized)
{
    IComponentHandler* handler = getComponentHandler();
    return handler ? handler->performEdit(tag, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID tag)
{
    IComponentHandler* handler = getComponentHandler();
    return handler ? handler->endEdit(tag) : kResultFalse;
}

tresult EditController::restartComponent(int32 flags)
{
    IComponentHandler* handler = getComponentHandler();
    return handler ? handler->restartComponent(flags) : kResultFalse;
}

tresult EditController::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, IEditController::iid)) {
        addRef();
        *obj = static_cast<IEditController*>(this);
        return kResultOk;
    }
    return ComponentBase::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
