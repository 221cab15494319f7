/*
 * Registers a named state with its parent view and withdraws it again at detach. The view pointer
 * and the name are stored before registration, because detach relies on both.
 */
#include "UI/CViewState.h"

#include "UI/CView.h"

namespace kep {

CError* CViewState::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, "UI/CViewState", __LINE__, getFullName());
    }
    CView* view = dynamic_cast<CView*>(getParent());
    if (view == nullptr) {
        return makeError(nullptr, "UI/CViewState", __LINE__, getFullName(),
                         "@kepstr_CViewState_initChilds_InvalidParent Parent object is not a view.");
    }
    m_view = view;
    m_stateName = getAttrString("state-name");
    if (m_stateName.isEmpty()) {
        return makeError(nullptr, "UI/CViewState", __LINE__, getFullName(),
                         "@kepstr_CViewState_initChilds_NoStateName State name is empty.");
    }
    if (CError* err = m_view->registerState(m_stateName, this)) {
        return makeError(err, "UI/CViewState", __LINE__, getFullName());
    }
    return nullptr;
}

void CViewState::detach()
{
    // Skips the view when initChilds stopped before it had a parent view or a non-empty name, as
    // nothing was registered then.
    if (m_view != nullptr && !m_stateName.isEmpty()) {
        m_view->unregisterState(m_stateName);
    }
    m_view = nullptr;
    CObject::detach();
}

} // namespace kep
