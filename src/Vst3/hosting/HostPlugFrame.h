#pragma once
// Host side: the frame around a plug-in's editor view. It records every resize the view asks for
// and, when it accepts one, resizes the view (onSize) before it answers, as hosts do. It leads to
// the host's run loop when it has one (Linux::IRunLoop on the frame).

#include "Vst3/FObject.h"
#include "Vst3/IPlugView.h"
#include "Vst3/hosting/HostRunLoop.h"

#include <vector>

namespace Steinberg::Vst {

class HostPlugFrame : public FObject, public IPlugFrame {
public:
    // loop (referenced) is what the frame answers for Linux::IRunLoop; null: no run loop.
    explicit HostPlugFrame(HostRunLoop* loop = nullptr);
    ~HostPlugFrame() override;

    // Records the request; accepted: view->onSize(newSize) and kResultTrue; refused: kResultFalse.
    // kInvalidArgument without view or rectangle.
    tresult resizeView(IPlugView* view, ViewRect* newSize) override;

    void setAcceptsResize(bool accepts) { accepts_ = accepts; }
    const std::vector<ViewRect>& resizeRequests() const { return requests_; }
    HostRunLoop* runLoop() const { return loop_; }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    HostRunLoop* loop_;
    bool accepts_ = true;
    std::vector<ViewRect> requests_;
};

} // namespace Steinberg::Vst
