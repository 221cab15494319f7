#include "Vst3/ComponentBase.h"

#include "Vst3/IHostApplication.h"

namespace Steinberg::Vst {

ComponentBase::~ComponentBase()
{
    if (peerConnection_) peerConnection_->release();
    if (hostContext_) hostContext_->release();
}

tresult ComponentBase::initialize(FUnknown* context)
{
    if (initialized_) {
        return kResultFalse;
    }
    initialized_ = true;
    hostContext_ = context;
    if (hostContext_) hostContext_->addRef();
    return kResultOk;
}

tresult ComponentBase::terminate()
{
    initialized_ = false;
    if (peerConnection_) {
        peerConnection_->release();
        peerConnection_ = nullptr;
    }
    if (hostContext_) {
        hostContext_->release();
        hostContext_ = nullptr;
    }
    return kResultOk;
}

tresult ComponentBase::connect(IConnectionPoint* other)
{
    if (other == nullptr) {
        return kInvalidArgument;
    }
    if (peerConnection_) {
        return kResultFalse;
    }
    peerConnection_ = other;
    peerConnection_->addRef();
    return kResultOk;
}

tresult ComponentBase::disconnect(IConnectionPoint* other)
{
    if (peerConnection_ == nullptr || other != peerConnection_) {
        return kResultFalse;
    }
    peerConnection_->release();
    peerConnection_ = nullptr;
    return kResultOk;
}

tresult ComponentBase::notify(IMessage* message)
{
    return message ? kResultFalse : kInvalidArgument;
}

IMessage* ComponentBase::allocateMessage() const
{
    auto host = IPtr<IHostApplication>::query(hostContext_);
    if (!host) {
        return nullptr;
    }
    // Aligned as every id the plug-in hands out (see FUID).
    alignas(16) TUID cid;
    alignas(16) TUID iid;
    IMessage::iid.toTUID(cid);
    IMessage::iid.toTUID(iid);
    void* obj = nullptr;
    if (host->createInstance(cid, iid, &obj) != kResultOk) {
        return nullptr;
    }
    return static_cast<IMessage*>(obj);
}

tresult ComponentBase::sendMessage(IMessage* message) const
{
    if (message == nullptr) {
        return kInvalidArgument;
    }
    return peerConnection_ ? peerConnection_->notify(message) : kResultFalse;
}

tresult ComponentBase::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, IPluginBase::iid)) {
        addRef();
        *obj = static_cast<IPluginBase*>(this);
        return kResultOk;
    }
    if (iidEqual(iid, IConnectionPoint::iid)) {
        addRef();
        *obj = static_cast<IConnectionPoint*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
