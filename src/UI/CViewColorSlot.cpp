#include "UI/CViewColorSlot.h"

#include "UI/CView.h"

namespace kep {

CError* CViewColorSlot::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, "UI/CViewColorSlot", __LINE__, getFullName());
    }
    m_view = dynamic_cast<CView*>(getParent());
    if (m_view == nullptr) {
        return makeError(nullptr, "UI/CViewColorSlot", __LINE__, getFullName(),
                         "@kepstr_CViewColorSlot_init_ParentNotView Parent object is not a view.");
    }
    return nullptr;
}

} // namespace kep
