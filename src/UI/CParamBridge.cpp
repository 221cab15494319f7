/*
 * Ties one named audio parameter to the UI: it listens through an interface client, keeps a local
 * copy of the values and converts between plain, normalised, display and text forms. attrParam
 * starts the listening; the info then arrives in onUpdateParamInfo and value changes in
 * onUpdateParam, and without info reads give fallbacks and writes do nothing. The value setters
 * end in setPlainValues, which checks, pads and clamps, sends the change to the client and applies
 * it locally through onUpdateParam. createUndo opens the undo record that those writes name, and
 * submitUndo closes it.
 */
#include "UI/CParamBridge.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CAttrMap.h"
#include "Core/Clamp01.h"
#include "Other/CParamInterfaceClientConnector.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCParamBridgeSourcePath = "UI/CParamBridge";

// Scratch room for the values of a write: eight doubles inline, more from the pool.
using CValueScratch = CBuffer<double, 8>;

// The first count values are finite numbers.
bool allFinite(const double* values, std::int64_t count) noexcept
{
    for (std::int64_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

// The components of v that an element of width components has are finite numbers.
bool isFiniteElement(const UIValue& v, std::int32_t width) noexcept
{
    // Components beyond width are ignored, so what they hold cannot reject a value. An element
    // wider than UIValue is checked as far as UIValue reaches.
    for (std::int32_t c = 0; c < width && c < UIValue::kComponents; ++c) {
        if (!std::isfinite(v[c])) {
            return false;
        }
    }
    return true;
}

} // namespace

void CParamBridge::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CParamBridge::attrParam>("param");
    info.addEvent<&CParamBridge::onReset>("reset");
}

CParamBridge::~CParamBridge()
{
    // The info is owned here. Code that deletes it earlier must set the pointer to null, as
    // attrParam and onUpdateParamInfo do, or it would be deleted twice.
    delete m_paramInfo;
}

CError* CParamBridge::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCParamBridgeSourcePath, __LINE__, getFullName());
    }
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    return nullptr;
}

CError* CParamBridge::deinit()
{
    if (CParamInterfaceClient* c = m_interfaceClient.resolve()) {
        if (m_listenId != -1) {
            c->unlistenParam(m_listenId);
        }
        // A record still open at this point is removed, not submitted.
        if (m_undoId != -1) {
            c->removeUndoData(m_undoId);
        }
    }
    m_listenId = -1;
    m_undoId = -1;
    return CObject::deinit();
}

CParamInterfaceClient* CParamBridge::client()
{
    return m_interfaceClient.get();
}

CError* CParamBridge::attrParam(const CAttrValue& value)
{
    // An id of -1 means not listening. A new name first ends the old listening and drops the old
    // info, so that values are not converted by the rules of the previous parameter while the new
    // info is awaited.
    if (m_listenId != -1) {
        if (CParamInterfaceClient* c = client()) {
            c->unlistenParam(m_listenId);
        }
        m_listenId = -1;
        delete m_paramInfo;
        m_paramInfo = nullptr;
    }
    const CString& name = value.getString();
    // An empty name just stops the listening.
    if (!name.isEmpty()) {
        if (CParamInterfaceClient* c = client()) {
            m_listenId = c->listenParam(name, this);
        }
    }
    return nullptr;
}

CError* CParamBridge::onReset(CAttrMap& args)
{
    if (m_paramInfo == nullptr) {
        return nullptr;
    }
    // "undo-id" falls back to -1, not 0, because resetValue passes any other number on as the id
    // of an existing record.
    resetValue(args.getInt("group"), args.getInt("element"), args.getInt("undo-id", -1),
               args.getBool("do-create-undo"), args.getBool("use-first-element"));
    return nullptr;
}

CError* CParamBridge::onUpdateParamInfo(CInputStream& in)
{
    // The stream opens with a four-byte flag. At 0 nothing more is read, and the info and the
    // values are dropped together, since the values cannot be interpreted without their format.
    std::int32_t hasInfo = 0;
    if (CError* err = in.read(&hasInfo, 4)) {
        return makeError(err, kCParamBridgeSourcePath, __LINE__, getFullName());
    }
    if (hasInfo == 0) {
        delete m_paramInfo;
        m_paramInfo = nullptr;
        m_values.clear();
        return nullptr;
    }
    if (CError* err = CAudioParamInfo::loadOwned(m_paramInfo, in)) {
        return makeError(err, kCParamBridgeSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CParamBridge::onUpdateParam(const CAudioParamChange& change)
{
    // A change laid out in another format cannot be applied to the local copy, so it is dropped
    // and raises no event.
    if (m_paramInfo == nullptr || !(change.format == m_paramInfo->format)) {
        return;
    }
    // Applied before the event is sent, so a "param-change" handler that calls getValue reads the
    // new values.
    m_values.applyChange(change);
    CAttrMap args;
    args.setInt("group", change.group);
    args.setInt("element-offset", change.elementOffset);
    args.setInt("element-count", change.elementCount);
    args.setBool("is-replacing", change.isReplacing);
    if (CError* err = sendEvent(CString("param-change"), args, false)) {
        logErrors(err);
        freeError(err);
    }
}

// ---- element lookup ----

std::int32_t CParamBridge::getComponentCount() const noexcept
{
    return m_paramInfo != nullptr ? m_paramInfo->format.elementSize : 0;
}

bool CParamBridge::isSingleGroup() const noexcept
{
    return m_paramInfo != nullptr && m_paramInfo->format.isSingleGroup;
}

std::int32_t CParamBridge::getElementLimit() const noexcept
{
    if (m_paramInfo == nullptr) {
        return 0;
    }
    if (m_paramInfo->format.isSingleElement) {
        return 1;
    }
    // The limit is kMaxElements or the number of default elements, whichever is larger, so a
    // parameter with a longer default can still be written in full. A width of 0 is kept out of
    // the division.
    const std::int32_t width = m_values.getFormat().valuesPerElement();
    return std::max(kMaxElements, width > 0 ? m_values.getDefaultCount() / width : 0);
}

std::int32_t CParamBridge::effectiveGroup(std::int32_t group) const noexcept
{
    // A single-group parameter lives in group 0, so callers may pass any group, even -1, and still
    // reach it. For other parameters a negative group stays negative and the writes refuse it.
    return isSingleGroup() ? 0 : group;
}

// Looks for the stored element, then the default element of the same index, then default element
// 0. With a width of 2, three stored elements and two default ones, element 1 is found at offset 2
// of the group, while element 5 is neither stored nor a default and gives default 0. Null means
// that there is no width or no default to fall back on. The pointer leads into m_values, so do not
// keep it across a change.
const double* CParamBridge::lookupElement(std::int32_t group, std::int32_t element) const
{
    const std::int32_t g = effectiveGroup(group);
    const std::int32_t width = m_values.getFormat().valuesPerElement();
    if (width < 1) {
        return nullptr;
    }
    if (m_values.isFormatted() && g >= 0 && g < m_values.getGroupCount() && element >= 0 &&
        element < m_values.getElementCount(g)) {
        return m_values.getValues(g) + static_cast<std::int64_t>(element) * width;
    }
    const std::int32_t defaults = m_values.getDefaultCount() / width;
    if (defaults < 1) {
        return nullptr;
    }
    const std::int32_t index = element >= 0 && element < defaults ? element : 0;
    return m_values.getDefaultValues() + static_cast<std::int64_t>(index) * width;
}

const CAudioParamConverter* CParamBridge::converterOf(std::int32_t component) const
{
    // Callers rely on this test: a converter that is not null proves that m_paramInfo is set, so
    // they dereference it without asking again.
    if (m_paramInfo == nullptr || component < 0 || component >= m_paramInfo->converters.count()) {
        return nullptr;
    }
    return m_paramInfo->converters[component];
}

// ---- reads ----

UIValue CParamBridge::getValue(std::int32_t group, std::int32_t element) const
{
    UIValue out;
    const double* plain = m_paramInfo != nullptr ? lookupElement(group, element) : nullptr;
    const std::int32_t n = std::min(getComponentCount(), UIValue::kComponents);
    for (std::int32_t c = 0; plain != nullptr && c < n; ++c) {
        const CAudioParamConverter* converter = converterOf(c);
        // The local copy holds plain values, so each component is converted on every read. One
        // without a converter reads as 0.
        out[c] = converter != nullptr ? converter->toNormalized(*m_paramInfo, c, plain[c]) : 0.0;
    }
    return out;
}

UIValue CParamBridge::getPlainValue(std::int32_t group, std::int32_t element) const
{
    UIValue out;
    const double* plain = m_paramInfo != nullptr ? lookupElement(group, element) : nullptr;
    const std::int32_t n = std::min(getComponentCount(), UIValue::kComponents);
    for (std::int32_t c = 0; plain != nullptr && c < n; ++c) {
        out[c] = plain[c];
    }
    return out;
}

CString CParamBridge::getValueText(std::int32_t group, std::int32_t element, std::int32_t component,
                                   std::int32_t kind) const
{
    const CAudioParamConverter* converter = converterOf(component);
    const double* plain = lookupElement(group, element);
    // The null converter covers missing info and a negative component. The upper bound needs its
    // own test because the converter list has a length of its own.
    if (converter == nullptr || component >= getComponentCount() || plain == nullptr) {
        return CString();
    }
    return converter->formatValue(*m_paramInfo, component, &m_values.getData(), std::max(kind, 0), plain[component]);
}

const CBuffer<std::uint8_t>& CParamBridge::getDataItem(std::int32_t group, std::int32_t element,
                                                       std::int32_t component) const
{
    const double* plain = m_paramInfo != nullptr ? lookupElement(group, element) : nullptr;
    if (plain == nullptr || component < 0 || component >= getComponentCount()) {
        // A reference has to be returned in any case, so a missing item is answered with the entry
        // of key 0.
        return m_values.getData().getRaw(0);
    }
    // The stored number is not the data itself but the key under which the block is kept.
    return m_values.getData().getRaw(paramKeyFromValue(plain[component]));
}

std::int32_t CParamBridge::getElementCount(std::int32_t group) const
{
    const std::int32_t g = effectiveGroup(group);
    // A group that is not stored counts 0 elements, although lookupElement still answers for it
    // from the defaults. Do not take 0 to mean that getValue has nothing to give.
    if (!m_values.isFormatted() || g < 0 || g >= m_values.getGroupCount()) {
        return 0;
    }
    return m_values.getElementCount(g);
}

double CParamBridge::getDefaultValue(std::int32_t element, std::int32_t component) const
{
    const CAudioParamConverter* converter = converterOf(component);
    if (converter == nullptr) {
        // Without a converter the normalised default is the middle of the range, whereas
        // getDefaultPlainValue falls back to 0.
        return 0.5;
    }
    return converter->toNormalized(*m_paramInfo, component, getDefaultPlainValue(element, component));
}

double CParamBridge::getDefaultPlainValue(std::int32_t element, std::int32_t component) const
{
    const std::int32_t width = m_values.getFormat().valuesPerElement();
    const std::int32_t defaults = width > 0 ? m_values.getDefaultCount() / width : 0;
    if (m_paramInfo == nullptr || component < 0 || component >= width || defaults < 1) {
        return 0.0;
    }
    // Same fallback as in lookupElement: with two default elements of width 2, element 1 and
    // component 1 read position 3, while element 5 uses index 0 and reads position 1.
    const std::int32_t index = element >= 0 && element < defaults ? element : 0;
    return m_values.getDefaultValues()[static_cast<std::int64_t>(index) * width + component];
}

// ---- conversions ----

double CParamBridge::convert(std::int32_t component, double x, ConverterOp op) const
{
    // op points to a member function of the converter, which lets the four conversions below share
    // one lookup and one fallback of 0.
    const CAudioParamConverter* converter = converterOf(component);
    return converter != nullptr ? (converter->*op)(*m_paramInfo, component, x) : 0.0;
}

double CParamBridge::toPlain(std::int32_t component, double normalised) const
{
    return convert(component, normalised, &CAudioParamConverter::fromNormalized);
}

double CParamBridge::toNormalised(std::int32_t component, double plain) const
{
    return convert(component, plain, &CAudioParamConverter::toNormalized);
}

double CParamBridge::toDisplayValue(std::int32_t component, double normalised) const
{
    return convert(component, normalised, &CAudioParamConverter::toDisplay);
}

double CParamBridge::fromDisplayValue(std::int32_t component, double display) const
{
    return convert(component, display, &CAudioParamConverter::fromDisplay);
}

CString CParamBridge::valueToText(std::int32_t component, double normalised, std::int32_t kind) const
{
    const CAudioParamConverter* converter = converterOf(component);
    if (converter == nullptr) {
        return CString();
    }
    // formatValue works on plain values, so the normalised one is converted first. plainToText is
    // the same without this step.
    const double plain = converter->fromNormalized(*m_paramInfo, component, normalised);
    return converter->formatValue(*m_paramInfo, component, &m_values.getData(), std::max(kind, 0), plain);
}

CString CParamBridge::plainToText(std::int32_t component, double plain, std::int32_t kind) const
{
    const CAudioParamConverter* converter = converterOf(component);
    if (converter == nullptr) {
        return CString();
    }
    return converter->formatValue(*m_paramInfo, component, &m_values.getData(), std::max(kind, 0), plain);
}

double CParamBridge::textToPlain(std::int32_t component, const CString& text) const
{
    const CAudioParamConverter* converter = converterOf(component);
    // The null in place of a flag means that a text that fails to parse is not reported to the
    // caller. setValueText passes a flag because it must not write such a result.
    return converter != nullptr ? converter->parseValue(*m_paramInfo, component, text, nullptr) : 0.0;
}

bool CParamBridge::readsValueText() const noexcept
{
    return m_paramInfo != nullptr && m_paramInfo->format.dataType == kParamDataFloat;
}

CString CParamBridge::unitLabel(std::int32_t component) const
{
    const CAudioParamConverter* converter = converterOf(component);
    return converter != nullptr ? converter->getLabel() : CString();
}

// ---- writes ----

void CParamBridge::fillElement(double* out, std::int32_t group, std::int32_t element, const UIValue& v,
                               bool normalised) const
{
    const std::int32_t width = getComponentCount();
    const double* current = lookupElement(group, element);
    for (std::int32_t c = 0; c < width; ++c) {
        if (c < UIValue::kComponents) {
            // Normalised input is limited to 0 to 1 here, so 1.2 is converted as 1. Plain input
            // passes unchanged and meets the parameter's own limits in setPlainValues.
            out[c] = normalised ? toPlain(c, clamp01(v[c])) : v[c];
        } else {
            // UIValue has no room for these components, so they keep their current or default
            // value instead of being wiped by the write.
            out[c] = current != nullptr ? current[c] : 0.0;
        }
    }
}

void CParamBridge::writeElement(std::int32_t group, std::int32_t element, const UIValue& v, bool normalised)
{
    // Tests the mapped group, so that -1 is accepted for a single-group parameter. The upper limit
    // of element is left to setPlainValues.
    if (m_paramInfo == nullptr || effectiveGroup(group) < 0 || element < 0 ||
        !isFiniteElement(v, getComponentCount())) {
        return;
    }
    CValueScratch plain;
    plain.resize(getComponentCount());
    fillElement(plain.data(), group, element, v, normalised);
    setPlainValues(group, element, 1, plain.data(), false, true);
}

void CParamBridge::setValue(std::int32_t group, std::int32_t element, const UIValue& normalised)
{
    writeElement(group, element, normalised, true);
}

void CParamBridge::setPlainValue(std::int32_t group, std::int32_t element, const UIValue& plain)
{
    writeElement(group, element, plain, false);
}

void CParamBridge::setValues(std::int32_t group, std::int32_t first, std::int32_t count, const UIValue* normalised,
                             bool isReplacing)
{
    // The sum is made in 64 bits because first + count could overflow 32 bits and slip under the
    // limit. The test has to come before the buffer is sized from count.
    if (m_paramInfo == nullptr || effectiveGroup(group) < 0 || first < 0 || count < 0 ||
        (count > 0 && normalised == nullptr) || std::int64_t{first} + count > getElementLimit()) {
        return;
    }
    const std::int32_t width = getComponentCount();
    // Every element is checked before any is converted, so one bad number drops the whole call
    // rather than writing part of it.
    for (std::int32_t i = 0; i < count; ++i) {
        if (!isFiniteElement(normalised[i], width)) {
            return;
        }
    }
    CValueScratch plain;
    plain.resize(count * width);
    for (std::int32_t i = 0; i < count; ++i) {
        fillElement(plain.data() + static_cast<std::int64_t>(i) * width, group, first + i, normalised[i], true);
    }
    setPlainValues(group, first, count, plain.data(), isReplacing, true);
}

void CParamBridge::setValueText(std::int32_t group, std::int32_t element, std::int32_t component,
                                const CString& text)
{
    const CAudioParamConverter* converter = converterOf(component);
    if (converter == nullptr || component >= getComponentCount() || effectiveGroup(group) < 0 || element < 0) {
        return;
    }
    double written = 0.0;
    const std::int32_t dataType = m_paramInfo->format.dataType;
    if (dataType == kParamDataFloat) {
        bool ok = false;
        written = converter->parseValue(*m_paramInfo, component, converter->valueTextOfEntry(text), &ok);
        // Text that does not parse leaves the parameter alone: no change is sent and no event is
        // raised.
        if (!ok) {
            return;
        }
    } else if (dataType == kParamDataString) {
        // For a string parameter the value written is the key that addString returns. The text
        // itself goes into the local data, which setPlainValues hands over with the change.
        written = m_values.getData().addString(text);
    } else {
        return;
    }
    const std::int32_t width = getComponentCount();
    CValueScratch plain;
    plain.resize(width);
    const double* current = lookupElement(group, element);
    for (std::int32_t c = 0; c < width; ++c) {
        // A change carries whole elements, so the components that were not edited are filled from
        // the current element, or with 0 if there is none.
        plain.data()[c] = c == component ? written : (current != nullptr ? current[c] : 0.0);
    }
    setPlainValues(group, element, 1, plain.data(), false, true);
}

void CParamBridge::setDataItem(std::int32_t group, std::int32_t element, std::int32_t component,
                               CBuffer<std::uint8_t>& block)
{
    if (m_paramInfo == nullptr || m_paramInfo->format.dataType != kParamDataRaw || component < 0 ||
        component >= getComponentCount() || effectiveGroup(group) < 0 || element < 0) {
        return;
    }
    const double key = m_values.getData().addRaw(block);
    setPlainValues(group, element, 1, &key, false, true);
}

void CParamBridge::setPlainValues(std::int32_t group, std::int32_t first, std::int32_t count, const double* plain,
                                  bool isReplacing, bool localUpdate)
{
    const std::int32_t g = effectiveGroup(group);
    if (m_paramInfo == nullptr || g < 0 || first < 0 || count < 0 || (count > 0 && plain == nullptr) ||
        std::int64_t{first} + count > getElementLimit()) {
        return;
    }
    const CAudioParamFormat& format = m_paramInfo->format;
    const std::int32_t width = format.valuesPerElement();
    // One NaN or infinity refuses the whole write. The clamp further down would not catch a NaN,
    // since comparisons with it are false and std::clamp would hand it back.
    if (!allFinite(plain, std::int64_t{count} * width)) {
        return;
    }
    // Set once the checks have passed, whether or not a client is there to take the change.
    // createUndo and setUndoId clear it when they start on a record.
    m_changed = true;
    const std::int32_t stored = m_values.isFormatted() && g < m_values.getGroupCount() ? m_values.getElementCount(g) : 0;
    // A write beyond the stored elements is widened to begin where they end, so that no hole is
    // left. With 2 stored and first at 5, start is 2 and gap is 3, and writing one element sends 4
    // elements from offset 2. When first lies within the stored elements or right after them, gap
    // is 0.
    const std::int32_t start = std::min(stored, first);
    const std::int32_t gap = first - start;
    CValueScratch values;
    values.resize((gap + count) * width);
    double* out = values.data();
    for (std::int32_t e = start; e < first; ++e) {
        // Group -1 is never a stored one, so the lookup lands on the defaults. For a single-group
        // parameter it turns into group 0, but e is at or past the stored count there, which leads
        // to the defaults as well.
        const double* def = lookupElement(-1, e);
        for (std::int32_t c = 0; c < width; ++c) {
            *out++ = def != nullptr ? def[c] : 0.0;
        }
    }
    for (std::int32_t i = 0; i < count * width; ++i) {
        // Limits are kept per component: at a width of 2, values 0, 2 and 4 use the limits of
        // component 0, and values 1, 3 and 5 those of component 1.
        const std::int32_t c = i % width;
        double v = plain[i];
        // Values of other data types can be keys into the data, and a clamped key would point to
        // another entry.
        if (format.dataType == kParamDataFloat && c < m_paramInfo->minValues.count() &&
            c < m_paramInfo->maxValues.count()) {
            // std::clamp needs its lower bound first, and the limits may be given in falling
            // order: a minimum of 10 and a maximum of -10 clamp to -10 to 10.
            const double lo = std::min(m_paramInfo->minValues[c], m_paramInfo->maxValues[c]);
            const double hi = std::max(m_paramInfo->minValues[c], m_paramInfo->maxValues[c]);
            v = std::clamp(v, lo, hi);
        }
        *out++ = v;
    }

    CAudioParamChange change;
    change.group = g;
    change.elementOffset = start;
    change.elementCount = gap + count;
    change.isReplacing = isReplacing;
    change.source = this;
    change.format = format;
    // Borrowed, not handed over: the scratch buffer is gone when this method returns, so a
    // receiver that needs the values later has to copy them.
    change.values = values.data();
    change.data = &m_values.getData();
    CParamInterfaceClient* c = client();
    if (c != nullptr) {
        // m_undoId is -1 while no record is open, and the change is then sent without one.
        c->changeParam(m_listenId, m_undoId, change);
    }
    // Applying the change here lets a caller read the new value as soon as the setter returns, and
    // keeps the local copy up to date even when there is no client.
    if (localUpdate) {
        onUpdateParam(change);
    }
    if (c != nullptr && c->getClientConnector() != nullptr) {
        // This method returns nothing, so an error from the poll ends here and has to be logged
        // and freed.
        if (CError* err = c->getClientConnector()->poll()) {
            logErrors(err);
            freeError(err);
        }
    }
}

void CParamBridge::copyGroup(std::int32_t source, std::int32_t target, std::int32_t undoId)
{
    // A single-group parameter has no second group to copy to.
    if (m_paramInfo == nullptr || isSingleGroup() || target < 0) {
        return;
    }
    // A source group that holds nothing would make the replacing write empty the target.
    const std::int32_t count = getElementCount(source);
    if (count == 0) {
        return;
    }
    CAudioParamChange change;
    change.group = target;
    change.elementOffset = 0;
    change.elementCount = count;
    change.isReplacing = true;
    change.source = this;
    change.format = m_paramInfo->format;
    // Points straight into the local copy of the source group. Unlike setPlainValues, this method
    // does not apply the change locally itself; the target's copy is updated when a change reaches
    // onUpdateParam.
    change.values = m_values.getValues(source);
    change.data = &m_values.getData();
    if (CParamInterfaceClient* c = client()) {
        // The record is the one the caller names, not m_undoId, so several copies can share one
        // undo step.
        c->changeParam(m_listenId, undoId, change);
    }
}

CString CParamBridge::getGroupName(std::int32_t group)
{
    if (CAudioInterfaceClient* c = m_interfaceClient.resolve()) {
        return c->getGroupName(group);
    }
    // Without a client the name is the number counted from 1, so group 0 is called "1".
    return CString::initInt(group + 1);
}

void CParamBridge::resetValue(std::int32_t group, std::int32_t element, std::int32_t undoId, bool doCreateUndo,
                              bool useFirstElement)
{
    if (m_paramInfo == nullptr) {
        return;
    }
    CParamInterfaceClient* c = client();
    if (c == nullptr) {
        return;
    }
    // Negative groups are passed on as -1 without going through effectiveGroup, which would turn
    // them into 0 for a single-group parameter. The undo title names no group in that case.
    const std::int32_t g = group < 0 ? -1 : effectiveGroup(group);
    // A record given by the caller is used as it is. With neither a record nor the wish for one,
    // the reset goes out with -1.
    if (undoId != -1 || !doCreateUndo) {
        c->resetParam(m_listenId, g, element, undoId, useFirstElement);
        return;
    }
    // A record opened by createUndo takes in the reset and stays open for submitUndo. Otherwise
    // one is made for this reset alone.
    std::int32_t record = m_undoId;
    if (record < 0) {
        CString title = m_paramInfo->visualName;
        if (g == -1 || isSingleGroup()) {
            title.append(CString(" reset"));
        } else {
            title.append(CString(" reset ("));
            title.append(getGroupName(g));
            title.append(CString(")"));
        }
        record = c->createUndoData(title, false, -1);
    } else {
        m_changed = true;
    }
    c->resetParam(m_listenId, g, element, record, useFirstElement);
    // The ids differ when the record was made above, and that one is complete after a single
    // reset. Submitting the open one would close it before its owner has finished.
    if (record != m_undoId) {
        c->submitUndoData(record, CString());
    }
}

// ---- undo records ----

void CParamBridge::createUndo(std::int32_t group, bool mergeable, std::int32_t mergeId,
                              const CArray<std::int32_t>* linkedGroups, bool keep)
{
    if (m_paramInfo == nullptr) {
        return;
    }
    // With keep, the record that is already open goes on being used and just m_changed starts
    // afresh.
    if (!keep) {
        CParamInterfaceClient* c = client();
        if (c != nullptr && m_undoId != -1) {
            // A record that was never submitted is removed before its id is overwritten; otherwise
            // nothing here could reach it again.
            c->removeUndoData(m_undoId);
        }
        m_undoId = -1;
        CString title = m_paramInfo->visualName;
        if (isSingleGroup()) {
            title.append(CString(" change"));
        } else {
            title.append(CString(" change ("));
            // Linked groups are listed in place of the single group. For a parameter shown as
            // "Gain" and groups named "Left" and "Right" the title is "Gain change (Left, Right)".
            if (linkedGroups != nullptr && !linkedGroups->isEmpty()) {
                for (std::int32_t i = 0; i < linkedGroups->count(); ++i) {
                    if (i > 0) {
                        title.append(CString(", "));
                    }
                    title.append(getGroupName((*linkedGroups)[i]));
                }
            } else {
                title.append(getGroupName(group));
            }
            title.append(CString(")"));
        }
        if (c != nullptr) {
            m_undoId = c->createUndoData(title, mergeable, mergeId);
        }
    }
    m_changed = false;
}

void CParamBridge::submitUndo()
{
    if (m_undoId == -1) {
        return;
    }
    if (CParamInterfaceClient* c = client()) {
        c->submitUndoData(m_undoId, CString());
    }
    // Forgotten even if no client could be reached. A submitted id left here would make the next
    // createUndo remove that record.
    m_undoId = -1;
}

void CParamBridge::setUndoId(std::int32_t id)
{
    // Needed before the removal below, which would otherwise delete the very record that is then
    // kept as the current one.
    if (id == m_undoId) {
        return;
    }
    if (id == -1) {
        // -1 lets go of the record without removing or submitting it, which leaves it to whoever
        // else holds the id. Any other id first removes the record held so far.
        m_undoId = -1;
        return;
    }
    if (m_paramInfo == nullptr) {
        return;
    }
    if (m_undoId != -1) {
        if (CParamInterfaceClient* c = client()) {
            c->removeUndoData(m_undoId);
        }
    }
    m_undoId = id;
    m_changed = false;
}

} // namespace kep
