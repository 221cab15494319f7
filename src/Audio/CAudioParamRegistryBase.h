#pragma once
// The part of a preset registry that the parameter collector and its entries call: offering
// parameters, the first program after binding, the selector hook of registry-typed parameters and
// the preset-name parameter renamed by user edits. The registry class implements it beside its
// object base.

#include "Core/CString.h"

namespace kep {

class CAudioParamEntry;
struct CAudioParamChange;
struct CAudioParamChangeContext;

class CAudioParamRegistryBase {
public:
    virtual ~CAudioParamRegistryBase() = default;

    // Under the collector's mutex. True when the registry takes the parameter of that full name.
    virtual bool claimParam(const CString& name, CAudioParamEntry* entry) = 0;
    // Once, after the collector has offered every parameter.
    virtual void applyFirstProgram() = 0;
    // The writing thread, under the entry lock of the registry-typed parameter whose new value
    // selects one of the registry's presets.
    virtual void onSelectorChange(const CAudioParamChange& change, CAudioParamChangeContext& context) = 0;

    // The "hierarchy" text followed by "."; its length orders the registries.
    virtual const CString& getHierarchyPrefix() const = 0;
    // The registry's full object name.
    virtual const CString& getRegistryName() const = 0;
    // An enumerated registry that takes a parameter keeps it from the non-enumerated ones.
    virtual bool isEnumerated() const = 0;
    // Global parameters belong to the registry's presets.
    virtual bool isGlobalParamStorable() const = 0;
    // The parameter whose text names the current preset, or null.
    virtual CAudioParamEntry* getPresetNameParam() const = 0;
};

} // namespace kep
