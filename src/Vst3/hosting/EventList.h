#pragma once
// Host side: the events handed to one process call, with room reserved up front.

#include "Vst3/FObject.h"
#include "Vst3/IEvents.h"

#include <vector>

namespace Steinberg::Vst {

class EventList : public FObject, public IEventList {
public:
    explicit EventList(int32 maxEvents = 128);

    int32 getEventCount() override { return static_cast<int32>(events_.size()); }
    // kResultFalse for an index out of range.
    tresult getEvent(int32 index, Event& e) override;
    // kResultFalse when the list is full.
    tresult addEvent(Event& e) override;
    void clear() { events_.clear(); }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    std::size_t capacity_;
    std::vector<Event> events_;
};

} // namespace Steinberg::Vst
