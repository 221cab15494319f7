#pragma once
// The common base of the processing and the controller side: keeps the host context between
// initialize and terminate and the connection point of the other side.

#include "Vst3/FObject.h"
#include "Vst3/IMessage.h"
#include "Vst3/IPluginBase.h"

namespace Steinberg::Vst {

class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint {
public:
    ComponentBase() = default;
    ~ComponentBase() override;

    // Main thread. Keeps the context (one reference, may be null); kResultFalse when already
    // initialised (until terminate).
    tresult initialize(FUnknown* context) override;
    // Main thread. Releases the context and the connection.
    tresult terminate() override;

    // Main thread. Keeps other (one reference); kResultFalse when already connected.
    tresult connect(IConnectionPoint* other) override;
    // Main thread. kResultFalse when other is not the connected point.
    tresult disconnect(IConnectionPoint* other) override;
    // Messages from the other side; the default takes none (kResultFalse).
    tresult notify(IMessage* message) override;

    FUnknown* getHostContext() const { return hostContext_; }
    IConnectionPoint* getPeer() const { return peerConnection_; }
    // A new message from the host (one reference for the caller), or null without a host.
    IMessage* allocateMessage() const;
    // Sends message to the connected point; kResultFalse without one.
    tresult sendMessage(IMessage* message) const;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }
    OBJ_METHODS(ComponentBase, FObject)

private:
    FUnknown* hostContext_ = nullptr;
    IConnectionPoint* peerConnection_ = nullptr;
    bool initialized_ = false;
};

} // namespace Steinberg::Vst
