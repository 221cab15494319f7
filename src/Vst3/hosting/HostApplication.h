#pragma once
// Host side: the host application object passed to initialize and to the factory's
// setHostContext. It names the host, creates messages and attribute lists for the plug-in, and
// leads to the host's Linux run loop (IRunLoop).

#include "Vst3/FObject.h"
#include "Vst3/IHostApplication.h"
#include "Vst3/hosting/HostRunLoop.h"

#include <string>

namespace Steinberg::Vst {

class HostApplication : public FObject, public IHostApplication {
public:
    explicit HostApplication(std::string name = "Command-line VST3 host");

    tresult getName(String128 name) override;
    // cid and iid IMessage::iid or IAttributeList::iid; kResultFalse for anything else.
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

    // Also answers Linux::IRunLoop with the run loop, unless offerRunLoop(false).
    tresult queryInterface(const TUID iid, void** obj) override;
    // Before the plug-in is made: false makes the host context answer no run loop, as hosts that
    // hand one to an editor's frame only do (the frame may still lead to runLoop()).
    void offerRunLoop(bool offer) { offersRunLoop_ = offer; }
    bool offersRunLoop() const { return offersRunLoop_; }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    // Main thread: the host turns it between process calls.
    HostRunLoop& runLoop() { return *runLoop_.get(); }

private:
    std::string name_;
    IPtr<HostRunLoop> runLoop_;
    bool offersRunLoop_ = true;
};

} // namespace Steinberg::Vst
