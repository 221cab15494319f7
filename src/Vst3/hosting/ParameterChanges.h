#pragma once
// Host side: the parameter changes handed to one process call. The queues and their points are
// reserved up front, so filling them during processing does not allocate.

#include "Vst3/FObject.h"
#include "Vst3/IParameterChanges.h"

#include <vector>

namespace Steinberg::Vst {

class ParameterValueQueue : public FObject, public IParamValueQueue {
public:
    ParameterValueQueue(ParamID id, int32 maxPoints);

    ParamID getParameterId() override { return paramId_; }
    int32 getPointCount() override { return static_cast<int32>(points_.size()); }
    // kResultFalse for an index out of range.
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Keeps points in offset order; a point at an offset already present replaces its value.
    // kResultFalse when the queue is full.
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    void clear(ParamID newId)
    {
        paramId_ = newId;
        points_.clear();
    }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID paramId_;
    std::size_t capacity_;
    std::vector<Point> points_;
};

class ParameterChanges : public FObject, public IParameterChanges {
public:
    // Room for maxQueues parameters of maxPoints points each.
    ParameterChanges(int32 maxQueues, int32 maxPoints);
    ~ParameterChanges() override;

    int32 getParameterCount() override { return usedQueues_; }
    IParamValueQueue* getParameterData(int32 index) override;
    // Null when every queue is in use.
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;
    // Empties every queue for the next block.
    void clear() { usedQueues_ = 0; }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    std::vector<ParameterValueQueue*> queues_;
    int32 usedQueues_ = 0;
    int32 maxPoints_;
};

} // namespace Steinberg::Vst
