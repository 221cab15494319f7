/*
 * Forwards a store save to the owner, if set, as an event without data, since the handler re-reads
 * both lists.
 */
#include "UI/CDynListPresetsListListener.h"

#include "UI/CDynListPresets.h"

namespace kep {

CDynListPresetsListListener::~CDynListPresetsListListener()
{
    listen(nullptr, nullptr);
}

void CDynListPresetsListListener::notify(const CUpdateRecord* /*update*/)
{
    if (m_owner == nullptr) {
        return;
    }
    CAttrMap args;
    m_owner->postEvent(CString(), CString("shared-banks-update"), args);
}

} // namespace kep
