/*
 * Copies registry reports into plain fields and ties listening to one id, which listenRegistry
 * receives and unlisten gives back.
 */
#include "UI/CRegistryNames.h"

#include "Audio/CAudioInterfaceClient.h"

namespace kep {

void CRegistryNames::update(bool factory, const CString& id, const CStringList& names, std::int32_t current)
{
    // Both kinds of report overwrite the id, but each replaces only its own name list.
    registryId = id;
    if (factory) {
        factoryPresetNames = names;
    } else {
        sessionPresetNames = names;
        currentProgram = current;
    }
}

void CRegistryNames::listen(CTarget<CAudioInterfaceClient*>& client, const CString& registryName,
                            CParamInterfaceRegistryListener* listener)
{
    if (registryName.isEmpty()) {
        return;
    }
    if (CAudioInterfaceClient* c = client.get()) {
        c->listenRegistry(registryName, listener, listenId);
    }
}

void CRegistryNames::unlisten(CTarget<CAudioInterfaceClient*>& client)
{
    if (listenId == -1) {
        return;
    }
    if (CAudioInterfaceClient* c = client.resolve()) {
        c->unlistenRegistry(listenId);
    }
    // Cleared even when the client no longer resolves, so a repeated call returns early.
    listenId = -1;
}

} // namespace kep
