#pragma once
// The host application, passed as context to IPluginBase::initialize.

#include "Vst3/FUnknown.h"
#include "Vst3/VstTypes.h"

namespace Steinberg::Vst {

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    // Creates a host object (IMessage or IAttributeList) and gives obj its interface iid.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

    static constexpr FUID iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
};

} // namespace Steinberg::Vst
