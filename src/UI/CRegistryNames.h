#pragma once
// What a preset control keeps of the parameter registry it follows through the editor's interface
// client: its registry listen id (-1 while not listening; every request is skipped then), and from
// the registry's "update-registry" reports the registry id, the preset names of the Session Bank
// with its current program, and the preset names of the Factory ROM.
//
// Main thread only.

#include "Core/CString.h"
#include "Core/CTarget.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CParamInterfaceRegistryListener;

struct CRegistryNames {
    std::int32_t listenId = -1;
    CString registryId;
    CStringList sessionPresetNames;
    std::int32_t currentProgram = -1; // of the Session Bank; -1 for none
    CStringList factoryPresetNames;

    // Keeps one "update-registry" report: factory is true for the Factory ROM's names, whose
    // report leaves the current program alone.
    void update(bool factory, const CString& id, const CStringList& names, std::int32_t current);
    // Listens to the registry named registryName with listener taking the callbacks; nothing for
    // an empty name or a client that cannot be found (logged by the target). listenId stays -1
    // when the client could not send the request.
    void listen(CTarget<CAudioInterfaceClient*>& client, const CString& registryName,
                CParamInterfaceRegistryListener* listener);
    // Stops listening when listening (through the client, when it still resolves); listenId
    // becomes -1.
    void unlisten(CTarget<CAudioInterfaceClient*>& client);
};

} // namespace kep
