/*
 * Handles resize requests from an editor view and leads the view to the host's run loop. The frame
 * holds one reference to the loop, if given one, for its whole life.
 */
#include "Vst3/hosting/HostPlugFrame.h"

namespace Steinberg::Vst {

HostPlugFrame::HostPlugFrame(HostRunLoop* loop) : loop_(loop)
{
    if (loop_ != nullptr) {
        loop_->addRef();
    }
}

HostPlugFrame::~HostPlugFrame()
{
    if (loop_ != nullptr) {
        loop_->release();
    }
}

tresult HostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr) {
        return kInvalidArgument;
    }
    // Recorded before the decision, so resizeRequests lists refused sizes too.
    requests_.push_back(*newSize);
    if (!accepts_) {
        return kResultFalse;
    }
    // The view is told its new size within its own request, so onSize runs before resizeView
    // returns. The result of onSize does not change the answer.
    view->onSize(newSize);
    return kResultTrue;
}

tresult HostPlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, IPlugFrame::iid)) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (iidEqual(iid, Linux::IRunLoop::iid)) {
        if (loop_ == nullptr) {
            *obj = nullptr;
            return kNoInterface;
        }
        return loop_->queryInterface(iid, obj);
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
