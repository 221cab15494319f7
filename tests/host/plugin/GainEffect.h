#pragma once
// A small gain effect built only from the VST3 helper classes, used to test hosts and the helper
// classes themselves: one main audio input and output (mono or stereo, both alike), a gain and a
// bypass parameter applied sample-accurately, 32- and 64-bit processing, a versioned state, and a
// root unit with a read-only program list ("Presets": names only).

#include "Vst3/IUnits.h"
#include "Vst3/SingleComponentEffect.h"

#include <atomic>

namespace glent::testplugin {

class GainEffect : public Steinberg::Vst::SingleComponentEffect, public Steinberg::Vst::IUnitInfo {
public:
    enum ParamIds : Steinberg::Vst::ParamID { kGainId = 0, kBypassId = 1 };

    // The class id hosts see.
    static constexpr Steinberg::FUID cid{0x6A1F0C2D, 0x3B8E4F51, 0x9D27A6C4, 0x1E5B7F30};
    // Normalised gain 0..1 maps to a linear factor 0..2 (0.5 is unity).
    static constexpr double kMaxGain = 2.0;
    // State block: "GTGN", version, gain (double), bypass (byte); little-endian.
    static constexpr Steinberg::int32 kStateSize = 17;

    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) override;
    Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::tresult setActive(Steinberg::TBool state) override;
    Steinberg::tresult setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;
    // Serve both the component's and the controller's state.
    Steinberg::tresult setState(Steinberg::IBStream* state) override;
    Steinberg::tresult getState(Steinberg::IBStream* state) override;

    static constexpr Steinberg::Vst::ProgramListID kProgramListId = 1;
    static constexpr Steinberg::int32 kProgramCount = 3;

    // IUnitInfo: one root unit with the program list; selecting another unit is refused.
    Steinberg::int32 getUnitCount() override { return 1; }
    Steinberg::tresult getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 getProgramListCount() override { return 1; }
    Steinberg::tresult getProgramListInfo(Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                      Steinberg::Vst::String128 name) override;
    Steinberg::tresult getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::Vst::CString,
                                      Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult hasProgramPitchNames(Steinberg::Vst::ProgramListID, Steinberg::int32) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::int16,
                                           Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID getSelectedUnit() override { return Steinberg::Vst::kRootUnitId; }
    Steinberg::tresult selectUnit(Steinberg::Vst::UnitID unitId) override
    {
        return unitId == Steinberg::Vst::kRootUnitId ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }
    Steinberg::tresult getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                    Steinberg::int32, Steinberg::Vst::UnitID&) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult setUnitProgramData(Steinberg::int32, Steinberg::int32, Steinberg::IBStream*) override
    {
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return SingleComponentEffect::addRef(); }
    Steinberg::uint32 release() override { return SingleComponentEffect::release(); }
    OBJ_METHODS(GainEffect, SingleComponentEffect)

private:
    template <typename Sample>
    void processBlock(Steinberg::Vst::ProcessData& data);
    void readQueues(Steinberg::Vst::ProcessData& data);

    struct Queue {
        Steinberg::Vst::IParamValueQueue* queue = nullptr;
        Steinberg::int32 next = 0;
    };

    // The processor's values (normalised), written by process and setState.
    std::atomic<double> gain_{0.5};
    std::atomic<double> bypass_{0.0};
    Queue gainQueue_;
    Queue bypassQueue_;
};

} // namespace glent::testplugin
