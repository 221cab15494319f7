/*
 * Ties a command object to one event of its parent view, adding it at init and removing it under
 * the same stored name at detach.
 */
#include "UI/CViewCommand.h"

#include "UI/CView.h"

namespace kep {

CError* CViewCommand::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, "UI/CViewCommand", __LINE__, getFullName());
    }
    CView* view = dynamic_cast<CView*>(getParent());
    if (view == nullptr) {
        return makeError(nullptr, "UI/CViewCommand", __LINE__, getFullName(),
                         "@kepstr_CViewCommand_init_InvalidParent Parent object is not a view.");
    }
    m_view = view;
    m_eventName = getAttrString("on-event");
    m_view->addCommand(m_eventName, this);
    return nullptr;
}

void CViewCommand::detach()
{
    // Null when init failed early or detach already ran, so removal happens once at most.
    if (m_view != nullptr) {
        m_view->removeCommand(m_eventName, this);
        m_view = nullptr;
    }
    CObject::detach();
}

} // namespace kep
