#include "UI/CDynList.h"

#include "UI/CTextWrapper.h"

namespace kep {

bool isListItemEnabled(const CString& text)
{
    return !(text == CTextWrapper::kSeparatorText) && !text.startsWith(CString(CTextWrapper::kUnavailableMarker));
}

CDynList::~CDynList()
{
    for (auto* node = m_itemStates.first(); node != nullptr; node = m_itemStates.next(node)) {
        delete node->value;
    }
    m_itemStates.clear();
}

void CDynList::updateItemStates(std::int32_t listId)
{
    itemStates(listId);
}

void CDynList::getItemParams(std::int32_t, std::int32_t, CAttrMap& out)
{
    out.clear();
}

CDynList::CItemStates& CDynList::itemStates(std::int32_t listId)
{
    CItemStates*& states = m_itemStates.findOrInsert(listId)->value;
    if (states == nullptr) {
        states = new CItemStates();
    }
    return *states;
}

void CDynList::dropItemStates(std::int32_t listId)
{
    if (auto* node = m_itemStates.find(listId)) {
        delete node->value;
        m_itemStates.eraseNode(node);
    }
}

bool CDynList::isItemDisabled(std::int32_t listId, std::int32_t item)
{
    if (m_itemStates.find(listId) == nullptr) {
        updateItemStates(listId);
    }
    const auto* node = itemStates(listId).find(item);
    return node != nullptr && node->value.isDisabled;
}

} // namespace kep
