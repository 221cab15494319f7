#include "Audio/CAudioExtParam.h"

#include "Audio/CAudioParamAudioWriteQueue.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Core/CBuffer.h"

#include <cmath>

namespace kep {

namespace {

// Trace lines name these places of the source.
constexpr const char* kCAudioExtParamSourcePath = "Audio/CAudioExtParam";
constexpr std::int32_t kLineInit = 11;
constexpr std::int32_t kLineCollector = 16;
constexpr std::int32_t kLineExtName = 23;
constexpr std::int32_t kLineIndex = 27;

// Converter 0 of the entry's description, or null when the entry has none (no description, or a
// description without converters).
const CAudioParamConverter* converterOf(const CAudioParamEntry* entry) noexcept
{
    const CAudioParamInfo* info = entry != nullptr ? entry->getInfo() : nullptr;
    return info != nullptr && info->converters.count() > 0 ? info->converters[0] : nullptr;
}

double limitUnit(double x) noexcept
{
    if (x < 0.0) {
        return 0.0;
    }
    return x > 1.0 ? 1.0 : x;
}

} // namespace

CAudioExtParam::~CAudioExtParam()
{
    listen(nullptr, nullptr);
}

CError* CAudioExtParam::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioExtParamSourcePath, kLineInit, getFullName());
    }
    m_hostBridge = nullptr;
    m_cachedNormalized.store(0.0, std::memory_order_relaxed);
    if (CError* err = findObjectByAttr(m_collector, "param-collector", true)) {
        return makeError(err, kCAudioExtParamSourcePath, kLineCollector, getFullName());
    }
    m_extName = getAttrString("ext-name");
    if (m_extName.length() >= kMaxExtNameLength) {
        return makeError(nullptr, kCAudioExtParamSourcePath, kLineExtName, getFullName(),
                         "@kepstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long",
                         m_extName);
    }
    if (m_extName.isEmpty()) {
        return makeError(nullptr, kCAudioExtParamSourcePath, kLineExtName, getFullName(),
                         "@kepstr_CAudioExtParam_attrExtName_EmptyName Externalized parameter name is empty");
    }
    m_element = getAttrInt("element-index");
    m_group = getAttrInt("group");
    // A negative index would address values before the storage's arrays.
    if (m_element < 0 || m_group < 0) {
        return makeError(nullptr, kCAudioExtParamSourcePath, kLineIndex, getFullName(),
                         "@kepstr_CAudioExtParam_init_InvalidIndex Invalid group %1 or element index %2 of "
                         "externalized parameter '%3'",
                         CString::initInt(m_group), CString::initInt(m_element), m_extName);
    }
    m_entry = m_collector->getParam(getAttrString("param-name"));
    listen(m_collector, m_entry);
    CAudioParamLock lock(m_entry, nullptr);
    if (converterOf(m_entry) != nullptr) {
        refresh();
    }
    return nullptr;
}

CError* CAudioExtParam::deinit()
{
    listen(nullptr, nullptr);
    if (queue() != nullptr) {
        queue()->removeWriter(this);
    }
    return CObject::deinit();
}

void CAudioExtParam::attachHost(std::int32_t index, CAudioExtParamHostBridge* bridge)
{
    {
        CAudioParamLock lock;
        if (m_entry != nullptr) {
            lock.lock(m_entry, nullptr);
        }
        m_hostIndex = index;
        m_hostBridge = bridge;
    }
    // Outside the entry lock: completing the queue's writes takes the queue's mutex first and then
    // entry locks.
    if (m_collector != nullptr) {
        m_collector->audioWrites().addWriter(this);
    }
}

const double* CAudioExtParam::boundElement(bool defaultOnly) const
{
    const CAudioParamStorage& values = m_entry->getValues();
    if (!values.isFormatted()) {
        return nullptr;
    }
    const std::int32_t width = values.getFormat().valuesPerElement();
    if (!defaultOnly && m_group < values.getGroupCount() && m_element < values.getElementCount(m_group)) {
        return values.getValues(m_group) + std::int64_t{m_element} * width;
    }
    const std::int32_t rowElements = width > 0 ? values.getDefaultCount() / width : 0;
    if (rowElements <= 0) {
        return nullptr;
    }
    return values.getDefaultValues() + (m_element < rowElements ? std::int64_t{m_element} * width : 0);
}

double CAudioExtParam::boundValue(bool defaultOnly) const
{
    const double* element = boundElement(defaultOnly);
    return element != nullptr ? element[0] : 0.0;
}

void CAudioExtParam::refresh()
{
    const double x = converterOf(m_entry)->toNormalized(*m_entry->getInfo(), 0, boundValue(false));
    m_cachedNormalized.store(x, std::memory_order_relaxed);
    if (m_hostBridge != nullptr) {
        m_collector->queueNotification(m_hostBridge, m_hostIndex, x);
    }
}

void CAudioExtParam::setNormalized(double x)
{
    write(x, kNoAudioWrite);
}

void CAudioExtParam::setNormalizedFromAudio(double x)
{
    if (!std::isfinite(x) || m_entry == nullptr) {
        return;
    }
    if (queue() == nullptr) {
        write(x, kNoAudioWrite);
        return;
    }
    x = limitUnit(x);
    m_cachedNormalized.store(x, std::memory_order_relaxed);
    const std::uint64_t seq = beginAudioWrite();
    // The description is set before processing starts and stays while it runs.
    if (const CAudioParamConverter* converter = converterOf(m_entry)) {
        writeProcessValue(m_entry, m_group, m_element, converter->fromNormalized(*m_entry->getInfo(), 0, x), this);
    }
    queue()->push(this, x, seq);
}

void CAudioExtParam::completeAudioWrite(double x, std::uint64_t seq)
{
    // A write is replaced when it is not after the last one replaced (numbers never wrap). Its
    // completion then writes the element's current value instead, so that the process side, which
    // took the replaced value at once, follows the element again.
    const std::uint64_t superseded = m_supersededAudioWrite.load(std::memory_order_acquire);
    const bool replaced = superseded != kNoAudioWrite && seq <= superseded;
    write(x, seq, replaced);
}

void CAudioExtParam::supersedeAudioWrites(bool refreshCached)
{
    m_supersededAudioWrite.store(latestAudioWrite(), std::memory_order_release);
    if (!refreshCached || m_entry == nullptr) {
        return;
    }
    CAudioParamLock lock(m_entry, nullptr);
    if (const CAudioParamConverter* converter = converterOf(m_entry)) {
        m_cachedNormalized.store(converter->toNormalized(*m_entry->getInfo(), 0, boundValue(false)),
                                 std::memory_order_relaxed);
    }
}

void CAudioExtParam::write(double x, std::uint64_t seq, bool keepElement)
{
    // A host that sends a non-finite value is ignored rather than letting it reach the DSP.
    if (!std::isfinite(x) || m_entry == nullptr) {
        return;
    }
    CAudioParamLock lock(m_entry, nullptr);
    x = limitUnit(x);
    // A completion of an older audio write leaves the cached value to the newer one.
    if (!keepElement && (seq == kNoAudioWrite || seq == latestAudioWrite())) {
        m_cachedNormalized.store(x, std::memory_order_relaxed);
    }
    const CAudioParamConverter* converter = converterOf(m_entry);
    const CAudioParamStorage& values = m_entry->getValues();
    // Keyed values are item keys of the storage itself; a normalised value cannot stand for one.
    if (converter == nullptr || !values.isFormatted() || values.getFormat().dataType != kParamDataFloat) {
        return;
    }
    const CAudioParamFormat& format = values.getFormat();
    // The element's other components stay as they are (or come from the default row).
    CBuffer<double, 8> element;
    element.alloc(format.elementSize);
    const double* present = boundElement(false);
    for (std::int32_t i = 1; i < format.elementSize; ++i) {
        element[i] = present != nullptr ? present[i] : 0.0;
    }
    element[0] = keepElement && present != nullptr ? present[0] : converter->fromNormalized(*m_entry->getInfo(), 0, x);

    // An element past the group's end is written with the gap before it filled from the default
    // row; applyChange widens the change to start at the group's end for that.
    CAudioParamChange change;
    change.group = m_group;
    change.elementOffset = m_element;
    change.elementCount = 1;
    change.isReplacing = false;
    change.source = this;
    change.format = format;
    change.values = element.data();
    change.data = &values.getData();
    if (seq != kNoAudioWrite) {
        tagCompletion(change, seq);
    }
    CAudioParamChangeContext context;
    m_entry->applyChange(change, &lock, context);
}

double CAudioExtParam::getDefaultNormalized()
{
    if (m_entry == nullptr) {
        return 0.5;
    }
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamConverter* converter = converterOf(m_entry);
    return converter != nullptr ? converter->toNormalized(*m_entry->getInfo(), 0, boundValue(true)) : 0.5;
}

CString CAudioExtParam::getUnitLabel()
{
    if (m_entry == nullptr) {
        return CString();
    }
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamConverter* converter = converterOf(m_entry);
    return converter != nullptr ? converter->getLabel() : CString();
}

CString CAudioExtParam::normalizedToText(double x)
{
    if (m_entry == nullptr) {
        return CString();
    }
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamConverter* converter = converterOf(m_entry);
    if (converter == nullptr) {
        return CString();
    }
    const CAudioParamInfo& info = *m_entry->getInfo();
    const double v = converter->fromNormalized(info, 0, limitUnit(x));
    return converter->formatValue(info, 0, &m_entry->getValues().getData(), CAudioParamConverter::kFormatNormal, v);
}

double CAudioExtParam::textToNormalized(const CString& text)
{
    if (m_entry == nullptr) {
        return 0.5;
    }
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamConverter* converter = converterOf(m_entry);
    if (converter == nullptr) {
        return 0.5;
    }
    const CAudioParamInfo& info = *m_entry->getInfo();
    bool ok = false;
    // A selector's typed text names its state first: its state names may be numbers.
    const auto* selector = dynamic_cast<const CAudioParamConverterEnum*>(converter);
    double v = selector != nullptr ? selector->parseTypedValue(info, 0, text, &ok)
                                   : converter->parseValue(info, 0, text, &ok);
    if (!ok) {
        v = boundValue(true);
    }
    return converter->toNormalized(info, 0, v);
}

double CAudioExtParam::getCachedNormalized()
{
    return m_cachedNormalized.load(std::memory_order_relaxed);
}

bool CAudioExtParam::isBypass() const
{
    return m_extName == CString("Bypass");
}

void CAudioExtParam::onUpdate(const CAudioParamUpdate& update)
{
    const CAudioParamChange* change = update.change;
    if (change == nullptr || update.entry != m_entry) {
        return;
    }
    if (change->group != kParamGroupReinit) {
        if (update.source == this || change->group != m_group || m_element < change->elementOffset ||
            std::int64_t{m_element} >= std::int64_t{change->elementOffset} + change->elementCount) {
            return;
        }
    }
    if (converterOf(m_entry) != nullptr) {
        refresh();
    }
}

void CAudioExtParam::notify(const CUpdateRecord* update)
{
    if (update != nullptr) {
        onUpdate(*static_cast<const CAudioParamUpdate*>(update));
    }
}

} // namespace kep
