/*
 * Adapts a value list to the dynamic list interface: getItems splits each entry into row text and
 * number at every fetch, and a change of the values clears the states and tells the viewers.
 * Looking up the value list can itself run onValuesChanged, so a flag around the lookup in
 * getItems holds back the event. Owners come in through resolveTarget, which creates such an
 * adapter when their attribute names a value list.
 */
#include "UI/CDynListValueList.h"

#include "Core/CObjectClassInfo.h"
#include "UI/CValueList.h"

namespace kep {

namespace {
constexpr const char* kCDynListValueListSourcePath = "UI/CDynListValueList";
} // namespace

void CDynListValueList::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CDynListValueList::onValuesChanged>("values-changed");
}

CError* CDynListValueList::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCDynListValueListSourcePath, __LINE__, getFullName());
    }
    m_valueList.init(this, emptyString, CString("values-changed"), nullptr, CString("value-list"));
    m_valueList.setLogMissing(true);
    m_valueList.listen(CString("values-changed"), CString("values-changed"));
    return nullptr;
}

CError* CDynListValueList::onValuesChanged()
{
    if (m_isResolvingForItems) {
        // The states of the previous list must still go: if it was longer, its extra entries would
        // outlive the refill that getItems is about to do.
        clearItemStates();
        return nullptr;
    }
    if (CError* err = notifyListUpdated()) {
        return makeError(err, kCDynListValueListSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CDynListValueList::getItems(std::int32_t listId, CStringList& out)
{
    m_isResolvingForItems = true;
    CValueList* list = m_valueList.resolve();
    m_isResolvingForItems = false;
    if (list == nullptr) {
        return;
    }
    const CString& separator = list->getSeparator();
    const CStringList& full = list->getFullValues();
    // Taken only after the lookup, because onValuesChanged may clear the cache there and leave an
    // earlier reference dangling.
    CItemStates& states = itemStates(listId);
    for (std::int32_t i = 0; i < full.count(); ++i) {
        CString text(*full[i]);
        std::int32_t value = i;
        // Only the last separator counts: with ";" the entry "Lo;Hi;7" shows "Lo;Hi" with value 7.
        // A suffix that is no number falls back to the position, so "Lo;x" at index 3 shows "Lo"
        // with value 3.
        const int at = separator.isEmpty() ? -1 : text.findLast(separator);
        if (at >= 0) {
            value = CString::initSubstring(text, at + separator.length(), text.length() - at - separator.length())
                        .toInt(i);
            text = CString::initSubstring(text, 0, at);
        }
        states.findOrInsert(i)->value.value = value;
        out.add(text);
    }
}

bool CDynListValueList::getHiddenValueText(std::int32_t, std::int32_t value, CString& out)
{
    CValueList* list = m_valueList.resolve();
    return list != nullptr && list->getHiddenValueText(value, out);
}

CError* CDynListValueList::resolveTarget(CObject* owner, CTarget<CDynList*>& target, const CString& attrName,
                                         const CString& eventName, bool required)
{
    const CString path(owner->getAttrString(attrName));
    // The kind of list is decided once, during this call; if the attribute names a value list
    // later, no wrapper is made for it.
    if (auto* valueList = CObject::castObject<CValueList>(owner->findObject(path))) {
        CAttrMap extra;
        extra.setLiteral(CString("value-list"), valueList->getFullName());
        CObject* child = nullptr;
        if (CError* err = owner->createChild(child, owner->getAttrString("dynlist-value-list-tag"),
                                             CString("dynlist-value-list"), true, &extra)) {
            return makeError(err, kCDynListValueListSourcePath, __LINE__);
        }
        target.init(owner, child->getFullName(), eventName);
    } else {
        target.init(owner, emptyString, eventName, nullptr, attrName);
    }
    target.setLogMissing(required);
    // A missing optional list is no error: the call goes on and sets up listening on the
    // unresolved target.
    if (target.resolve() == nullptr && required) {
        return makeError(nullptr, kCDynListValueListSourcePath, __LINE__, emptyString,
                         "@kepstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid dynamic/value list "
                         "'%2' (in '%3').",
                         attrName, path, owner->getFullName());
    }
    if (!eventName.isEmpty()) {
        target.listen(CString("dynamic-list-updated"), eventName);
    }
    return nullptr;
}

} // namespace kep
