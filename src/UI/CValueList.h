#pragma once
// A list object of item texts that other objects read and listen to ("values-changed"): the
// values a selector or a text view shows, or the members of a keyboard tab group. This is the
// part the text views need; the parameter binding completes the class.
//
// Main thread only.

#include "Core/CObject.h"
#include "Core/CString.h"

namespace kep {

class CValueList : public CObject {
public:
    CValueList() = default;

    // Replaces the current and the shown values by a copy of values and raises "values-changed";
    // a listener's error is returned with a trace line.
    virtual CError* setValues(const CStringList& values);

    // The item texts written as data children of object: a "ui:textview-p" child starts an item
    // with its "content" attribute, a "ui:textview-br" child adds "[BR]" to the current item, a
    // "content" child adds its "value" text. Finished items are appended to out in order.
    static void collectValueTexts(const CObject* object, CStringList& out);

    const CStringList& getValues() const noexcept { return m_values; }
    const CStringList& getShownValues() const noexcept { return m_shownValues; }

private:
    CStringList m_values;
    CStringList m_shownValues;
};

} // namespace kep
