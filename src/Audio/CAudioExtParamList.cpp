#include "Audio/CAudioExtParamList.h"

#include "Audio/CAudioExtParam.h"

namespace kep {

CError* CAudioExtParamList::onChildAdded(CObject* child)
{
    if (auto* param = dynamic_cast<CAudioExtParam*>(child)) {
        m_params.add(param);
    }
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child)
{
    if (auto* param = dynamic_cast<CAudioExtParam*>(child)) {
        for (std::int32_t i = 0; i < m_params.count(); ++i) {
            if (m_params[i] == param) {
                m_params.removeAt(i);
                break;
            }
        }
    }
    CObject::removeChild(child);
}

std::int32_t CAudioExtParamList::findBypassIndex() const
{
    for (std::int32_t i = 0; i < m_params.count(); ++i) {
        if (m_params[i]->isBypass()) {
            return i;
        }
    }
    return -1;
}

} // namespace kep
