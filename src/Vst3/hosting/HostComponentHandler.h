#pragma once
// Host side: the component handler a host gives the edit controller, which records what the
// plug-in tells it (edit gestures and values, restart requests, program list changes) with the
// thread each call came on, so that hosts and tests can check the notices.

#include "Vst3/FObject.h"
#include "Vst3/IEditController.h"
#include "Vst3/IUnits.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Steinberg::Vst {

class HostComponentHandler : public FObject, public IComponentHandler, public IUnitHandler {
public:
    enum class Kind { BeginEdit, PerformEdit, EndEdit, Restart, UnitSelection, ProgramListChange };
    struct Call {
        Kind kind;
        // The parameter id, the restart flags, the unit id or the program list id.
        int64 id;
        // The value of performEdit, the program index of a program list change.
        double value;
        std::thread::id thread;
    };

    // Any thread. Each records one call and answers kResultOk.
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;
    tresult notifyUnitSelection(UnitID unitId) override;
    tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) override;

    // Any thread. A copy of the calls so far, in order.
    std::vector<Call> calls() const;
    void clear();

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    tresult record(Kind kind, int64 id, double value);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// "beginEdit", "performEdit", ...
std::string kindName(HostComponentHandler::Kind kind);

} // namespace Steinberg::Vst
