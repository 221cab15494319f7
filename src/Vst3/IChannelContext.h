#pragma once
// The host tells a plug-in about the mixer channel it sits on (name, colour, position).

#include "Vst3/IMessage.h"

namespace Steinberg::Vst::ChannelContext {

class IInfoListener : public FUnknown {
public:
    // list holds the keys below that the host knows.
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;

    static constexpr FUID iid{0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0};
};

// Keys of the attribute list.
constexpr const char8* kChannelUIDKey = "channel uid";
constexpr const char8* kChannelUIDLengthKey = "channel uid length";
constexpr const char8* kChannelNameKey = "channel name";
constexpr const char8* kChannelNameLengthKey = "channel name length";
constexpr const char8* kChannelColorKey = "channel color";
constexpr const char8* kChannelIndexKey = "channel index";
constexpr const char8* kChannelIndexNamespaceOrderKey = "channel index namespace order";
constexpr const char8* kChannelIndexNamespaceKey = "channel index namespace";
constexpr const char8* kChannelIndexNamespaceLengthKey = "channel index namespace length";
constexpr const char8* kChannelPluginLocationKey = "channel plugin location";

} // namespace Steinberg::Vst::ChannelContext
