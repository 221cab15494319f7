#include "Vst3/Bus.h"

#include "Vst3/StringConvert.h"

namespace Steinberg::Vst {

Bus::Bus(const TChar* name, BusType busType, int32 flags)
    : name_(name ? name : u""), busType_(busType), flags_(flags), active_((flags & BusInfo::kDefaultActive) != 0)
{
}

bool Bus::getInfo(BusInfo& info) const
{
    StringConvert::copy(name_.c_str(), info.name, 128);
    info.busType = busType_;
    info.flags = static_cast<uint32>(flags_);
    info.channelCount = channelCount();
    return true;
}

AudioBus::AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arr)
    : Bus(name, busType, flags), speakerArr_(arr)
{
}

EventBus::EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount)
    : Bus(name, busType, flags), channelCount_(channelCount)
{
}

Bus* BusList::at(int32 index) const
{
    if (index < 0 || index >= size()) {
        return nullptr;
    }
    return buses_[static_cast<std::size_t>(index)].get();
}

Bus* BusList::append(std::unique_ptr<Bus> bus)
{
    if (!bus) {
        return nullptr;
    }
    try {
        buses_.push_back(std::move(bus));
    } catch (...) {
        return nullptr;
    }
    return buses_.back().get();
}

} // namespace Steinberg::Vst
