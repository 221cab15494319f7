/*
 * Logs the calls a plug-in makes to its host, for later inspection. Each notification goes through
 * record, which turns it into one entry of kind, id, value and calling thread. The mutex guards
 * the list, so notifications, calls and clear may come from different threads. The log grows until
 * clear empties it.
 */
#include "Vst3/hosting/HostComponentHandler.h"

namespace Steinberg::Vst {

tresult HostComponentHandler::record(Kind kind, int64 id, double value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread id is the caller's, since record runs directly in the plug-in's call. Taking the
    // lock first puts entries from several threads in the order in which they got it.
    calls_.push_back({kind, id, value, std::this_thread::get_id()});
    return kResultOk;
}

tresult HostComponentHandler::beginEdit(ParamID id)
{
    // Kinds that carry no value store 0, so a reader must look at kind before using value.
    return record(Kind::BeginEdit, id, 0.);
}

tresult HostComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    return record(Kind::PerformEdit, id, valueNormalized);
}

tresult HostComponentHandler::endEdit(ParamID id)
{
    return record(Kind::EndEdit, id, 0.);
}

tresult HostComponentHandler::restartComponent(int32 flags)
{
    return record(Kind::Restart, flags, 0.);
}

tresult HostComponentHandler::notifyUnitSelection(UnitID unitId)
{
    return record(Kind::UnitSelection, unitId, 0.);
}

tresult HostComponentHandler::notifyProgramListChange(ProgramListID listId, int32 programIndex)
{
    // The index is stored as a double, which holds every int32 exactly.
    return record(Kind::ProgramListChange, listId, programIndex);
}

std::vector<HostComponentHandler::Call> HostComponentHandler::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made before the lock is released, so the caller can walk it while other threads
    // go on recording.
    return calls_;
}

void HostComponentHandler::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

tresult HostComponentHandler::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IComponentHandler::iid)) {
        addRef();
        *obj = static_cast<IComponentHandler*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, IUnitHandler::iid)) {
        // Each interface needs its own cast: the two bases lie at different addresses within the
        // object.
        addRef();
        *obj = static_cast<IUnitHandler*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

std::string kindName(HostComponentHandler::Kind kind)
{
    switch (kind) {
    case HostComponentHandler::Kind::BeginEdit: return "beginEdit";
    case HostComponentHandler::Kind::PerformEdit: return "performEdit";
    case HostComponentHandler::Kind::EndEdit: return "endEdit";
    case HostComponentHandler::Kind::Restart: return "restartComponent";
    case HostComponentHandler::Kind::UnitSelection: return "notifyUnitSelection";
    case HostComponentHandler::Kind::ProgramListChange: return "notifyProgramListChange";
    }
    // Reached only when kind holds a value outside the enumerators.
    return "?";
}

} // namespace Steinberg::Vst
