/*
 * Turns a notice that the stored default preset changed into an event for the owning plug-in
 * control, or drops it without an owner.
 */
#include "UI/CPluginControlDefPresetListener.h"

#include "UI/CPluginControl.h"

namespace kep {

CPluginControlDefPresetListener::~CPluginControlDefPresetListener()
{
    listen(nullptr, nullptr);
}

void CPluginControlDefPresetListener::notify(const CUpdateRecord* /*update*/)
{
    if (m_owner == nullptr) {
        return;
    }
    CAttrMap args;
    m_owner->postEvent(m_owner->getFullName(), CString("default-preset-update"), args);
}

} // namespace kep
