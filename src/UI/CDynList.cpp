/*
 * Supplies the default behaviour of a dynamic list and a cache of item states, kept per list id
 * and then per item. Queries for an item's value or disabled flag go through ensureItemStates,
 * which fills the cache on first use by way of updateItemStates. The cached states stay as they
 * are until dropItemStates or clearItemStates removes them, so a list whose items change has to
 * drop them.
 */
#include "UI/CDynList.h"

#include "UI/CTextWrapper.h"

namespace kep {

bool isListItemEnabled(const CString& text)
{
    return !(text == CTextWrapper::kSeparatorText) && !text.startsWith(CString(CTextWrapper::kUnavailableMarker));
}

CDynList::~CDynList()
{
    clearItemStates();
}

std::int32_t CDynList::getActiveItem(std::int32_t)
{
    return -1;
}

// Clears the map so that a caller reusing it sees no parameters from an earlier item.
CError* CDynList::getItemParams(std::int32_t, std::int32_t, CAttrMap& out)
{
    out.clear();
    return nullptr;
}

std::int32_t CDynList::getChildListId(std::int32_t listId, std::int32_t)
{
    // The id -1 stands above the top list, whose id is 0; beneath any other list there is none by
    // default.
    return listId == -1 ? 0 : -1;
}

void CDynList::updateItemStates(std::int32_t listId, std::int32_t)
{
    // The texts are thrown away. The call is made for the states a derived getItems may record on
    // the way.
    CStringList items;
    getItems(listId, items);
}

CDynList::CItemStates& CDynList::itemStates(std::int32_t listId)
{
    // The map holds owning pointers, so the reference stays good until this list's states are
    // dropped or cleared.
    CItemStates*& states = m_itemStates.findOrInsert(listId)->value;
    if (states == nullptr) {
        states = new CItemStates();
    }
    return *states;
}

const CDynList::CItemStates* CDynList::findItemStates(std::int32_t listId) const
{
    const auto* node = m_itemStates.find(listId);
    return node != nullptr ? node->value : nullptr;
}

void CDynList::dropItemStates(std::int32_t listId)
{
    if (auto* node = m_itemStates.find(listId)) {
        delete node->value;
        m_itemStates.eraseNode(node);
    }
}

void CDynList::clearItemStates()
{
    for (auto* node = m_itemStates.first(); node != nullptr; node = m_itemStates.next(node)) {
        delete node->value;
    }
    m_itemStates.clear();
}

const CDynList::CItemStates* CDynList::ensureItemStates(std::int32_t listId, std::int32_t item)
{
    // Existing states count as current even when they hold no items. The second lookup is needed
    // because the update may record nothing, and then the result is null.
    if (findItemStates(listId) == nullptr) {
        updateItemStates(listId, item);
    }
    return findItemStates(listId);
}

bool CDynList::isItemDisabled(std::int32_t listId, std::int32_t item)
{
    const CItemStates* states = ensureItemStates(listId, item);
    const auto* node = states != nullptr ? states->find(item) : nullptr;
    // An item without a recorded state counts as enabled.
    return node != nullptr && node->value.isDisabled;
}

bool CDynList::getHiddenValueText(std::int32_t, std::int32_t, CString&)
{
    return false;
}

void CDynList::getItemText(CString& out, CDynList* list, std::int32_t listId, std::int32_t index)
{
    // Emptied first, so a null list or an index out of range gives an empty text.
    out = CString();
    if (list == nullptr) {
        return;
    }
    CStringList items;
    list->getItems(listId, items);
    if (index >= 0 && index < items.count()) {
        out = *items[index];
    }
}

CString CDynList::getItemText(CDynList* list, std::int32_t listId, std::int32_t index)
{
    CString text;
    getItemText(text, list, listId, index);
    return text;
}

std::int32_t CDynList::getItemValue(CDynList* list, std::int32_t listId, std::int32_t item)
{
    const CItemStates* states = list != nullptr ? list->ensureItemStates(listId, item) : nullptr;
    const auto* node = states != nullptr ? states->find(item) : nullptr;
    // -1 also means that the list or the item's state is missing.
    return node != nullptr ? node->value.value : -1;
}

std::int32_t CDynList::findItemByValue(CDynList* list, std::int32_t listId, std::int32_t value)
{
    // No single item is asked for, hence -1. With item 0 holding 5 and item 1 holding 7, a search
    // for 7 returns 1; if items share a value, the first in the map's order wins.
    const CItemStates* states = list != nullptr ? list->ensureItemStates(listId, -1) : nullptr;
    if (states == nullptr) {
        return -1;
    }
    for (const auto& node : *states) {
        if (node.value.value == value) {
            return node.key;
        }
    }
    return -1;
}

} // namespace kep
