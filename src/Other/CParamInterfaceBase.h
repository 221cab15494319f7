#pragma once
// The audio-side end of the parameter interface: one per plug-in instance. Its base connector
// hands it every message an editor client sends, and it answers through the same connector,
// either to the one client that owns an id or to every client.
//
// This unit holds the receiving end that the transport relies on: the link to the base connector
// (attribute "base-connector", required; the base attaches at init and detaches at deinit), the
// base mutex, which the connector holds for the whole handling of one client message, and the
// message reader, which the connector points at that message before it runs the event of the
// message's name on this object. Each event handler reads its arguments from the reader, from the
// position after the name. The handlers and what they answer are added by the classes built on it.

#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Platform/RecursiveMutex.h"

namespace kep {

class CParamInterfaceBaseConnector;

class CParamInterfaceBase : public CObject {
public:
    CParamInterfaceBase() = default;
    // Detaches from a connector still attached (an object deleted without deinit).
    ~CParamInterfaceBase() override;

    // Main thread. CObject::init, then finds the CParamInterfaceBaseConnector named by
    // "base-connector" and attaches to it; the first error is returned.
    CError* init() override;
    // Main thread. Detaches from the connector (client messages fail from now on), then
    // CObject::deinit.
    CError* deinit() override;

    CParamInterfaceBaseConnector* getBaseConnector() const noexcept { return m_baseConnector; }
    // Held by the connector while one client message is handled.
    platform::RecursiveMutex& getBaseMutex() noexcept { return m_baseMutex; }
    // Over the client message being handled; read only by its event's handler.
    CMemoryReader& getMessageReader() noexcept { return m_messageReader; }

protected:
    CParamInterfaceBaseConnector* m_baseConnector = nullptr; // not owned
    platform::RecursiveMutex m_baseMutex;
    CMemoryReader m_messageReader{nullptr, 0};
};

} // namespace kep
