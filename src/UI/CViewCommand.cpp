#include "UI/CViewCommand.h"

#include "UI/CViewBaseState.h"

namespace kep {

CError* CViewCommand::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, "UI/CViewCommand", __LINE__, getFullName());
    }
    m_view = dynamic_cast<CViewBaseState*>(getParent());
    if (m_view == nullptr) {
        return makeError(nullptr, "UI/CViewCommand", __LINE__, getFullName(),
                         "@kepstr_CViewCommand_init_ParentNotView Parent object is not a view.");
    }
    return nullptr;
}

} // namespace kep
