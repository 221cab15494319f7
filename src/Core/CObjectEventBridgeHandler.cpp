#include "Core/CObjectEventBridgeHandler.h"

namespace kep {

namespace {
constexpr const char* kCObjectEventBridgeHandlerSourcePath = "Core/CObject";
} // namespace

CError* CObjectEventBridgeHandler::runBridgedCall(CAttrMap& args)
{
    CObject* listener = findObject(args.getString("listener"));
    if (listener == nullptr || listener->getId() != args.getInt("listener-id")) {
        return nullptr;
    }
    // The event name is copied: the handler may change the map it is passed.
    const CString event(args.getString("listener-proc"));
    if (CError* err = listener->runEvent(event, args)) {
        return makeError(err, kCObjectEventBridgeHandlerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
