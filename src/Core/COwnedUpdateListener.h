#pragma once
// An update listener that knows the object it works for (an application data listener's shared
// attribute, a registry's name listener). The owner is set by the owner itself and not owned.

#include "Core/CUpdateListener.h"

namespace kep {

template <typename Owner>
class COwnedUpdateListener : public CUpdateListener {
public:
    Owner* getOwner() const noexcept { return m_owner; }
    void setOwner(Owner* owner) noexcept { m_owner = owner; }

protected:
    Owner* m_owner = nullptr;
};

} // namespace kep
