/*
 * Collects parameter automation for processing: one queue per parameter, each holding points
 * sorted by sample offset. ParameterChanges creates its queues up front and hands them out in
 * order, so the first usedQueues_ entries are in use and the rest wait. Points go into room the
 * queue reserved at construction. When queues or points run out, the request is refused and
 * nothing grows.
 */
#include "Vst3/hosting/ParameterChanges.h"

namespace Steinberg::Vst {

// A maxPoints below 1 is raised to 1, so each queue can take at least one point.
ParameterValueQueue::ParameterValueQueue(ParamID id, int32 maxPoints)
    : paramId_(id), capacity_(static_cast<std::size_t>(maxPoints < 1 ? 1 : maxPoints))
{
    points_.reserve(capacity_);
}

tresult ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= getPointCount()) {
        return kResultFalse;
    }
    const Point& p = points_[static_cast<std::size_t>(index)];
    sampleOffset = p.offset;
    value = p.value;
    return kResultTrue;
}

tresult ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Finds the first point not before sampleOffset. With points at 0 and 64, an offset of 32
    // stops at position 1 and is inserted between them; an offset of 64 also stops at 1 and
    // replaces that value.
    std::size_t pos = 0;
    while (pos < points_.size() && points_[pos].offset < sampleOffset) {
        ++pos;
    }
    // Tested before the capacity, so a full queue still accepts a new value for an offset it
    // already has.
    if (pos < points_.size() && points_[pos].offset == sampleOffset) {
        points_[pos].value = value;
        index = static_cast<int32>(pos);
        return kResultTrue;
    }
    if (points_.size() >= capacity_) {
        return kResultFalse;
    }
    // Inserting at pos keeps the offsets ascending and unique. Later points move up by one, so
    // indices returned earlier for them no longer match.
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(pos), Point{sampleOffset, value});
    index = static_cast<int32>(pos);
    return kResultTrue;
}

tresult ParameterValueQueue::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IParamValueQueue::iid)) {
        addRef();
        *obj = static_cast<IParamValueQueue*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

ParameterChanges::ParameterChanges(int32 maxQueues, int32 maxPoints) : maxPoints_(maxPoints)
{
    for (int32 i = 0; i < maxQueues; ++i) {
        queues_.push_back(new ParameterValueQueue(kNoParamId, maxPoints_));
    }
}

ParameterChanges::~ParameterChanges()
{
    // Goes over all queues, including those not in use, as each holds a reference from its
    // creation.
    for (ParameterValueQueue* q : queues_) {
        q->release();
    }
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= usedQueues_) {
        return nullptr;
    }
    // No reference is added for the caller; the queue still belongs to this object.
    return queues_[static_cast<std::size_t>(index)];
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // A parameter has at most one queue in use: asking again for the same id returns the existing
    // one with its index.
    for (int32 i = 0; i < usedQueues_; ++i) {
        if (queues_[static_cast<std::size_t>(i)]->getParameterId() == id) {
            index = i;
            return queues_[static_cast<std::size_t>(i)];
        }
    }
    // With all queues taken the answer is null and index is left unset, so callers must test the
    // pointer first.
    if (usedQueues_ >= static_cast<int32>(queues_.size())) {
        return nullptr;
    }
    ParameterValueQueue* q = queues_[static_cast<std::size_t>(usedQueues_)];
    // The waiting queue still carries another id, so it must get the new one before it counts as
    // used.
    q->clear(id);
    // index gets the count before the increase: with 2 queues in use, the new one is at index 2
    // and the count becomes 3.
    index = usedQueues_++;
    return q;
}

tresult ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IParameterChanges::iid)) {
        addRef();
        *obj = static_cast<IParameterChanges*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
