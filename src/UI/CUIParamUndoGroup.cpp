/*
 * Several parameter bridges write under one undo id, kept here in m_openUndoId, where -1 stands
 * for no record. addParam lists a parameter and hands its bridge that id; commit and discard
 * settle the record with the client, take the id back through letGo and ask open for the next one.
 * A parameter therefore has to be added again after each of them before its writes join the new
 * record.
 */
#include "UI/CUIParamUndoGroup.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamInfo.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace kep {

void CUIParamUndoGroup::init(CAudioInterfaceClient* client)
{
    if (m_openUndoId != -1 && m_client == client) {
        return;
    }
    m_client = client;
    open(false);
}

void CUIParamUndoGroup::open(bool mergeable)
{
    m_openUndoId = m_client != nullptr ? m_client->createUndoData(CString(), mergeable, -1) : -1;
}

void CUIParamUndoGroup::addParam(CUIParam* param)
{
    if (param == nullptr) {
        return;
    }
    CParamBridge* bridge = param->getBridge();
    if (bridge == nullptr || !bridge->hasParamInfo()) {
        return;
    }
    // A parameter already listed returns before setUndoId, so its bridge keeps the id and the
    // changed state it has.
    for (CUIParam* listed : m_params) {
        if (listed == param) {
            return;
        }
    }
    m_params.add(param);
    if (!bridge->isSingleGroup()) {
        m_allUngrouped = false;
    }
    bridge->setUndoId(m_openUndoId);
}

void CUIParamUndoGroup::letGo()
{
    for (CUIParam* param : m_params) {
        if (CParamBridge* bridge = param->getBridge()) {
            bridge->setUndoId(-1);
        }
    }
    // An empty list counts as ungrouped; the next addParam of a parameter with several groups
    // turns the flag off again.
    m_params.clear();
    m_allUngrouped = true;
}

void CUIParamUndoGroup::commit(const CString& title, bool reopenMergeable)
{
    m_changedNames.clear();
    if (m_openUndoId != -1) {
        for (CUIParam* param : m_params) {
            CParamBridge* bridge = param->getBridge();
            if (bridge == nullptr || !bridge->isChanged() || !bridge->hasParamInfo()) {
                continue;
            }
            // Names are gathered under the writer's group. Without a client the key is the group
            // number counted from 1, so group 0 becomes "1".
            const CString group = m_client != nullptr ? m_client->getGroupName(param->getCurrentGroup())
                                                      : CString::initInt(param->getCurrentGroup() + 1);
            CStringList& names = m_changedNames.findOrInsert(group)->value;
            const CString& name = bridge->getParamInfo()->visualName;
            bool listed = false;
            for (const CString* known : names) {
                listed = listed || *known == name;
            }
            if (!listed) {
                names.add(name);
            }
        }
        if (m_client != nullptr) {
            if (m_changedNames.isEmpty()) {
                m_client->removeUndoData(m_openUndoId);
            } else {
                CString filed;
                const CStringList& first = m_changedNames.first()->value;
                // Only the first group's names decide. A single name wins even over a given title:
                // "Cutoff" alone gives "Cutoff change". With two names a given title is used, and
                // an empty title falls back to the first name.
                if (first.count() < 1 || (!title.isEmpty() && first.count() != 1)) {
                    filed = title;
                } else {
                    filed = *first[0];
                    filed.append(CString(" change"));
                }
                // Writers in groups named "A" and "B" turn "Cutoff change" into "Cutoff change (A)
                // (B)".
                if (!m_allUngrouped) {
                    for (const auto& entry : m_changedNames) {
                        filed.append(CString(" ("));
                        filed.append(entry.key);
                        filed.append(CString(")"));
                    }
                }
                m_client->submitUndoData(m_openUndoId, filed);
            }
        }
        m_openUndoId = -1;
    }
    // The bridges lose the settled id before a new record opens, so a later write cannot land in
    // the one just filed or removed.
    letGo();
    open(reopenMergeable);
}

void CUIParamUndoGroup::discard()
{
    if (m_openUndoId != -1 && m_client != nullptr) {
        m_client->removeUndoData(m_openUndoId);
    }
    m_openUndoId = -1;
    letGo();
    open(false);
}

void CUIParamUndoGroup::clear()
{
    letGo();
}

void CUIParamUndoGroup::release(CAudioInterfaceClient* client)
{
    letGo();
    if (m_openUndoId != -1 && client != nullptr) {
        client->removeUndoData(m_openUndoId);
    }
    m_openUndoId = -1;
    m_client = nullptr;
    m_changedNames.clear();
}

} // namespace kep
