#pragma once
// One parameter of an edit controller: its information and its normalised value.

#include "Vst3/FObject.h"
#include "Vst3/IEditController.h"
#include "Vst3/IUnits.h"

#include <atomic>

namespace Steinberg::Vst {

class Parameter : public FObject {
public:
    Parameter();
    explicit Parameter(const ParameterInfo& info);
    // title, units and shortTitle may be null (empty). The value starts at the default.
    Parameter(const TChar* title, ParamID tag, const TChar* units = nullptr, ParamValue defaultValueNormalized = 0.,
              int32 stepCount = 0, int32 flags = ParameterInfo::kCanAutomate, UnitID unitID = kRootUnitId,
              const TChar* shortTitle = nullptr);
    ~Parameter() override = default;

    virtual const ParameterInfo& getInfo() const { return info_; }
    virtual ParameterInfo& getInfo() { return info_; }
    virtual void setUnitID(UnitID id) { info_.unitId = id; }
    virtual UnitID getUnitID() { return info_.unitId; }

    // Any thread. The normalised value (0..1).
    virtual ParamValue getNormalized() const { return valueNormalized_.load(std::memory_order_relaxed); }
    // Any thread. Clamps to 0..1 (NaN is refused); only a different value is stored and announced
    // through changed(). True when the value changed.
    virtual bool setNormalized(ParamValue v);

    // The value's text: "On"/"Off" for a two-state parameter, else the number with getPrecision() decimals.
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // Parses a number; false (value unchanged) when the text is not one.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    // Plain value of a normalised one; the default is the identity.
    virtual ParamValue toPlain(ParamValue valueNormalized) const { return valueNormalized; }
    virtual ParamValue toNormalized(ParamValue plainValue) const { return plainValue; }

    int32 getPrecision() const { return precision_; }
    void setPrecision(int32 val) { precision_ = val; }

    OBJ_METHODS(Parameter, FObject)

protected:
    ParameterInfo info_{};
    // Atomic: the audio thread (automation) and the main thread (the host's controller calls, the
    // plug-in's own changes) both write it.
    std::atomic<ParamValue> valueNormalized_{0.};
    int32 precision_ = 4;
};

} // namespace Steinberg::Vst
