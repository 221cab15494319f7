/*
 * Builds a list of short texts beside a list of the full ones, index for index, and sends
 * "values-changed" when a rebuild alters either. updateList puts the optional empty entry and the
 * manual texts first, then what fillValues appends, and applies the capacity and the separator. It
 * runs when the children are initialised, on a new capacity and on "update-values"; setValues
 * bypasses it and writes both lists itself.
 */
#include "UI/CValueList.h"

#include "Core/CError.h"
#include "Core/CObjectClassInfo.h"

namespace kep {

namespace {

constexpr const char* kCValueListSourcePath = "UI/CValueList";

bool sameTexts(const CStringList& a, const CStringList& b)
{
    if (a.count() != b.count()) {
        return false;
    }
    for (std::int32_t i = 0; i < a.count(); ++i) {
        if (!(*a[i] == *b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void CValueList::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CValueList::attrMaxCapacity>("max-capacity");
    info.addEvent<&CValueList::onUpdateValues>("update-values");
}

CError* CValueList::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    m_isAddEmptyValue = getAttrBool("add-empty-value");
    m_isAddManualItems = getAttrBool("is-add-manual-items");
    m_separator = getAttrString("separator-char");
    return nullptr;
}

CError* CValueList::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    // The texts come from children, so the base call goes first. The ready event follows the first
    // build even if that left the list empty and sent nothing.
    if (CError* err = updateList()) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    if (CError* err = sendEvent(CString("value-list-ready"), false)) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CValueList::attrMaxCapacity(const CAttrValue& value)
{
    const std::int32_t capacity = value.getInt(0);
    if (capacity == m_maxCapacity) {
        return nullptr;
    }
    m_maxCapacity = capacity;
    if (CError* err = updateList()) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CValueList::onUpdateValues()
{
    if (CError* err = updateList()) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CValueList::fillValues(CStringList& items)
{
    collectValueTexts(this, items);
    return nullptr;
}

bool CValueList::getHiddenValueText(std::int32_t, CString&) const
{
    return false;
}

// Unlike updateList this sends the event even for unchanged texts, and it applies neither capacity
// nor separator.
CError* CValueList::setValues(const CStringList& values)
{
    CStringList copy(values); // values may be one of ours
    m_values = copy;
    m_fullValues = copy;
    if (CError* err = sendEvent(CString("values-changed"), false)) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CValueList::updateList()
{
    CStringList items;
    if (m_isAddEmptyValue) {
        items.add(CString(kEmptyValueText));
    }
    if (m_isAddManualItems) {
        collectValueTexts(this, items);
    }
    const std::int32_t manualCount = items.count();
    if (CError* err = fillValues(items)) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    // Compared so: a huge capacity must not overflow into a negative limit.
    if (m_maxCapacity > 0 && items.count() - manualCount > m_maxCapacity) {
        // With 2 leading entries, 10 filled ones and a capacity of 4, 12 - 2 exceeds 4 and 6
        // entries remain.
        items.setCount(manualCount + m_maxCapacity);
    }
    CStringList full(items);
    if (!m_separator.isEmpty()) {
        for (std::int32_t i = 0; i < items.count(); ++i) {
            CString* item = items[i];
            // The last separator counts: with "/" the text "a/b/c" becomes "a/b" while full keeps
            // it whole.
            const int at = item->findLast(m_separator);
            if (at >= 0) {
                *item = CString::initSubstring(*item, 0, at);
            }
        }
    }
    m_manualCount = manualCount;
    // Both lists are compared because "a/x" changing to "a/y" leaves the cut text "a" as it was.
    if (sameTexts(items, m_values) && sameTexts(full, m_fullValues)) {
        return nullptr;
    }
    m_values = items;
    m_fullValues = full;
    if (CError* err = sendEvent(CString("values-changed"), false)) {
        return makeError(err, kCValueListSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Neighbouring "content" and break tags build up one text, which a paragraph ends or the end of
// the children does: "A", a break, "B", then a paragraph "C" give the single entry "A[BR]BC". The
// paragraph's own children follow as separate entries, other tags are ignored and empty texts are
// dropped.
void CValueList::collectValueTexts(const CObject* object, CStringList& out)
{
    if (object == nullptr) {
        return;
    }
    CString text;
    for (std::int32_t i = 0; i < object->getChildCount(); ++i) {
        const CObject* child = object->getChild(i);
        const CString& tag = child->getTag();
        if (tag == "content") {
            text.append(child->getAttrString("value"));
        } else if (tag == "ui:textview-br") {
            text.appendText("[BR]");
        } else if (tag == "ui:textview-p") {
            text.append(child->getAttrString("content"));
            if (!text.isEmpty()) {
                out.add(text);
                text = CString();
            }
            collectValueTexts(child, out);
        }
    }
    if (!text.isEmpty()) {
        out.add(text);
    }
}

} // namespace kep
