#pragma once
// A value list shown as a one-level dynamic list ("ui:dynlist-value-list"): every list id gives
// the value list's items, each with an integer value read from the text after the last separator
// ("Group 2;2" shows "Group 2" with the value 2), else its position. The value list is named by
// the attribute "value-list"; its "values-changed" empties the item states and raises
// "dynamic-list-updated".
//
// resolveTarget lets an owner name either kind of list in one attribute: a value list gets a
// wrapper child made for it.
//
// Main thread only.

#include "Core/CTarget.h"
#include "UI/CDynListObject.h"

namespace kep {

class CValueList;

class CDynListValueList : public CDynListObject {
public:
    CDynListValueList() = default;

    // The event "values-changed", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // Binds the value list ("value-list"; a missing list is logged) and follows its
    // "values-changed".
    CError* init() override;

    // Handler of "values-changed" (also run when the bound list changes): notifyListUpdated; during
    // getItems' own lookup only the item states are emptied.
    virtual CError* onValuesChanged();
    // Appends the texts of the value list's full values, cut before the last separator, and stores
    // each item's value under listId; nothing without a value list.
    void getItems(std::int32_t listId, CStringList& out) override;
    // The value list's text of a value it leaves out (CValueList::getHiddenValueText).
    bool getHiddenValueText(std::int32_t listId, std::int32_t value, CString& out) override;

    // Binds target to the list that owner's attribute attrName names. A value list there gets a
    // child "dynlist-value-list" of owner, made from the run-time template that owner's attribute
    // "dynlist-value-list-tag" names (it must exist), and target is fixed on that child; any other
    // path is followed through the attribute. When eventName is not empty, target's change and the
    // list's "dynamic-list-updated" run owner's event eventName. Fails when the child cannot be
    // made, or when required and no dynamic list resolves.
    static CError* resolveTarget(CObject* owner, CTarget<CDynList*>& target, const CString& attrName,
                                 const CString& eventName, bool required);

private:
    CTarget<CValueList*> m_valueList;
    // Set while getItems resolves the value list: a change of list found then is not announced,
    // since the fetch in progress already delivers the new items (a viewer that fetched again
    // from inside it would get them twice).
    bool m_isResolvingForItems = false;
};

} // namespace kep
