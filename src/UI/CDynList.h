#pragma once
// The interface of hierarchical dynamic lists (preset folders, menus): a list id names one level,
// an item of it may open a child list. Item states are cached per list id; the request flag says
// the list asked its viewers to read it again ("dynamic-list-updated"). The parameter binding
// provides the concrete lists.
//
// Main thread only.

#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

// False for the list separator item and for a text that begins with the unavailable marker.
bool isListItemEnabled(const CString& text);

class CDynList : public CObject {
public:
    struct CItemState {
        bool isDisabled = false;
    };
    using CItemStates = CMap<std::int32_t, CItemState>;

    CDynList() = default;
    ~CDynList() override;

    // Id of the list that item opens, -1 when none.
    virtual std::int32_t getChildListId(std::int32_t listId, std::int32_t item) = 0;
    // The item texts of list listId.
    virtual void getItems(std::int32_t listId, CStringList& out) = 0;
    // Index of the active item of list listId, -1 when none.
    virtual std::int32_t getActiveItem(std::int32_t listId) = 0;
    // Fills the item-state cache of listId (every item enabled here).
    virtual void updateItemStates(std::int32_t listId);
    // The attributes that describe item when it is chosen; the base clears the map.
    virtual void getItemParams(std::int32_t listId, std::int32_t item, CAttrMap& out);

    // Whether the cache marks the item disabled; a list id not cached is filled first.
    bool isItemDisabled(std::int32_t listId, std::int32_t item);
    // The cached states of listId, made empty when absent.
    CItemStates& itemStates(std::int32_t listId);
    // Forgets the cached states of listId.
    void dropItemStates(std::int32_t listId);

    bool isRequested() const noexcept { return m_isRequested; }
    void setRequested(bool flag) noexcept { m_isRequested = flag; }

private:
    CMap<std::int32_t, CItemStates*> m_itemStates; // owned values
    bool m_isRequested = false;
};

} // namespace kep
