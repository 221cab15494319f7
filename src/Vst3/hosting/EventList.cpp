/*
 * Keeps the events in a list of fixed room: addEvent appends copies until the list is full, and
 * getEvent copies them out by index in the order they were added.
 */
#include "Vst3/hosting/EventList.h"

namespace Steinberg::Vst {

// A negative maxEvents counts as 0, which makes a list that refuses every event.
EventList::EventList(int32 maxEvents) : capacity_(static_cast<std::size_t>(maxEvents < 0 ? 0 : maxEvents))
{
    events_.reserve(capacity_);
}

tresult EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= getEventCount()) {
        return kResultFalse;
    }
    e = events_[static_cast<std::size_t>(index)];
    return kResultTrue;
}

tresult EventList::addEvent(Event& e)
{
    // Stopping here keeps push_back within the room reserved by the constructor, so adding does
    // not reallocate.
    if (events_.size() >= capacity_) {
        return kResultFalse;
    }
    events_.push_back(e);
    return kResultTrue;
}

tresult EventList::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IEventList::iid)) {
        addRef();
        *obj = static_cast<IEventList*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
