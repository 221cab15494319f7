#pragma once
// CAudioWrapperVST3ProgramParameter: the host's program-change parameter over the registry's
// programs (the Session Bank). Plain values are program indexes 0 to count - 1; the count is fixed
// when the parameter is made, the names are looked up on every text request.
//
// Threads: main thread (the process call never forwards points of this parameter).

#include "Vst3/Parameter.h"

#include <cstdint>

namespace kep {

class CAudioParamRegistry;

class CAudioWrapperVST3ProgramParameter : public Steinberg::Vst::Parameter {
public:
    static constexpr const char* kTitle = "Program";

    // Main thread. source is what the registry's program-change notice names as the changer (the
    // frame), so that the frame does not report the host's own change back.
    CAudioWrapperVST3ProgramParameter(Steinberg::Vst::ParamID id, CAudioParamRegistry* registry, const void* source);
    ~CAudioWrapperVST3ProgramParameter() override = default;

    // Makes the program of the new value the registry's current one.
    void changed() override;
    // The program's display name: its full name after the first colon (the whole name without one).
    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
    // Program names are not parsed: false.
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;
    // Program index of a normalised value (not rounded); 0 with a single program.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
    // Normalised value of a program index; 0 with a single program.
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

    // The program a normalised value selects: toPlain of the value clamped to 0..1, rounded half
    // away from zero; -1 (no program) for NaN.
    std::int32_t programOf(Steinberg::Vst::ParamValue valueNormalized) const;
    std::int32_t getProgramCount() const noexcept { return m_programCount; }
    // Stores the registry's current program without calling changed.
    void storeCurrentProgram();

    OBJ_METHODS(CAudioWrapperVST3ProgramParameter, Parameter)

private:
    CAudioParamRegistry* m_registry;
    const void* m_source;
    std::int32_t m_programCount;
};

} // namespace kep
