#pragma once
// What an editor object implements to follow one preset registry through its interface client:
// the preset names of the Session Bank (with the current program) and of the Factory ROM, and the
// answers to its preset and bank requests, matched by the request id it chose. Called on the
// editor's thread while the client's connector dispatches base messages (client mutex held).

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioPreset;
class CAudioPresetBank;

class CParamInterfaceRegistryListener : public CCheckedObject {
public:
    // Right after "listen-registry" was sent (the base has registered the listen id by then).
    virtual void onRegistryListened() = 0;
    // "update-registry": factory is true for the Factory ROM's names; current is -1 for none.
    virtual void onUpdateRegistry(bool factory, const CString& registryId, const CStringList& names,
                                  std::int32_t current)
    {
        (void)factory;
        (void)registryId;
        (void)names;
        (void)current;
    }
    // "registry-data" of kind 1 (a preset) and of kind 0 (a bank).
    virtual CError* onRegistryPreset(std::int32_t requestId, const CAudioPreset& preset)
    {
        (void)requestId;
        (void)preset;
        return nullptr;
    }
    virtual CError* onRegistryBank(std::int32_t requestId, const CAudioPresetBank& bank)
    {
        (void)requestId;
        (void)bank;
        return nullptr;
    }
};

} // namespace kep
