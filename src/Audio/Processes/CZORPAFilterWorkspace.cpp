/*
 * Looks an id up before inserting, so the passed contents are copied only into a new node and
 * repeated requests leave the stored set alone.
 */
#include "Audio/Processes/CZORPAFilterWorkspace.h"

namespace kep {

CZORPAOpSet* CZORPAFilterWorkspace::getOpSet(std::int32_t id, const CZORPAOpSet& contents)
{
    if (auto* node = m_opSets.find(id)) {
        return &node->value;
    }
    auto* node = m_opSets.findOrInsert(id);
    node->value = contents;
    return &node->value;
}

CZORPAOpSet* CZORPAFilterWorkspace::findOpSet(std::int32_t id) const
{
    auto* node = m_opSets.find(id);
    return node != nullptr ? &node->value : nullptr;
}

} // namespace kep
