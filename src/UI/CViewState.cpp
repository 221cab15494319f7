#include "UI/CViewState.h"

#include "UI/CViewBaseState.h"

namespace kep {

CError* CViewState::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, "UI/CViewState", __LINE__, getFullName());
    }
    m_view = dynamic_cast<CViewBaseState*>(getParent());
    if (m_view == nullptr) {
        return makeError(nullptr, "UI/CViewState", __LINE__, getFullName(),
                         "@kepstr_CViewState_initChilds_ParentNotView Parent object is not a view.");
    }
    return nullptr;
}

} // namespace kep
