#pragma once
// CAudioWrapperVST3Parameter: one host-visible parameter (CAudioExtParam) as the VST3 host sees it.
// Its id is the parameter's position in the instance's list; the host's value changes write the
// bound parameter element, and the wrapper stores internal changes in it without writing back.
//
// Threads: created on the main thread by CAudioWrapperVST3::initialize; setNormalized comes from
// the main thread (the host's controller calls) or the audio thread (automation points between
// sub-blocks), the texts from the main thread.

#include "Vst3/Parameter.h"

namespace kep {

class CAudioExtParam;

class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter {
public:
    // Main thread. The information of param at host id index: title (its external name), units
    // (the converter's label), step count 1 and the bypass flag for the parameter titled "Bypass",
    // automatable; the default and the value are param's normalised value now (made by initialize,
    // after the first program is applied, so the default is the value the instance starts with).
    CAudioWrapperVST3Parameter(CAudioExtParam* param, Steinberg::Vst::ParamID index);
    ~CAudioWrapperVST3Parameter() override = default;

    // Writes the new value into the bound parameter element (as the host's own write: not echoed).
    void changed() override;
    // Main thread. The converter's text of valueNormalized.
    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
    // Main thread. The normalised value of the text; a text that is no value gives the element's
    // default. Always true.
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;

    // Any thread. Stores an internal change without calling changed (nothing goes back to the
    // parameter system). NaN is ignored.
    void storeNormalized(Steinberg::Vst::ParamValue value);

    CAudioExtParam* getExtParam() const noexcept { return m_param; }

    OBJ_METHODS(CAudioWrapperVST3Parameter, Parameter)

private:
    CAudioExtParam* m_param;
};

} // namespace kep
