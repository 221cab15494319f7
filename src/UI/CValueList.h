#pragma once
// The editor's list of item texts ("ui:value-list-manual"): popups, buttons, selectors, control
// arrays and text views show its items. Items come from the paragraph objects declared as its
// children (the manual items), from a generator in a derived class (fillValues), or from code that
// replaces the whole list (setValues). Every change raises "values-changed".
//
// Each item is kept twice: the value (display text), cut before the last occurrence of the
// separator string, and the full value, uncut ("80%;0.8" shows "80%" and keeps its factor).
// Readers use the arrays directly; an index outside them is the reader's "no item".
//
// Attributes: "add-empty-value" (the list starts with "---"), "is-add-manual-items" (the manual
// items go ahead of the generated ones), "max-capacity" (at most this many items after the empty
// and manual ones; 0 or less: no limit), "separator-char" (the whole string is matched; empty: no
// cutting). Events: "update-values" rebuilds; raised "value-list-ready" once after the first
// build, "values-changed" on every change.
//
// Main thread only.

#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CValueList : public CObject {
public:
    // The item shown for "add-empty-value".
    static constexpr const char* kEmptyValueText = "---";

    CValueList() = default;

    // "max-capacity" and "update-values", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // Reads "add-empty-value", "is-add-manual-items" and "separator-char".
    CError* init() override;
    // Builds the items for the first time, then sends "value-list-ready".
    CError* initChilds() override;

    // Setter of "max-capacity" (0 when not a number): a new capacity rebuilds the items.
    virtual CError* attrMaxCapacity(const CAttrValue& value);
    // Handler of "update-values": rebuilds the items.
    virtual CError* onUpdateValues();
    // The generator: appends this list's items to items. The base appends the manual items (a plain
    // manual list leaves "is-add-manual-items" false); derived lists generate their own.
    virtual CError* fillValues(CStringList& items);

    // The text of the value at item position position, past the items, that the list leaves out
    // (a state it does not offer, shown all the same); false when none. The base leaves none out.
    virtual bool getHiddenValueText(std::int32_t position, CString& out) const;

    // Replaces both arrays by a copy of values, uncut whatever the separator, and raises
    // "values-changed" even when nothing changed; a listener's error is returned with a trace line.
    virtual CError* setValues(const CStringList& values);

    // Builds the items (empty item, manual items, generated items, capacity, cut at the separator)
    // and, when they differ from the stored ones, stores them and raises "values-changed". A failed
    // generator leaves the stored items as they were.
    CError* updateList();

    // The item texts written as data children of object, depth first, appended to out: "content"
    // children add their "value" text to the current item and "ui:textview-br" children "[BR]"; a
    // "ui:textview-p" child adds its "content" attribute, closes the current item, and its own
    // children form the next items. Text left after the last paragraph forms a final item; other
    // children (and theirs) give nothing.
    static void collectValueTexts(const CObject* object, CStringList& out);

    // The display texts, in list order.
    const CStringList& getValues() const noexcept { return m_values; }
    // The uncut texts, same count and order as the values.
    const CStringList& getFullValues() const noexcept { return m_fullValues; }
    // Item count of both arrays.
    std::int32_t count() const noexcept { return m_values.count(); }
    // Number of items before the generated ones at the last rebuild.
    std::int32_t getManualCount() const noexcept { return m_manualCount; }
    std::int32_t getMaxCapacity() const noexcept { return m_maxCapacity; }
    const CString& getSeparator() const noexcept { return m_separator; }

private:
    std::int32_t m_manualCount = 0;
    bool m_isAddEmptyValue = false;
    bool m_isAddManualItems = false;
    std::int32_t m_maxCapacity = 0;
    CString m_separator;
    CStringList m_values;
    CStringList m_fullValues;
};

} // namespace kep
