/*
 * Answers a plug-in's questions about its host: the name, new messages and attribute lists, and
 * the run loop. createInstance builds an object and hands it out through that object's own
 * queryInterface. The run loop is a separate object made with the host, and queryInterface passes
 * requests for it on.
 */
#include "Vst3/hosting/HostApplication.h"

#include "Vst3/StringConvert.h"
#include "Vst3/hosting/HostAttributeList.h"
#include "Vst3/hosting/HostMessage.h"

#include <new>

namespace Steinberg::Vst {

HostApplication::HostApplication(std::string name)
    : name_(std::move(name)), runLoop_(IPtr<HostRunLoop>::adopt(new HostRunLoop))
{
}

tresult HostApplication::getName(String128 name)
{
    if (name == nullptr) {
        return kInvalidArgument;
    }
    StringConvert::toUtf16(name_.c_str(), name, 128);
    return kResultTrue;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    *obj = nullptr;
    FObject* created = nullptr;
    // Class and interface must name the same type: asking for an IAttributeList on a message class
    // gives kResultFalse.
    if (iidEqual(cid, IMessage::iid) && iidEqual(iid, IMessage::iid)) {
        created = new (std::nothrow) HostMessage;
    } else if (iidEqual(cid, IAttributeList::iid) && iidEqual(iid, IAttributeList::iid)) {
        created = new (std::nothrow) HostAttributeList;
    } else {
        return kResultFalse;
    }
    if (created == nullptr) {
        return kOutOfMemory;
    }
    // queryInterface takes the caller's reference and release drops the one from creation, so the
    // caller ends up as the owner. Releasing first would destroy the object before it is handed
    // out.
    const tresult result = created->queryInterface(iid, obj);
    created->release();
    return result;
}

tresult HostApplication::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IHostApplication::iid)) {
        addRef();
        *obj = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, Linux::IRunLoop::iid)) {
        if (!offersRunLoop_) {
            *obj = nullptr;
            return kNoInterface;
        }
        // The reference is counted on the loop, not on this object.
        return runLoop_->queryInterface(iid, obj);
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
