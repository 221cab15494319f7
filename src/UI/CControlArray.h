#pragma once
// CControlArray ("ui:control-array"): repeats one child control per object. It makes the children
// itself from the run-time template named by "object-tag", as "object0", "object1", ..., hands each
// its index ("object-index", "object-index-incr" from 1), a title ("object-title") and a value
// ("object-value", "object-value-title", "object-value-list"), and keeps the value texts and the
// "error" view state of the children in step with a multi-element UI parameter: element i belongs
// to object i. A value that no item carries shows the list's text for it when the list leaves that
// value out on purpose (a state it does not offer), else "unknown-value-char" in the "error" state.
//
// The number of objects follows whichever changed last: the item count of the value list named by
// "object-title-list", the attribute "object-count" (at initChilds only, without title list and
// count parameter), or the UI parameter child "ui-param-count". Objects beyond a smaller count are
// hidden at once and destroyed later by their parent's release event.
//
// Values: a popup choice ("popup-result": "source", "index", "combine-changes") writes the item
// value of the chosen item of the dynamic list named by "object-value-list" (a value list is
// wrapped from the template "dynlist-value-list-tag"), plus the parameter's minimum, to the
// element of the object that sent it; "combine-changes" files the write through the embedded
// undo group as a mergeable step. "toggle-default-value" ("object-index") swaps an element
// between its default and its last other value. In attribute mode ("is-attr-mode") every object
// shows the array's own "object-value" instead.
//
// The UI parameter children are told apart by name: "ui-param-count", "ui-param-selected-object",
// "ui-param-values" (direct mode of the update handler). Main thread only; no locks.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CDynList;
class CValueList;

class CControlArray : public CView, public CUIParamUpdateHandler {
public:
    // Both bases come from the pools; the object's block is the CObject part's.
    using CView::operator new;
    using CView::operator delete;

    CControlArray() = default;
    ~CControlArray() override;

    // The view's names, then "element", "selected-object" and the four events.
    static void describeClass(CObjectClassInfo& info);

    // The view's init, the interface client and the undo group, the switches and the object tag
    // (an empty one fails).
    CError* init() override;
    // The title list and the first objects, then "control-array-ready".
    CError* initChilds() override;
    // Drops the undo group's open record through the interface client as it resolves now, then
    // the view's deinit.
    CError* deinit() override;

    // The view's behaviour, then the objects are refreshed.
    CError* setDisabled(bool flag) override;
    CError* disabledChanged() override;
    // The composite disabled state with the new value.
    CError* attrIsDisabled(const CAttrValue& value) override;
    // A choice from an object's popup (see above); replaces the view's forwarding.
    CError* onPopupResult(CAttrMap& args) override;

    // The update handler's direct mode.
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;

    virtual CError* attrElement(const CAttrValue& value);
    virtual CError* attrSelectedObject(const CAttrValue& value);
    // The title list changed: the count follows it and every object gets its title again.
    virtual CError* onObjectTitleListUpdate();
    // The value list changed: the objects are refreshed.
    virtual CError* onObjectValueListUpdate();
    // "string": the position of the first value item of that text becomes "object-value".
    virtual CError* onSetObjectValueByString(CAttrMap& args);
    // "object-index": the element swaps between its default and the value remembered for it.
    virtual CError* onToggleDefaultValue(CAttrMap& args);

    // Makes or removes objects until there are n (negative counts as 0).
    CError* createObjects(std::int32_t n);
    // Every object's "object-value", "object-value-title" and "error" state again.
    CError* updateObjects();
    CError* updateDisabledState(bool flag);
    // Binds the value list unless it resolves already.
    CError* bindObjectValueList();
    // The value shown by object i: an item index of the value list (the plain value less the
    // minimum when there is no list), the own "object-value" in attribute mode, -1 without a values
    // parameter or for a value that is no item.
    std::int32_t getObjectValue(std::int32_t index);

    std::int32_t getObjectCount() const noexcept { return m_objects.count(); }
    CView* getObject(std::int32_t index) const noexcept { return m_objects[index]; }
    std::int32_t getSelectedObject() const noexcept { return m_selectedObject; }
    std::int32_t getElement() const noexcept { return m_element; }
    CUIParam* getValuesParam() const noexcept { return m_valuesParam; }
    CUIParamUndoGroup& getUndoGroup() noexcept { return m_undoGroup; }

private:
    CError* trace(CError* err, std::int32_t line) const;
    // The view that carries object's "error" state: its "object-state-path", else the object.
    static CViewBaseState* stateViewOf(CView* object);
    // True while the array or an ancestor view has its own disabled flag set.
    bool isDisabledHere() const;
    // Drops the cached states of list 0 of the value list and fetches its items into out.
    void refreshValueItems(CDynList* list, CStringList& out);
    // Writes plain value v to element of the values parameter.
    void writeElement(std::int32_t element, double v);
    double plainOf(std::int32_t element);
    std::int32_t minimumOffset();
    // The title of object index's value, which no item of list carries: the list's text for a
    // value it leaves out, else the placeholder.
    CString hiddenValueTitle(CDynList* list, std::int32_t index);

    std::int32_t m_element = 0;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isAttrMode = false;
    bool m_isCallPopupResult = false;
    bool m_isDisableValuesUpdate = false;
    bool m_isIgnoreInactiveValues = false;
    bool m_isUniqueValuesOnly = false;
    CArray<CView*> m_objects; // children
    CString m_objectTag;
    CTarget<CValueList*> m_titleList;
    CTarget<CDynList*> m_valueList;
    CUIParamUndoGroup m_undoGroup;
    bool m_hasUndoClient = false;
    bool m_loggedNoUndoClient = false;
    // Binding the value list runs its change event, which refreshes the objects and binds again:
    // a list that does not resolve would recurse without end.
    bool m_isBindingValueList = false;
    // Element value -> per object index, the last non-default plain value.
    CMap<std::int32_t, CArray<double>> m_toggleMemory;
    std::int32_t m_selectedObject = -1;
    CUIParam* m_countParam = nullptr;          // child, not owned
    CUIParam* m_selectedObjectParam = nullptr; // child, not owned
    CUIParam* m_valuesParam = nullptr;         // child, not owned
    CString m_placeholder;
    CString m_valueSeparator;
};

} // namespace kep
