/*
 * Hands a store change over from the saving thread to the owner window as a posted event without
 * arguments.
 */
#include "UI/CPresetManagerListListener.h"

#include "UI/CPresetManager.h"

namespace kep {

CPresetManagerListListener::~CPresetManagerListListener()
{
    listen(nullptr, nullptr);
}

void CPresetManagerListListener::notify(const CUpdateRecord* /*update*/)
{
    if (m_owner == nullptr) {
        return;
    }
    CAttrMap args;
    m_owner->postEvent(CString(), CString("shared-banks-update"), args);
}

} // namespace kep
