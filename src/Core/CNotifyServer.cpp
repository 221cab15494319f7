/*
 * Hands the event to CObjectEventRegistry::sendEventToRegistry and adds its own trace line to an
 * error before passing it up.
 */
#include "Core/CNotifyServer.h"

#include "Core/CObjectEventRegistry.h"

namespace kep {

CError* CNotifyServer::postEvent(std::int32_t bridgeId, const CString& sender, const CString& event, CAttrMap& args)
{
    if (CError* err = CObjectEventRegistry::sendEventToRegistry(bridgeId, sender, event, args)) {
        return makeError(err, "Core/CNotifyServer", __LINE__);
    }
    return nullptr;
}

} // namespace kep
