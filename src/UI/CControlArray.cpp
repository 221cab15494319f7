#include "UI/CControlArray.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "UI/CDynList.h"
#include "UI/CDynListValueList.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCControlArraySourcePath = "UI/CControlArray";

// The unavailable marker's length: a refreshed title drops it.
constexpr std::int32_t kDisabledMarkerLength = 5;

// Rounded half away from zero; values outside the int range (or not numbers) give fallback.
std::int32_t roundOr(double x, std::int32_t fallback) noexcept
{
    std::int32_t out = fallback;
    tryRoundToInt32(x, out);
    return out;
}

CString objectName(std::int32_t index)
{
    CString name("object");
    name.append(CString::initInt(index));
    return name;
}

} // namespace

CControlArray::~CControlArray()
{
    m_valueList.reset();
    m_titleList.reset();
    m_interfaceClient.reset();
}

void CControlArray::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CControlArray::attrElement>("element");
    info.addAttr<&CControlArray::attrSelectedObject>("selected-object");
    info.addEvent<&CControlArray::onObjectTitleListUpdate>("object-title-list-update");
    info.addEvent<&CControlArray::onObjectValueListUpdate>("object-value-list-update");
    info.addEvent<&CControlArray::onSetObjectValueByString>("set-object-value-by-string");
    info.addEvent<&CControlArray::onToggleDefaultValue>("toggle-default-value");
}

CError* CControlArray::trace(CError* err, std::int32_t line) const
{
    return err != nullptr ? makeError(err, kCControlArraySourcePath, line, getFullName()) : nullptr;
}

CError* CControlArray::init()
{
    if (CError* err = CView::init()) {
        return trace(err, __LINE__);
    }
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) {
        m_undoGroup.init(client);
        m_hasUndoClient = true;
    }
    m_isAttrMode = getAttrBool("is-attr-mode");
    m_isCallPopupResult = getAttrBool("is-call-popup-result");
    m_isDisableValuesUpdate = getAttrBool("is-disable-values-update");
    m_isIgnoreInactiveValues = getAttrBool("is-ignore-inactive-values");
    m_isUniqueValuesOnly = getAttrBool("is-unique-values-only");
    m_placeholder = getAttrString("unknown-value-char");
    m_valueSeparator = getAttrString("value-separator-char");
    m_objectTag = getAttrString("object-tag");
    if (m_objectTag.isEmpty()) {
        return makeError(nullptr, kCControlArraySourcePath, __LINE__, getFullName(),
                         "@kepstr_CControlArray_init_NoTag Object tag not defined.");
    }
    return nullptr;
}

CError* CControlArray::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return trace(err, __LINE__);
    }
    m_titleList.init(this, emptyString, emptyString, nullptr, CString("object-title-list"));
    m_titleList.listen(CString("values-changed"), CString("object-title-list-update"));
    if (CValueList* titles = m_titleList.resolve()) {
        if (CError* err = createObjects(titles->count())) {
            return trace(err, __LINE__);
        }
    } else if (m_countParam == nullptr) {
        const std::int32_t count = getAttrInt("object-count");
        if (count != -1) {
            if (CError* err = createObjects(count)) {
                return trace(err, __LINE__);
            }
        }
    }
    return trace(sendEvent(CString("control-array-ready"), false), __LINE__);
}

CError* CControlArray::deinit()
{
    // Closing the window that holds the array while the editor stays must not leave the base with
    // an open record; when the editor itself closes, the client is gone and the base cleans up.
    m_undoGroup.release(m_interfaceClient.resolve());
    m_hasUndoClient = false;
    m_countParam = nullptr;
    m_selectedObjectParam = nullptr;
    m_valuesParam = nullptr;
    m_objects.clear();
    return CView::deinit();
}

// ---- the UI parameters ----

void CControlArray::onUIParamRegistered(CUIParam* param)
{
    const CString name = param->getName();
    if (name.equals("ui-param-count")) {
        m_countParam = param;
    } else if (name.equals("ui-param-selected-object")) {
        m_selectedObjectParam = param;
    } else if (name.equals("ui-param-values")) {
        m_valuesParam = param;
    }
}

void CControlArray::onUIParamActivated(CUIParam*)
{
    CError* err = updateDisabledState(getAttrBool("is-disabled"));
    logErrors(err);
    freeError(err);
}

void CControlArray::onUIParamDeactivated(CUIParam*)
{
    CError* err = updateDisabledState(getAttrBool("is-disabled"));
    logErrors(err);
    freeError(err);
}

CError* CControlArray::onUIParamChanged(CUIParam* param, std::int32_t, std::int32_t)
{
    if (param == nullptr) {
        return nullptr;
    }
    if (param == m_countParam) {
        return trace(createObjects(roundOr(param->getPlainValue(0, -1)[0], 0)), __LINE__);
    }
    if (param == m_selectedObjectParam) {
        m_selectedObject = roundOr(param->getPlainValue(0, -1)[0], -1);
        return nullptr;
    }
    if (param == m_valuesParam) {
        return trace(updateObjects(), __LINE__);
    }
    return nullptr;
}

// ---- disabled state ----

CError* CControlArray::setDisabled(bool flag)
{
    if (CError* err = CView::setDisabled(flag)) {
        return trace(err, __LINE__);
    }
    return trace(updateObjects(), __LINE__);
}

CError* CControlArray::disabledChanged()
{
    if (CError* err = CView::disabledChanged()) {
        return trace(err, __LINE__);
    }
    return trace(updateObjects(), __LINE__);
}

CError* CControlArray::attrIsDisabled(const CAttrValue& value)
{
    return trace(updateDisabledState(value.getBool(false)), __LINE__);
}

CError* CControlArray::updateDisabledState(bool flag)
{
    bool disabled = flag;
    for (CUIParam* param : {m_countParam, m_selectedObjectParam, m_valuesParam}) {
        disabled = disabled || (param != nullptr && !param->isActive());
    }
    return trace(setDisabled(disabled), __LINE__);
}

bool CControlArray::isDisabledHere() const
{
    for (const CView* view = this; view != nullptr; view = view->getParentView()) {
        if (view->isDisabled()) {
            return true;
        }
    }
    return false;
}

// ---- attributes ----

CError* CControlArray::attrElement(const CAttrValue& value)
{
    m_element = value.getInt(0);
    return nullptr;
}

CError* CControlArray::attrSelectedObject(const CAttrValue& value)
{
    if (m_selectedObjectParam == nullptr) {
        m_selectedObject = value.getInt(0);
    }
    return nullptr;
}

// ---- values ----

CError* CControlArray::bindObjectValueList()
{
    if (m_isBindingValueList || m_valueList.resolve() != nullptr) {
        return nullptr;
    }
    m_isBindingValueList = true;
    CError* err = CDynListValueList::resolveTarget(this, m_valueList, CString("object-value-list"),
                                                   CString("object-value-list-update"), false);
    m_isBindingValueList = false;
    return trace(err, __LINE__);
}

void CControlArray::refreshValueItems(CDynList* list, CStringList& out)
{
    out.clear();
    list->itemStates(0).clear();
    list->setRequested(true);
    list->getItems(0, out);
}

CString CControlArray::hiddenValueTitle(CDynList* list, std::int32_t index)
{
    if (list == nullptr || m_isAttrMode || m_valuesParam == nullptr) {
        return m_placeholder;
    }
    const std::int64_t v = std::int64_t{roundOr(plainOf(index), -1)} - minimumOffset();
    CString text;
    if (v < 0 || v > 2147483647LL || !list->getHiddenValueText(0, static_cast<std::int32_t>(v), text)) {
        return m_placeholder;
    }
    return text;
}

double CControlArray::plainOf(std::int32_t element)
{
    return m_valuesParam->getPlainValue(element, -1)[0];
}

std::int32_t CControlArray::minimumOffset()
{
    return roundOr(m_valuesParam->getMinValue(0), 0);
}

std::int32_t CControlArray::getObjectValue(std::int32_t index)
{
    if (m_isAttrMode) {
        return getAttrInt("object-value");
    }
    if (m_valuesParam == nullptr) {
        return -1;
    }
    const std::int64_t v =
        static_cast<std::int64_t>(roundOr(plainOf(index), -1)) - static_cast<std::int64_t>(minimumOffset());
    const std::int32_t value = v >= -2147483648LL && v <= 2147483647LL ? static_cast<std::int32_t>(v) : -1;
    if (CDynList* list = m_valueList.resolve()) {
        return CDynList::findItemByValue(list, 0, value);
    }
    return value;
}

void CControlArray::writeElement(std::int32_t element, double v)
{
    UIValue plain;
    plain[0] = v;
    m_valuesParam->setPlainValue(element, -1, plain);
}

CViewBaseState* CControlArray::stateViewOf(CView* object)
{
    const CString& path = object->getAttrString("object-state-path");
    if (!path.isEmpty()) {
        if (auto* view = dynamic_cast<CViewBaseState*>(object->findObject(path))) {
            return view;
        }
    }
    return object;
}

CError* CControlArray::createObjects(std::int32_t n)
{
    n = n < 0 ? 0 : n;
    const std::int32_t c = m_objects.count();
    if (n == c) {
        return nullptr;
    }
    if (n > c) {
        CStringList titles;
        if (CValueList* titleList = m_titleList.resolve()) {
            titles.addAll(titleList->getValues());
        }
        if (CError* err = bindObjectValueList()) {
            return trace(err, __LINE__);
        }
        CStringList items;
        CDynList* list = m_valueList.resolve();
        if (list != nullptr) {
            refreshValueItems(list, items);
        }
        const bool disabled = isDisabledHere();
        for (std::int32_t i = c; i < n; ++i) {
            const std::int32_t v = getObjectValue(i);
            CAttrMap attrs;
            attrs.setInt("object-index", i);
            attrs.setInt("object-index-incr", i + 1);
            attrs.setLiteral("object-title", i < titles.count() ? *titles[i] : m_placeholder);
            attrs.setInt("object-value", v);
            bool marked = true;
            if (disabled) {
                attrs.setLiteral("object-value-title", CString());
            } else if (v < 0 || v >= items.count()) {
                const CString title = hiddenValueTitle(list, i);
                attrs.setLiteral("object-value-title", title);
                marked = title == m_placeholder;
            } else {
                attrs.setLiteral("object-value-title", *items[v]);
                marked = false;
            }
            if (list != nullptr) {
                attrs.setLiteral("object-value-list", dynamic_cast<CObject*>(list)->getFullName());
            }
            CView* object = nullptr;
            if (CError* err = createChild(object, m_objectTag, objectName(i), true, &attrs)) {
                // A child made but failing its phases is still ours to remove with the others.
                if (object != nullptr) {
                    m_objects.add(object);
                }
                return trace(err, __LINE__);
            }
            m_objects.add(object);
            if (marked) {
                if (CError* err = stateViewOf(object)->setState(CString("error"), true)) {
                    return trace(err, __LINE__);
                }
            }
        }
    } else {
        for (std::int32_t i = n; i < c; ++i) {
            if (CError* err = m_objects[i]->setAttrInt(CString("is-hidden"), 1, true)) {
                return trace(err, __LINE__);
            }
        }
        for (std::int32_t i = c - 1; i >= n; --i) {
            m_objects[i]->releaseBridged();
            m_objects.removeAt(i);
        }
    }
    if (CViewArea* area = getArea()) {
        area->requestApply();
    }
    return nullptr;
}

CError* CControlArray::updateObjects()
{
    if (getInitState() < 3) {
        return nullptr;
    }
    if (CError* err = bindObjectValueList()) {
        return trace(err, __LINE__);
    }
    if (m_isIgnoreInactiveValues && (m_valuesParam == nullptr || !m_valuesParam->isActive())) {
        return nullptr;
    }
    CStringList items;
    CDynList* list = m_valueList.resolve();
    if (list != nullptr) {
        refreshValueItems(list, items);
    }
    const bool disabled = isDisabledHere();
    // The objects may change while their attributes are set (a count parameter moving with the
    // values): each step looks the object up again.
    for (std::int32_t i = 0; i < m_objects.count(); ++i) {
        const std::int32_t v = getObjectValue(i);
        if (i >= m_objects.count()) {
            break;
        }
        if (CError* err = m_objects[i]->setAttrInt(CString("object-value"), v, true)) {
            return trace(err, __LINE__);
        }
        CString title = m_placeholder;
        if (list != nullptr && v >= 0 && v < items.count()) {
            title = *items[v];
            if (!isListItemEnabled(title)) {
                title = CString::initSubstring(title, kDisabledMarkerLength, -1);
            }
            const int at = m_valueSeparator.isEmpty() ? -1 : title.findLast(m_valueSeparator);
            if (at >= 0) {
                title = CString::initSubstring(title, 0, at);
            }
        } else if (list != nullptr) {
            title = hiddenValueTitle(list, i);
        }
        if (i >= m_objects.count()) {
            break;
        }
        if (disabled) {
            title = CString();
        } else {
            CViewBaseState* stateView = stateViewOf(m_objects[i]);
            CError* err = title == m_placeholder ? stateView->setState(CString("error"), false)
                                                 : stateView->unsetState(CString("error"), false);
            if (err != nullptr) {
                return trace(err, __LINE__);
            }
        }
        if (i >= m_objects.count()) {
            break;
        }
        if (CError* err = m_objects[i]->setAttributeLiteral(CString("object-value-title"), title, true)) {
            return trace(err, __LINE__);
        }
    }
    return nullptr;
}

// ---- events ----

CError* CControlArray::onObjectTitleListUpdate()
{
    CValueList* titles = m_titleList.resolve();
    if (titles == nullptr) {
        return nullptr;
    }
    if (CError* err = createObjects(titles->count())) {
        return trace(err, __LINE__);
    }
    const CStringList& texts = titles->getValues();
    for (std::int32_t i = 0; i < m_objects.count(); ++i) {
        const CString& title = i < texts.count() ? *texts[i] : m_placeholder;
        if (CError* err = m_objects[i]->setAttributeLiteral(CString("object-title"), title, true)) {
            return trace(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CControlArray::onObjectValueListUpdate()
{
    if (m_isAttrMode) {
        return trace(updateObjects(), __LINE__);
    }
    if (m_valuesParam != nullptr) {
        return trace(onUIParamChanged(m_valuesParam, 0, 0), __LINE__);
    }
    return nullptr;
}

CError* CControlArray::onSetObjectValueByString(CAttrMap& args)
{
    const CString wanted = args.getString("string");
    if (m_valueList.resolve() == nullptr) {
        if (CError* err = bindObjectValueList()) {
            return trace(err, __LINE__);
        }
    }
    CDynList* list = m_valueList.resolve();
    if (list == nullptr) {
        return nullptr;
    }
    CStringList items;
    refreshValueItems(list, items);
    for (std::int32_t i = 0; i < items.count(); ++i) {
        if (*items[i] == wanted) {
            if (CError* err = setAttrInt(CString("object-value"), i, true)) {
                return trace(err, __LINE__);
            }
            break;
        }
    }
    return trace(updateObjects(), __LINE__);
}

CError* CControlArray::onToggleDefaultValue(CAttrMap& args)
{
    const std::int32_t i = args.getInt("object-index", 0);
    // An index from outside that names no object would grow the memory without bound.
    if (m_valuesParam == nullptr || i < 0 || i >= m_objects.count()) {
        return nullptr;
    }
    const double cur = plainOf(i);
    CArray<double>& memory = m_toggleMemory.findOrInsert(m_element)->value;
    for (std::int32_t k = memory.count(); k <= i; ++k) {
        memory.add(m_valuesParam->getDefaultPlainValue(k, 0));
    }
    const double def = m_valuesParam->getDefaultPlainValue(i, 0);
    if (nearlyEqual(cur, def)) {
        writeElement(i, memory[i]);
    } else {
        memory[i] = cur;
        writeElement(i, def);
    }
    return nullptr;
}

CError* CControlArray::onPopupResult(CAttrMap& args)
{
    bool combine = args.getBool("combine-changes", false);
    std::int32_t o = 0;
    const CAttrValue* source = args.get("source");
    if (CObject* sender = source != nullptr ? findObject(source->getString()) : nullptr) {
        o = sender->getAttrInt("object-index");
    }
    if (o < 0) {
        return nullptr;
    }
    const std::int32_t index = args.getInt("index", 0);
    CDynList* list = m_valueList.resolve();
    std::int32_t value = CDynList::getItemValue(list, 0, index);
    if (value == -1) {
        value = index;
    }

    if (m_isAttrMode) {
        if (CError* err = setAttrInt(CString("object-value"), value, true)) {
            return trace(err, __LINE__);
        }
        if (CError* err = updateObjects()) {
            return trace(err, __LINE__);
        }
        args.setInt("object-value", value);
        args.setLiteral("object-value-string", CDynList::getItemText(m_valueList.resolve(), 0, value));
        if (CError* err = runCommand(CString("popup-result"), &args)) {
            return trace(err, __LINE__);
        }
    }

    if (m_valuesParam != nullptr && !m_isDisableValuesUpdate) {
        const double p = static_cast<double>(value) + static_cast<double>(minimumOffset());
        if (combine && !m_hasUndoClient) {
            // Without a client the undo group has no record to combine into: the write files its
            // own step instead.
            if (!m_loggedNoUndoClient) {
                m_loggedNoUndoClient = true;
                CError* note = makeError(nullptr, kCControlArraySourcePath, __LINE__, getFullName(),
                                         "@kepstr_CControlArray_onPopupResult_NoClient No interface client: "
                                         "combined changes are written one by one.");
                logErrors(note);
                freeError(note);
            }
            combine = false;
        }
        if (combine) {
            m_undoGroup.commitAndReopen();
            m_undoGroup.addParam(m_valuesParam);
        } else {
            m_valuesParam->beginChange(false, -1, nullptr, false);
        }
        writeElement(o, p);
        if (m_isUniqueValuesOnly) {
            for (std::int32_t j = 0; j < m_objects.count(); ++j) {
                if (j != o && nearlyEqual(plainOf(j), p)) {
                    writeElement(j, 0.0);
                }
            }
        }
        if (combine) {
            m_undoGroup.commit(CString());
        } else {
            m_valuesParam->endChange(false);
        }
    }

    if (m_isCallPopupResult) {
        if (CError* err = runCommand(CString("popup-result"), &args)) {
            return trace(err, __LINE__);
        }
    }
    return nullptr;
}

} // namespace kep
