/*
 * Creates a message together with its attribute list and drops its reference to the list when
 * destroyed. getAttributes adds no reference, so a caller that keeps the list longer than the
 * message must add one.
 */
#include "Vst3/hosting/HostMessage.h"

namespace Steinberg::Vst {

HostMessage::HostMessage() : attributes_(new HostAttributeList) {}

HostMessage::~HostMessage()
{
    attributes_->release();
}

tresult HostMessage::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IMessage::iid)) {
        addRef();
        *obj = static_cast<IMessage*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
