#pragma once
// The buses of a component: audio buses with a speaker arrangement, event buses with a channel
// count, and the list of one media type and direction.

#include "Vst3/IComponent.h"
#include "Vst3/SpeakerArrangement.h"

#include <memory>
#include <string>
#include <vector>

namespace Steinberg::Vst {

class Bus {
public:
    Bus(const TChar* name, BusType busType, int32 flags);
    virtual ~Bus() = default;

    bool isActive() const { return active_; }
    void setActive(TBool state) { active_ = state != 0; }
    const std::u16string& getName() const { return name_; }
    void setName(const std::u16string& newName) { name_ = newName; }
    BusType getBusType() const { return busType_; }
    void setBusType(BusType newBusType) { busType_ = newBusType; }
    int32 getFlags() const { return flags_; }
    void setFlags(uint32 newFlags) { flags_ = static_cast<int32>(newFlags); }

    // Fills name, bus type, flags and channel count (mediaType and direction are the list's).
    virtual bool getInfo(BusInfo& info) const;

protected:
    virtual int32 channelCount() const = 0;

private:
    std::u16string name_;
    BusType busType_;
    int32 flags_;
    bool active_ = false;
};

class AudioBus : public Bus {
public:
    AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arr);

    SpeakerArrangement getArrangement() const { return speakerArr_; }
    void setArrangement(const SpeakerArrangement& arr) { speakerArr_ = arr; }

protected:
    int32 channelCount() const override { return SpeakerArr::getChannelCount(speakerArr_); }

private:
    SpeakerArrangement speakerArr_;
};

class EventBus : public Bus {
public:
    EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount);

protected:
    int32 channelCount() const override { return channelCount_; }

private:
    int32 channelCount_;
};

// The buses of one media type and direction, in index order.
class BusList {
public:
    BusList(MediaType type, BusDirection dir) : type_(type), direction_(dir) {}

    MediaType getType() const { return type_; }
    BusDirection getDirection() const { return direction_; }
    int32 size() const { return static_cast<int32>(buses_.size()); }
    // Null for an index out of range.
    Bus* at(int32 index) const;
    // Takes the bus; returns it, or null when memory runs out.
    Bus* append(std::unique_ptr<Bus> bus);
    void clear() { buses_.clear(); }

private:
    MediaType type_;
    BusDirection direction_;
    std::vector<std::unique_ptr<Bus>> buses_;
};

} // namespace Steinberg::Vst
