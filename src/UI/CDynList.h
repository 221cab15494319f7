#pragma once
// The interface of every pickable list (popups, popup buttons, preset and bank lists, text views
// that show a list): lists are numbered by a list id, an item of one list may open another list,
// one item of a list may be the active one, items may be disabled, and each item may carry an
// integer value and the parameters that go with the choice. Callers ask for the items each time
// they need them; a list whose items change raises "dynamic-list-updated".
//
// List id -1 is the root: getChildListId(-1, ...) gives the top list id. Implementations fill the
// item-state cache while they deliver their items (getItems); readers that find no entry for a
// list id ask the list to fill it (updateItemStates).
//
// CDynList is not a CObject: an object list derives from CDynListObject (CObject and CDynList), and
// a view may implement it beside CView. A class that has both CObject and CDynList as bases takes
// CObject's pool new and delete (using CObject::operator new / delete).
//
// Main thread only.

#include "Core/CAttrMap.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

// False for the list separator item and for a text that begins with the unavailable marker.
bool isListItemEnabled(const CString& text);

class CDynList : public CCheckedObject {
public:
    struct CItemState {
        std::int32_t value = -1;
        bool isDisabled = false;
    };
    // Item index -> state.
    using CItemStates = CMap<std::int32_t, CItemState>;

    CDynList() = default;
    CDynList(const CDynList&) = delete;
    CDynList& operator=(const CDynList&) = delete;
    // Frees the item-state cache.
    ~CDynList() override;

    // Index of the active item of list listId; the base: -1 (none).
    virtual std::int32_t getActiveItem(std::int32_t listId);
    // The attributes that go with choosing item of listId; the base empties out and succeeds.
    virtual CError* getItemParams(std::int32_t listId, std::int32_t item, CAttrMap& out);
    // Id of the list that item of listId opens, -1 when none; the base: the root (-1) opens list
    // 0, nothing else opens a list.
    virtual std::int32_t getChildListId(std::int32_t listId, std::int32_t item);
    // Appends the item texts of list listId to out (filling the item states on the way).
    virtual void getItems(std::int32_t listId, CStringList& out) = 0;
    // Fills the item-state cache of listId; the base fetches the items into a temporary list and
    // drops them.
    virtual void updateItemStates(std::int32_t listId, std::int32_t item);
    // The text of a value that the list knows but leaves out of its items of listId (a state it
    // does not offer), which a viewer shows for that value; false when the list has none for it.
    // The base has none.
    virtual bool getHiddenValueText(std::int32_t listId, std::int32_t value, CString& out);

    // Whether the cache marks item of listId disabled; a list id not cached is updated first. An
    // item or list without a state reads as enabled.
    bool isItemDisabled(std::int32_t listId, std::int32_t item);
    // The cached states of listId, made empty when absent.
    CItemStates& itemStates(std::int32_t listId);
    // The cached states of listId; null when the list id has no entry.
    const CItemStates* findItemStates(std::int32_t listId) const;
    // Forgets the cached states of listId (its entry goes).
    void dropItemStates(std::int32_t listId);
    // Forgets the whole cache.
    void clearItemStates();

    // Set by callers just before they fetch items (control arrays on, text views off).
    bool isRequested() const noexcept { return m_isRequested; }
    void setRequested(bool flag) noexcept { m_isRequested = flag; }

    // ---- readers by index or value (list may be null: nothing is found) ----

    // Item index of list listId (fetched now) into out; the empty text when index is outside it.
    static void getItemText(CString& out, CDynList* list, std::int32_t listId, std::int32_t index);
    static CString getItemText(CDynList* list, std::int32_t listId, std::int32_t index);
    // The cached value of item of listId (the states are updated when the list id has no entry);
    // -1 without a state.
    static std::int32_t getItemValue(CDynList* list, std::int32_t listId, std::int32_t item);
    // The lowest item index of listId whose cached value equals value; -1 when none.
    static std::int32_t findItemByValue(CDynList* list, std::int32_t listId, std::int32_t value);

private:
    // The states of listId, updating them first when the list id has no entry; null when there is
    // still none.
    const CItemStates* ensureItemStates(std::int32_t listId, std::int32_t item);

    bool m_isRequested = false;
    CMap<std::int32_t, CItemStates*> m_itemStates; // owned values
};

} // namespace kep
