#pragma once
// CAudioProcessLinkDef ("audio:process-link"): one wanted connection inside a plain process
// definition, from a child's output (or the container's input, "*") to a child's input port (or
// the container's output, "*"). "src" and "dst" are written "name" or "name/port"; for a child
// source the port is the tag the connection carries, for "*" the container's input port.
// "state-id" puts the link in a state group (-1: always in force) and "bypass-state-id" lists the
// bypass states that drop it. Names are matched with the container's children only when the
// container plans its links.
//
// Threads: initialised on the loading thread, then only read, from any thread.

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioProcessLinkDef : public CObject {
public:
    // Loading thread. Reads and checks "src", "dst", "state-id" and "bypass-state-id".
    CError* init() override;

    // The name written for the container's input or output.
    static bool isOutside(const CString& name) noexcept { return name.equals("*"); }

    std::int32_t stateId() const noexcept { return m_stateId; }
    const CArray<std::int32_t>& bypassStateIds() const noexcept { return m_bypassStateIds; }
    const CString& sourceName() const noexcept { return m_sourceName; }
    std::int32_t sourcePort() const noexcept { return m_sourcePort; }
    const CString& destinationName() const noexcept { return m_destinationName; }
    std::int32_t destinationPort() const noexcept { return m_destinationPort; }

private:
    // Reads one end ("name" or "name/port") of text; a negative or unreadable port fails with
    // portError, an empty name with nameError (%1 = text).
    CError* readEnd(const CString& text, CString& name, std::int32_t& port, const char* portError,
                    const char* nameError) const;

    std::int32_t m_stateId = -1;
    CArray<std::int32_t> m_bypassStateIds;
    CString m_sourceName;
    std::int32_t m_sourcePort = 0;
    CString m_destinationName;
    std::int32_t m_destinationPort = 0;
};

} // namespace kep
