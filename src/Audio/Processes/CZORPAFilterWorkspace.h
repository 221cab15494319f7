#pragma once
// The filter workspace of one op context: the op sets of the filter sections that generators design
// in that instance, by id. Every generator that asks for an id gets the same op set, so sections of
// one kind share it; the first request fixes its contents.
//
// Threads: the owning context's audio thread only (generators design inside module updates).
// Nothing is locked. A set is made on the first request for its id (one map node) and kept, at the
// same address, until the context is destroyed.

#include "Audio/Processes/CZORPAContextWorkspace.h"
#include "Audio/Processes/CZORPAOpSet.h"
#include "Core/CMap.h"

#include <cstdint>

namespace kep {

class CZORPAContext;

class CZORPAFilterWorkspace : public CZORPAContextWorkspace {
public:
    // The id the workspace is registered under in its context.
    static constexpr std::int32_t kWorkspaceId = 65535;

    explicit CZORPAFilterWorkspace(CZORPAContext* context) noexcept : m_context(context) {}

    // Audio thread. The op set of id; made from contents on the first request, unchanged by later
    // requests whatever they pass.
    CZORPAOpSet* getOpSet(std::int32_t id, const CZORPAOpSet& contents);
    // Audio thread. The op set of id, or null while nobody asked for it.
    CZORPAOpSet* findOpSet(std::int32_t id) const;
    std::int32_t opSetCount() const noexcept { return m_opSets.count(); }
    CZORPAContext* getContext() const noexcept { return m_context; }

private:
    CMap<std::int32_t, CZORPAOpSet> m_opSets;
    CZORPAContext* m_context;
};

} // namespace kep
