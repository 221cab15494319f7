/*
 * Gives a control one way to read and write a value that lives in a parameter bridge, in a shared
 * attribute or in the object's own text attribute. init picks the source and registers with the
 * parent, which must be a CUIParamUpdateHandler; later changes of bridge, group, element or value
 * reach that handler through handleUIParam. Value reads and writes first refresh the active state
 * with isActive and then branch on mode(). Writes to a bridge can be grouped: beginChange only
 * notes the request, the first write opens the undo record, and the outermost endChange submits
 * it. The text modes hold a single value as text, written with four decimals when it is set as a
 * number.
 */
#include "UI/CUIParam.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CAttrMap.h"
#include "Core/CSharedAttribute.h"
#include "Core/Clamp01.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace kep {

namespace {

constexpr const char* kCUIParamSourcePath = "UI/CUIParam";

} // namespace

// The event names must match those given to listenObject in init, initChilds and attrBridge, or
// the handlers are not reached.
void CUIParam::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CUIParam::attrBridge>("bridge");
    info.addAttr<&CUIParam::attrElement>("element");
    info.addAttr<&CUIParam::attrSharedAttributeValue>("shared-attribute-value");
    info.addEvent<&CUIParam::onGroupChange>("group-change");
    info.addEvent<&CUIParam::onParamChange>("param-change");
}

void CUIParam::bindingAttrsOf(const CObject& owner, CAttrMap& out)
{
    const CString& shared = owner.getAttrString("shared-attribute");
    out.setLiteral("bridge", owner.getAttrString("bridge"));
    out.setLiteral("group-selector", owner.getAttrString("group-selector"));
    out.setLiteral("shared-attribute", shared);
    const CString& name = owner.getAttrString("shared-attribute-name");
    if (!name.isEmpty()) {
        CString reference("{*/");
        reference.append(shared);
        reference.appendText(" ");
        reference.append(name);
        reference.appendText("}");
        out.setFromString("shared-attribute-value", reference);
    }
}

CError* CUIParam::traced(CError* err, int line) const
{
    // Adds this object's full name and the caller's line to err. The line is a parameter because
    // __LINE__ used here would be the same for every caller.
    return makeError(err, kCUIParamSourcePath, line, getFullName());
}

std::int32_t CUIParam::bridgeElement(std::int32_t element) const noexcept
{
    // Added in 64 bits so that the sum cannot overflow. Offset 8 and element 3 give 11; offset
    // 2147483647 and element 1 do not fit and give -1, which getDataItem rejects.
    const std::int64_t e = std::int64_t{m_elementOffset} + element;
    return e >= std::numeric_limits<std::int32_t>::min() && e <= std::numeric_limits<std::int32_t>::max()
               ? static_cast<std::int32_t>(e)
               : -1;
}

CUIParam::Mode CUIParam::mode() const noexcept
{
    // The order decides: a shared attribute wins even if attrBridge finds a bridge later, and a
    // bridge wins over is-simple-attr.
    if (m_sharedAttribute != nullptr) {
        return Mode::Shared;
    }
    if (m_bridge != nullptr) {
        return Mode::Bridge;
    }
    return m_simpleAttr ? Mode::Simple : Mode::None;
}

CError* CUIParam::findBridge()
{
    // Cleared first, so that a failed lookup does not leave the previous bridge in use.
    m_bridge = nullptr;
    return findObjectByAttr(m_bridge, CString("bridge"), false);
}

CError* CUIParam::init()
{
    if (CError* err = CObject::init()) {
        return traced(err, __LINE__);
    }
    m_updateOnAnyGroup = getAttrBool("is-update-on-any-group");
    m_simpleAttr = getAttrBool("is-simple-attr");
    // The 0 to 1 range is a mere filler outside simple mode: textValue, setSimpleValue and
    // resetToDefault scale only when m_simpleAttr is set.
    m_simpleMin = m_simpleAttr ? getAttrDouble("simple-min-value") : 0.0;
    m_simpleMax = m_simpleAttr ? getAttrDouble("simple-max-value") : 1.0;

    // m_handler stays null until here and is null again after deinit; the attribute and event
    // handlers test it and then notify nobody.
    m_handler = dynamic_cast<CUIParamUpdateHandler*>(getParent());
    if (m_handler == nullptr) {
        return makeError(nullptr, kCUIParamSourcePath, __LINE__, getFullName(),
                         "@kepstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");
    }

    const CString& sharedPath = getAttrString("shared-attribute");
    if (!sharedPath.isEmpty()) {
        m_sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (m_sharedAttribute == nullptr) {
            return makeError(nullptr, kCUIParamSourcePath, __LINE__, getFullName(),
                             "@kepstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                             sharedPath);
        }
        m_active = true;
    } else {
        if (CError* err = findBridge()) {
            return traced(err, __LINE__);
        }
        m_elementOffset = getAttrInt("element");
        m_active = m_bridge != nullptr;
        const CString& selector = getAttrString("group-selector");
        // A selector that reads as a whole number is a fixed group: "3" means group 3 for good,
        // with nothing to listen to. Other text is looked up as an object whose group is followed
        // through onGroupChange.
        bool fixed = false;
        const std::int32_t number = selector.toInt(0, &fixed);
        if (fixed) {
            m_currentGroup = number;
        } else {
            if (CError* err = findObjectByAttr(m_groupSelector, CString("group-selector"), false)) {
                return traced(err, __LINE__);
            }
            if (m_groupSelector != nullptr) {
                m_currentGroup = m_groupSelector->getGroup();
                listenObject(m_groupSelector->getFullName(), CString("group-change"), CString("group-change"));
            } else {
                m_currentGroup = 0;
            }
        }
    }

    // Registration comes before activation, so the handler knows this object by the time it is
    // told to activate it.
    if (CError* err = m_handler->performRegisterUIParam(this)) {
        return traced(err, __LINE__);
    }
    // A shared attribute has already set m_active, so isActive would see no change and the handler
    // has to be told here. In simple mode without a bridge m_active is still false, and the first
    // isActive call does the activation.
    CError* err = nullptr;
    if (m_bridge != nullptr) {
        m_active = m_bridge->hasParamInfo();
        err = m_active ? m_handler->activateUIParam(this) : m_handler->deactivateUIParam(this);
    } else if (m_sharedAttribute != nullptr) {
        err = m_handler->activateUIParam(this);
    }
    return err != nullptr ? traced(err, __LINE__) : nullptr;
}

CError* CUIParam::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return traced(err, __LINE__);
    }
    if (m_bridge != nullptr) {
        listenObject(m_bridge->getFullName(), CString("param-change"), CString("param-change"));
    }
    // From here on attrBridge may rebind. Earlier changes of the attribute need no action there,
    // because init looks the bridge up itself.
    m_childsReady = true;
    // First 0 with count 0 is what this class passes when the whole value may have changed, not a
    // range of elements.
    if (CError* err = m_handler->handleUIParam(this, 0, 0)) {
        return traced(err, __LINE__);
    }
    if (CError* err = sendEvent(CString("ui-param-ready"), false)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

CError* CUIParam::deinit()
{
    // Released while this object is still intact, before the base class tears it down. The null
    // handler then stops late events from reaching the parent.
    if (m_handler != nullptr) {
        m_handler->releaseUIParam(this);
        m_handler = nullptr;
    }
    return CObject::deinit();
}

CError* CUIParam::attrBridge(const CAttrValue&)
{
    if (!m_childsReady || m_handler == nullptr) {
        return nullptr;
    }
    // Must come before findBridge, which overwrites the pointer whose name is needed to stop
    // listening.
    if (m_bridge != nullptr) {
        unlistenObject(m_bridge->getFullName(), CString("param-change"));
    }
    if (CError* err = findBridge()) {
        return traced(err, __LINE__);
    }
    m_active = m_bridge != nullptr && m_bridge->hasParamInfo();
    // Sent even if m_active has not changed, because the bridge behind it may be a different one.
    CError* err = m_active ? m_handler->activateUIParam(this) : m_handler->deactivateUIParam(this);
    if (err == nullptr) {
        err = m_handler->handleUIParam(this, 0, 0);
    }
    // The handler's error is held back until after this step, so a failing handler does not leave
    // the new bridge without a listener.
    if (m_bridge != nullptr) {
        listenObject(m_bridge->getFullName(), CString("param-change"), CString("param-change"));
    }
    return err != nullptr ? traced(err, __LINE__) : nullptr;
}

CError* CUIParam::attrElement(const CAttrValue& value)
{
    const std::int32_t offset = value.getInt(0);
    if (offset == m_elementOffset) {
        return nullptr;
    }
    m_elementOffset = offset;
    // Before init there is nobody to notify; the offset is just kept.
    if (m_handler == nullptr) {
        return nullptr;
    }
    if (CError* err = m_handler->handleUIParam(this, 0, 0)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

CError* CUIParam::attrSharedAttributeValue(const CAttrValue& value)
{
    const CString& text = value.getString();
    // Booleans become digits so that parseDouble in textValue can read them. m_valueText is what
    // both text modes read from.
    if (text.equals("false")) {
        m_valueText = CString("0");
    } else if (text.equals("true")) {
        m_valueText = CString("1");
    } else {
        m_valueText = text;
    }
    if (m_handler == nullptr) {
        return nullptr;
    }
    if (CError* err = m_handler->handleUIParam(this, 0, 0)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

CError* CUIParam::onGroupChange(CAttrMap& args)
{
    // A missing index counts as group -1.
    const std::int32_t index = args.getInt("index", -1);
    if (index == m_currentGroup || m_handler == nullptr) {
        return nullptr;
    }
    m_currentGroup = index;
    // Called for its side effect: the handler hears of a change of active state before it is asked
    // to read the value again.
    isActive();
    if (CError* err = m_handler->handleUIParam(this, 0, 0)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

CError* CUIParam::onParamChange(CAttrMap& args)
{
    if (m_handler == nullptr) {
        return nullptr;
    }
    const std::int32_t group = args.getInt("group");
    // Events of other groups are dropped unless the bridge has a single group, any group is
    // wanted, or the whole parameter was set up anew. With current group 2, an event for group 5
    // normally ends here.
    const bool singleGroup = m_bridge != nullptr && m_bridge->isSingleGroup();
    if (group != kParamGroupReinit && group != m_currentGroup && !m_updateOnAnyGroup && !singleGroup) {
        return nullptr;
    }
    isActive();
    const std::int32_t first = args.getInt("element-offset");
    // A replacement may also change how many elements there are, so it is passed on with count 0
    // instead of a range.
    const std::int32_t count = args.getBool("is-replacing") ? 0 : args.getInt("element-count");
    if (CError* err = m_handler->handleUIParam(this, first, count)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

// ---- reads ----

bool CUIParam::isActive()
{
    // Works the state out afresh on each call, and tells the handler when it differs from the last
    // one. m_active is set before the handler is called, so a read made from inside that call sees
    // no change and does not recurse. Handler errors are only logged, since callers expect a plain
    // bool. Without a handler the last known state is returned.
    bool a = false;
    if (m_sharedAttribute != nullptr || m_simpleAttr) {
        a = true;
    } else {
        // A negative element offset switches a bridge parameter off, even when the bridge has its
        // info.
        a = m_bridge != nullptr && m_elementOffset >= 0 && m_bridge->hasParamInfo();
    }
    if (a != m_active && m_handler != nullptr) {
        m_active = a;
        logAndFree(a ? m_handler->activateUIParam(this) : m_handler->deactivateUIParam(this));
    }
    return m_active;
}

double CUIParam::textValue(bool normalised) const
{
    // Text that is not a number counts as 0. Only simple mode is scaled: with range 10 to 20, "15"
    // gives 0.5 and "25" is clamped to 1. A purely shared value is returned as it stands, even
    // when normalised is asked for.
    bool ok = false;
    double v = parseDouble(m_valueText, &ok);
    if (!ok) {
        v = 0.0;
    }
    if (!normalised || !m_simpleAttr) {
        return v;
    }
    const double range = m_simpleMax - m_simpleMin;
    // Equal ends would make the division below meaningless.
    if (nearlyEqual(m_simpleMax, m_simpleMin)) {
        return 0.0;
    }
    return clamp01((v - m_simpleMin) / range);
}

UIValue CUIParam::readValue(std::int32_t element, std::int32_t group, bool normalised)
{
    // An inactive parameter gives a default UIValue. The text modes ignore element and group and
    // fill component 0 only.
    UIValue out;
    if (!isActive()) {
        return out;
    }
    if (mode() == Mode::Bridge) {
        const std::int32_t e = bridgeElement(element);
        return normalised ? m_bridge->getValue(groupOf(group), e) : m_bridge->getPlainValue(groupOf(group), e);
    }
    out[0] = textValue(normalised);
    return out;
}

UIValue CUIParam::getValue(std::int32_t element, std::int32_t group)
{
    return readValue(element, group, true);
}

UIValue CUIParam::getPlainValue(std::int32_t element, std::int32_t group)
{
    return readValue(element, group, false);
}

CString CUIParam::getValueText(std::int32_t element, std::int32_t kind, std::int32_t group, std::int32_t component)
{
    if (!isActive()) {
        return CString();
    }
    if (mode() == Mode::Bridge) {
        // Kinds below 1 are passed as 0; the text modes return the stored text whatever the kind.
        return m_bridge->getValueText(groupOf(group), bridgeElement(element), component, kind < 1 ? 0 : kind);
    }
    return m_valueText;
}

const CBuffer<std::uint8_t>* CUIParam::getDataItem(std::int32_t element, std::int32_t component)
{
    if (!isActive() || mode() != Mode::Bridge) {
        return nullptr;
    }
    const std::int32_t e = bridgeElement(element);
    // Also catches the -1 of bridgeElement. The result points at the bridge's own block, not at a
    // copy, so callers must not keep it across changes.
    if (e < 0 || e >= m_bridge->getElementCount(m_currentGroup)) {
        return nullptr;
    }
    return &m_bridge->getDataItem(m_currentGroup, e, component);
}

std::int32_t CUIParam::getElementCount(std::int32_t group)
{
    if (!isActive()) {
        return 0;
    }
    // A text mode counts as one element with one component.
    return mode() == Mode::Bridge ? m_bridge->getElementCount(groupOf(group)) : 1;
}

std::int32_t CUIParam::getComponentCount()
{
    if (!isActive()) {
        return 0;
    }
    return mode() == Mode::Bridge ? m_bridge->getComponentCount() : 1;
}

double CUIParam::getMinValue(std::int32_t component)
{
    if (!isActive() || mode() != Mode::Bridge) {
        return 0.0;
    }
    const CAudioParamInfo* info = m_bridge->getParamInfo();
    return component >= 0 && component < info->minValues.count() ? info->minValues[component] : 0.0;
}

double CUIParam::getMaxValue(std::int32_t component)
{
    if (!isActive()) {
        return 0.0;
    }
    if (mode() != Mode::Bridge) {
        // Simple mode reports 0 to 1, matching the scaled values of getValue; a purely shared
        // attribute has no known range and reports 0 for both ends.
        return m_simpleAttr ? 1.0 : 0.0;
    }
    const CAudioParamInfo* info = m_bridge->getParamInfo();
    return component >= 0 && component < info->maxValues.count() ? info->maxValues[component] : 0.0;
}

double CUIParam::getDefaultValue(std::int32_t element, std::int32_t component)
{
    // The default getters do not ask isActive, so they never notify the handler. Text modes get 0
    // here, while resetToDefault reads their default from an attribute.
    return mode() == Mode::Bridge ? m_bridge->getDefaultValue(bridgeElement(element), component) : 0.0;
}

double CUIParam::getDefaultPlainValue(std::int32_t element, std::int32_t component)
{
    return mode() == Mode::Bridge ? m_bridge->getDefaultPlainValue(bridgeElement(element), component) : 0.0;
}

CString CUIParam::getDefaultValueText(std::int32_t element, std::int32_t component, std::int32_t kind)
{
    if (mode() != Mode::Bridge) {
        return CString();
    }
    // The bridge's normalised default is turned into text by the bridge itself, so it reads like a
    // live value.
    return m_bridge->valueToText(component, m_bridge->getDefaultValue(bridgeElement(element), component), kind);
}

double CUIParam::toDisplayValue(std::int32_t component, double normalised)
{
    return mode() == Mode::Bridge ? m_bridge->toDisplayValue(component, normalised) : 0.0;
}

double CUIParam::fromDisplayValue(std::int32_t component, double display)
{
    return mode() == Mode::Bridge ? m_bridge->fromDisplayValue(component, display) : 0.0;
}

bool CUIParam::readsValueText() const
{
    return mode() == Mode::Bridge && m_bridge->readsValueText();
}

CString CUIParam::unitLabel() const
{
    return mode() == Mode::Bridge ? m_bridge->unitLabel(0) : CString();
}

// ---- writes ----

void CUIParam::writeValue(std::int32_t element, std::int32_t group, const UIValue& v, bool normalised)
{
    // Must come before the write, so that the undo record is opened on the old value.
    openPendingChange();
    if (!isActive()) {
        return;
    }
    if (mode() != Mode::Bridge) {
        // Text modes have one component, so the rest of v is ignored.
        logAndFree(setSimpleValue(v[0]));
    } else if (normalised) {
        m_bridge->setValue(groupOf(group), bridgeElement(element), v);
    } else {
        m_bridge->setPlainValue(groupOf(group), bridgeElement(element), v);
    }
}

void CUIParam::setValue(std::int32_t element, std::int32_t group, const UIValue& normalised)
{
    writeValue(element, group, normalised, true);
}

void CUIParam::setPlainValue(std::int32_t element, std::int32_t group, const UIValue& plain)
{
    writeValue(element, group, plain, false);
}

void CUIParam::setValues(std::int32_t first, std::int32_t count, const UIValue* normalised, bool isReplacing,
                         std::int32_t group)
{
    openPendingChange();
    if (!isActive()) {
        return;
    }
    if (mode() == Mode::Bridge) {
        m_bridge->setValues(groupOf(group), bridgeElement(first), count, normalised, isReplacing);
    } else if (count > 0 && normalised != nullptr) {
        // Just the first component of the first value fits a text mode; an empty or null list
        // writes nothing.
        logAndFree(setSimpleValue(normalised[0][0]));
    }
}

void CUIParam::setValueText(std::int32_t element, const CString& text, std::int32_t component)
{
    openPendingChange();
    if (!isActive()) {
        return;
    }
    if (mode() == Mode::Bridge) {
        m_bridge->setValueText(m_currentGroup, bridgeElement(element), component, text);
    } else {
        // Text is stored as given, without the scaling and rounding of setSimpleValue.
        logAndFree(setSimpleValueText(text, false));
    }
}

void CUIParam::setDataItem(std::int32_t element, std::int32_t component, CBuffer<std::uint8_t>& block)
{
    openPendingChange();
    // Text modes have no data blocks, so the call does nothing there.
    if (isActive() && mode() == Mode::Bridge) {
        m_bridge->setDataItem(m_currentGroup, bridgeElement(element), component, block);
    }
}

void CUIParam::resetToDefault(std::int32_t element, bool doCreateUndo, bool useFirstElement, std::int32_t group,
                              std::int32_t undoId)
{
    switch (mode()) {
    case Mode::Bridge:
        if (isActive()) {
            // The undo wishes go straight to the bridge instead of through openPendingChange.
            m_bridge->resetValue(groupOf(group), bridgeElement(element), undoId, doCreateUndo, useFirstElement);
        }
        return;
    case Mode::Shared:
    case Mode::Simple: {
        double d = m_sharedAttribute != nullptr ? m_sharedAttribute->getAttrDouble("def-value")
                                                : getAttrDouble("simple-def-value");
        // The attribute holds a plain value but setSimpleValue expects 0 to 1. With range 0 to 200
        // a default of 50 becomes 0.25, which setSimpleValue turns back into 50. The test is on
        // m_simpleAttr, not on the mode, because setSimpleValue scales by the same flag.
        if (m_simpleAttr) {
            const double range = m_simpleMax - m_simpleMin;
            d = range != 0.0 ? clamp01((d - m_simpleMin) / range) : 0.0;
        }
        logAndFree(setSimpleValue(d));
        return;
    }
    case Mode::None:
        return;
    }
}

// ---- the change transaction ----

void CUIParam::clearPendingChange()
{
    // Forgets the request only; m_changeDepth and m_undoOpen belong to the running transaction and
    // are left alone.
    m_pendingChange = false;
    m_pendingMergeable = false;
    m_pendingMergeId = -1;
    m_pendingGroups.clear();
    m_pendingKeep = false;
}

void CUIParam::beginChange(bool mergeable, std::int32_t mergeId, const CArray<std::int32_t>* linkedGroups, bool keep)
{
    // Only the outermost call sets the terms of the change; the arguments of nested calls are
    // ignored. The group list is copied, so the caller's array need not outlive this call.
    if (m_changeDepth == 0) {
        m_pendingChange = true;
        m_pendingMergeable = mergeable;
        m_pendingMergeId = mergeId;
        m_pendingKeep = keep;
        m_pendingGroups.clear();
        if (linkedGroups != nullptr) {
            m_pendingGroups = *linkedGroups;
        }
    }
    ++m_changeDepth;
}

void CUIParam::openPendingChange()
{
    // Opening on the first write means that a gesture which writes nothing leaves no undo record.
    if (!m_pendingChange) {
        return;
    }
    if (m_bridge != nullptr && isActive()) {
        m_bridge->createUndo(m_currentGroup, m_pendingMergeable, m_pendingMergeId,
                             m_pendingGroups.isEmpty() ? nullptr : &m_pendingGroups, m_pendingKeep);
        m_undoOpen = true;
    }
    // Cleared even when no record could be opened, so each transaction tries just once.
    clearPendingChange();
}

void CUIParam::endChange(bool skipSubmit)
{
    if (m_changeDepth <= 0) {
        // An unpaired end would otherwise leave every later change without its undo record.
        printWithFullName("CUIParam::endChange without a matching beginChange");
        return;
    }
    --m_changeDepth;
    // Nested ends only count down. With begin, begin, write, end, end the depth goes 1, 2, 1, 0,
    // and the record opened by the write is submitted at 0. If nothing was written, the request is
    // dropped here, so that a later write outside a transaction does not open a record.
    if (m_changeDepth > 0 || !m_undoOpen) {
        if (m_changeDepth == 0) {
            clearPendingChange();
        }
        return;
    }
    if (!skipSubmit && m_bridge != nullptr && isActive()) {
        m_bridge->submitUndo();
    }
    // Reset even when the submit was skipped, or the next transaction's end would take the old
    // record for its own.
    m_undoOpen = false;
    clearPendingChange();
}

// ---- copies between groups ----

void CUIParam::copyGroups(std::int32_t source, std::int32_t target)
{
    if (source == target || m_bridge == nullptr || !isActive()) {
        return;
    }
    // Works on the bridge's own element numbers from 0, so the whole group is copied whatever
    // m_elementOffset is. An empty source leaves the target untouched.
    const std::int32_t count = m_bridge->getElementCount(source);
    if (count == 0) {
        return;
    }
    CBuffer<UIValue, 4> values;
    values.resize(count);
    for (std::int32_t e = 0; e < count; ++e) {
        values.data()[e] = m_bridge->getValue(source, e);
    }
    // The copy is one undo step of its own, separate from beginChange and endChange; the record
    // has to be opened before the values are replaced.
    m_bridge->createUndo(target, false, -1, nullptr, false);
    m_bridge->setValues(target, 0, count, values.data(), true);
    m_bridge->submitUndo();
}

void CUIParam::copyFromGroup(std::int32_t source)
{
    copyGroups(source, m_currentGroup);
}

void CUIParam::copyToGroup(std::int32_t target)
{
    copyGroups(m_currentGroup, target);
}

// ---- text modes ----

CError* CUIParam::setSimpleValue(double x)
{
    // NaN and infinity have no fixed-point text, and clamping could hide an infinity as a range
    // end, so both are refused first.
    if (!std::isfinite(x)) {
        return makeError(nullptr, kCUIParamSourcePath, __LINE__, getFullName(),
                         "@kepstr_CUIParam_setSimpleValue_NotFinite The value is not a number; it is not stored.");
    }
    if (m_simpleAttr) {
        // With range 20 to 120, 0.25 becomes 45, which is stored as the fixed number 450000 with
        // four decimals.
        x = m_simpleMin + (m_simpleMax - m_simpleMin) * clamp01(x);
    }
    // Four decimals of a value whose ten-thousandths do not fit 64 bits cannot be written.
    std::int64_t fixed = 0;
    // The limit lies near 9.2e14 on either side of zero.
    if (!tryRoundToInt64(x * 10000.0, fixed)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", x);
        return makeError(nullptr, kCUIParamSourcePath, __LINE__, getFullName(),
                         "@kepstr_CUIParam_setSimpleValue_OutOfRange The value %1 is too large to be stored.",
                         CString(text));
    }
    if (CError* err = setSimpleValueText(CString::initFixed(fixed, 4), false)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

CError* CUIParam::setSimpleValueText(const CString& text, bool immediate)
{
    // The shared attribute alone is written. m_valueText is not touched on this path and changes
    // only when attrSharedAttributeValue runs; value-changed is not sent either.
    if (m_sharedAttribute != nullptr) {
        if (CError* err = m_sharedAttribute->setValue(text)) {
            return traced(err, __LINE__);
        }
        return nullptr;
    }
    if (mode() != Mode::Simple) {
        return nullptr;
    }
    if (CError* err = setAttribute(CString("shared-attribute-value"), text, immediate)) {
        return traced(err, __LINE__);
    }
    // Set directly, so that a read right after the write sees the new text whether or not the
    // attribute's handler has run. It must also precede the event, whose listeners may read the
    // value.
    m_valueText = text;
    if (CError* err = sendEvent(CString("value-changed"), false)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

} // namespace kep
