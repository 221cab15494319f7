#pragma once
// Host side: the host application object passed to initialize. It names the host and creates
// messages and attribute lists for the plug-in.

#include "Vst3/FObject.h"
#include "Vst3/IHostApplication.h"

#include <string>

namespace Steinberg::Vst {

class HostApplication : public FObject, public IHostApplication {
public:
    explicit HostApplication(std::string name = "Command-line VST3 host");

    tresult getName(String128 name) override;
    // cid and iid IMessage::iid or IAttributeList::iid; kResultFalse for anything else.
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    std::string name_;
};

} // namespace Steinberg::Vst
