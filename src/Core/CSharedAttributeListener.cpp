/*
 * Turns a notice from the store into an "update" event for the owning shared attribute, and
 * unregisters when destroyed.
 */
#include "Core/CSharedAttributeListener.h"

#include "Core/CSharedAttribute.h"

namespace kep {

CSharedAttributeListener::~CSharedAttributeListener()
{
    listen(nullptr, nullptr);
}

void CSharedAttributeListener::notify(const CUpdateRecord* /*update*/)
{
    if (m_owner == nullptr) {
        return;
    }
    CAttrMap args;
    m_owner->postEvent(m_owner->getFullName(), "update", args);
}

} // namespace kep
