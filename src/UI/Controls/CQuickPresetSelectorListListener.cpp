/*
 * Ties listening to the listener's lifetime: destruction passes two nulls to listen, and notify
 * without an owner returns before building any event.
 */
#include "UI/Controls/CQuickPresetSelectorListListener.h"

#include "UI/Controls/CQuickPresetSelector.h"

namespace kep {

CQuickPresetSelectorListListener::~CQuickPresetSelectorListListener()
{
    listen(nullptr, nullptr);
}

void CQuickPresetSelectorListListener::notify(const CUpdateRecord* /*update*/)
{
    if (m_owner == nullptr) {
        return;
    }
    CAttrMap args;
    m_owner->postEvent(CString(), CString("shared-banks-update"), args);
}

} // namespace kep
