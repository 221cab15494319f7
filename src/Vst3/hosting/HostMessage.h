#pragma once
// Host side: a message with an id and an attribute list, as IHostApplication creates them.

#include "Vst3/FObject.h"
#include "Vst3/hosting/HostAttributeList.h"

#include <string>

namespace Steinberg::Vst {

class HostMessage : public FObject, public IMessage {
public:
    HostMessage();
    ~HostMessage() override;

    FIDString getMessageID() override { return id_.c_str(); }
    void setMessageID(FIDString id) override { id_ = id ? id : ""; }
    IAttributeList* getAttributes() override { return attributes_; }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    std::string id_;
    HostAttributeList* attributes_;
};

} // namespace Steinberg::Vst
