#include "Audio/CAudioParamEntry.h"

#include "Audio/CAudioParamChangeRecord.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamSourceListener.h"
#include "Audio/CAudioParamSubscription.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Audio/CAudioParamUpdate.h"

#include <cstring>
#include <mutex>

namespace kep {

namespace {

// The mask word of a change: every bit for a re-initialisation, else the bit of its group.
std::uint32_t changeMask(std::int32_t group) noexcept
{
    return group == kParamGroupReinit ? 0xFFFFFFFFu : (1u << (static_cast<std::uint32_t>(group) & 31u));
}

// True when change reaches subscription s.
bool matches(const CAudioParamSubscription& s, const CAudioParamChange& c) noexcept
{
    if (c.group == kParamGroupReinit) {
        return true;
    }
    const bool groupFits = s.group == c.group || s.group == -1 || (c.format.isSingleGroup && c.group == 0);
    if (!groupFits) {
        return false;
    }
    return s.element == -1 || (c.format.isSingleElement && c.elementOffset == 0) ||
           (s.element >= c.elementOffset &&
            (c.isReplacing || std::int64_t{s.element} < std::int64_t{c.elementOffset} + c.elementCount));
}

} // namespace

void CAudioParamEntry::attach(CAudioParamCollector* collector, const CString* name) noexcept
{
    m_collector = collector;
    m_name = name;
}

void CAudioParamEntry::applyChange(const CAudioParamChange& change, CAudioParamLock* outer,
                                   CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, outer);
    if (change.group != kParamGroupReinit && change.group >= 0 && m_values.isFormatted()) {
        const std::int32_t n = change.group < m_values.getGroupCount() ? m_values.getElementCount(change.group) : 0;
        if (change.elementOffset > n) {
            applyGapFilled(change, n, lock, context);
            return;
        }
    }
    if (context.undo != nullptr && m_info != nullptr && (m_info->isStorable || m_info->isPersistent)) {
        context.undo->recordBefore(*m_name, change.group, m_values, false);
        m_values.applyChange(change);
        context.undo->recordAfter(*m_name, change.group, m_values, false);
    } else {
        m_values.applyChange(change);
    }
    if (context.changeList != nullptr) {
        context.changeList->append(new CAudioParamChangeRecord(this, change));
    } else {
        m_collector->queueChange(this, change, context.immediate);
    }
    if (m_registry != nullptr) {
        m_registry->onSelectorChange(change, context);
    }
    CAudioParamUpdate update;
    update.source = change.source;
    update.changeId = reinterpret_cast<std::intptr_t>(this);
    update.entry = this;
    update.change = &change;
    update.lock = &lock;
    update.context = &context;
    m_collector->notifyListeners(&update);
    // By index: a filter may attach or detach filters of this entry while it runs.
    for (std::int32_t i = 0; i < m_filters.count(); ++i) {
        m_filters[i]->onSourceChange(lock, change, context);
    }
}

void CAudioParamEntry::applyGapFilled(const CAudioParamChange& change, std::int32_t n, CAudioParamLock& lock,
                                      CAudioParamChangeContext& context)
{
    const CAudioParamFormat& format = m_values.getFormat();
    const std::int32_t width = change.format.valuesPerElement();
    const std::int32_t gap = change.elementOffset - n;
    const std::int32_t count = change.elementCount > 0 ? change.elementCount : 0;
    const bool keyed = change.format.isKeyed();

    CAudioParamChange extended = change;
    extended.elementOffset = n;
    extended.elementCount = count + gap;
    CBuffer<double, 8> values;
    values.alloc((count + gap) * width);
    CAudioParamData data;
    if (keyed && change.data != nullptr) {
        data.assign(*change.data);
    }
    // The gap: default-row element j of the current values (element 0 past the row's end).
    const double* row = m_values.getDefaultValues();
    const std::int32_t rowElements = format.valuesPerElement() > 0 ? m_values.getDefaultCount() / format.valuesPerElement() : 0;
    for (std::int32_t j = 0; j < gap; ++j) {
        double* out = values.data() + std::int64_t{j} * width;
        const std::int32_t source = j + n < rowElements ? j + n : 0;
        const bool haveRow = rowElements > 0 && format.valuesPerElement() == width;
        if (keyed) {
            const std::int32_t key = haveRow ? paramKeyFromValue(row[source]) : 0;
            out[0] = data.copyItemOrEmpty(key, &m_values.getData(), change.format.dataType);
        } else if (haveRow) {
            std::memcpy(out, row + std::int64_t{source} * width, static_cast<std::size_t>(width) * sizeof(double));
        } else {
            std::memset(out, 0, static_cast<std::size_t>(width) * sizeof(double));
        }
    }
    if (count > 0 && change.values != nullptr) {
        std::memcpy(values.data() + std::int64_t{gap} * width, change.values,
                    static_cast<std::size_t>(count) * width * sizeof(double));
    }
    extended.values = values.size() > 0 ? values.data() : nullptr;
    extended.data = keyed ? &data : change.data;
    applyChange(extended, &lock, context);
}

void CAudioParamEntry::setValue(std::int32_t group, void* source, CAudioParamLock* outer, double value)
{
    CAudioParamLock lock(this, outer);
    if (!m_values.isFormatted() || m_values.getFormat().dataType != kParamDataFloat) {
        return;
    }
    CAudioParamChange change;
    change.group = group;
    change.elementOffset = 0;
    change.elementCount = 1;
    change.isReplacing = true;
    change.source = source != nullptr ? source : this;
    change.format = m_values.getFormat();
    change.values = &value;
    change.data = &m_values.getData();
    CAudioParamChangeContext context;
    applyChange(change, &lock, context);
}

void CAudioParamEntry::setString(std::int32_t group, std::int32_t element, const CString& text, void* source,
                                 CAudioParamLock* outer, CAudioParamChangeContext& context)
{
    CAudioParamData data;
    const double key = data.addString(text);
    CAudioParamLock lock(this, outer);
    if (m_info == nullptr || m_info->format.dataType != kParamDataString) {
        return;
    }
    CAudioParamChange change;
    change.group = group;
    change.elementOffset = element;
    change.elementCount = 1;
    change.source = source != nullptr ? source : this;
    change.format = m_info->format;
    change.values = &key;
    change.data = &data;
    applyChange(change, &lock, context);
}

void CAudioParamEntry::setRaw(std::int32_t group, std::int32_t element, CBuffer<std::uint8_t>& bytes, void* source,
                              CAudioParamLock* outer, CAudioParamChangeContext& context)
{
    CAudioParamData data;
    const double key = data.addRaw(bytes);
    CAudioParamLock lock(this, outer);
    if (m_info == nullptr || m_info->format.dataType != kParamDataRaw) {
        return;
    }
    CAudioParamChange change;
    change.group = group;
    change.elementOffset = element;
    change.elementCount = 1;
    change.source = source != nullptr ? source : this;
    change.format = m_info->format;
    change.values = &key;
    change.data = &data;
    applyChange(change, &lock, context);
}

CString CAudioParamEntry::getString(std::int32_t group, std::int32_t element) const
{
    if (m_info == nullptr || m_info->format.dataType != kParamDataString || !m_values.isFormatted() ||
        m_values.getFormat().dataType != kParamDataString || element < 0) {
        return CString();
    }
    double value = 0.0;
    if (group >= 0 && group < m_values.getGroupCount() && element < m_values.getElementCount(group)) {
        value = m_values.getValues(group)[element];
    } else if (m_values.getDefaultCount() > 0) {
        value = m_values.getDefaultValues()[element < m_values.getDefaultCount() ? element : 0];
    } else {
        return CString();
    }
    return m_values.getData().getString(paramKeyFromValue(value));
}

void CAudioParamEntry::setInfo(const CAudioParamInfo* info, CAudioParamLock* outer, CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, outer);
    if (info == nullptr || (m_info != nullptr && m_info->name == info->name && m_info->format == info->format)) {
        return;
    }
    m_info = info;
    m_registry = nullptr;
    if (!info->paramRegistry.isEmpty() && info->format.dataType == kParamDataFloat && info->format.elementSize == 1) {
        m_registry = CObject::castObject<CAudioParamRegistryBase>(m_collector->findObject(info->paramRegistry));
    }
    CAudioParamChangeContext inner;
    inner.changeList = context.changeList;
    inner.immediate = context.immediate;
    const CAudioParamStorage& defaults = info->defValues;
    for (std::int32_t g = 0; g < defaults.getGroupCount(); ++g) {
        CAudioParamChange change;
        change.group = g == 0 ? kParamGroupReinit : g;
        change.elementOffset = 0;
        change.elementCount = defaults.getElementCount(g);
        change.isReplacing = true;
        change.source = this;
        change.format = info->format;
        change.values = defaults.getValues(g);
        change.data = &defaults.getData();
        applyChange(change, &lock, inner);
        m_defaults.applyChange(change);
    }
}

void CAudioParamEntry::addFilter(CAudioParamSourceListener* filter, CAudioParamLock& lock)
{
    m_filters.add(filter);
    if (m_info == nullptr) {
        return;
    }
    CAudioParamChangeContext context;
    context.immediate = true;
    const std::int32_t width = m_values.getFormat().valuesPerElement();
    CAudioParamChange change;
    change.group = kParamGroupReinit;
    change.elementOffset = 0;
    change.elementCount = width > 0 ? m_values.getDefaultCount() / width : 0;
    change.isReplacing = true;
    change.source = this;
    change.format = m_info->format;
    change.values = m_values.getDefaultCount() > 0 ? m_values.getDefaultValues() : nullptr;
    // The default row's keys name items of the current values' data.
    change.data = &m_values.getData();
    filter->onSourceChange(lock, change, context);
    for (std::int32_t g = 0; g < m_values.getGroupCount(); ++g) {
        change.group = g;
        change.elementCount = m_values.getElementCount(g);
        change.values = m_values.getValues(g);
        filter->onSourceChange(lock, change, context);
    }
}

void CAudioParamEntry::removeFilter(CAudioParamSourceListener* filter)
{
    for (std::int32_t i = 0; i < m_filters.count(); ++i) {
        if (m_filters[i] == filter) {
            m_filters.removeAt(i);
            return;
        }
    }
}

void CAudioParamEntry::setUserPresetName(CAudioParamLock& editLock, std::int32_t group, CAudioParamUndoRecorder* undo)
{
    (void)editLock;
    std::lock_guard<platform::RecursiveMutex> guard(m_registryMutex);
    for (std::int32_t i = 0; i < m_registries.count(); ++i) {
        CAudioParamRegistryBase* registry = m_registries[i];
        CAudioParamEntry* presetName = registry->getPresetNameParam();
        if (presetName == nullptr || m_info == nullptr ||
            !(m_info->isStorable || (registry->isGlobalParamStorable() && m_info->isGlobal))) {
            continue;
        }
        CAudioParamLock lock(presetName, nullptr);
        const CAudioParamInfo* info = presetName->m_info;
        if (info == nullptr || info->format.dataType != kParamDataString ||
            presetName->getString(group, 0) == "User") {
            continue;
        }
        CAudioParamData data;
        const double key = data.addString("User");
        CAudioParamChange change;
        change.group = group;
        change.elementOffset = 0;
        change.elementCount = 1;
        change.source = this;
        change.format = info->format;
        change.values = &key;
        change.data = &data;
        CAudioParamChangeContext context;
        context.undo = undo;
        presetName->applyChange(change, &lock, context);
    }
}

CAudioParamSubscription* CAudioParamEntry::subscribe(std::int32_t group, std::int32_t element,
                                                     std::uint8_t* changedFlag, std::uint32_t* groupMask,
                                                     const CAudioParamStorage*& processValues)
{
    platform::SpinLock& poolLock = m_collector->poolLock();
    CAudioParamSubscription* node = nullptr;
    for (;;) {
        poolLock.lock();
        node = m_collector->takeFreeSubscription();
        if (node != nullptr) {
            break;
        }
        poolLock.unlock();
        // The pool grows outside the spin lock: a chunk comes from the system heap.
        m_collector->growSubscriptionPool();
    }
    node->entry = this;
    node->changedFlag = changedFlag;
    node->groupMask = groupMask;
    node->group = group;
    node->element = element;
    node->next = nullptr;
    node->prev = m_subscriptionTail;
    node->subscriberLink = nullptr;
    if (m_subscriptionTail != nullptr) {
        m_subscriptionTail->next = node;
    } else {
        m_subscriptionHead = node;
    }
    m_subscriptionTail = node;
    std::uint32_t mask = 0;
    if (m_processValues.isFormatted()) {
        const std::int32_t groups = m_processValues.getGroupCount();
        if (group == -1) {
            mask = groups >= 32 ? 0xFFFFFFFFu : ((1u << groups) - 1u);
        } else if (group >= 0 && group < groups && group < 32) {
            mask = 1u << group;
        }
    }
    *groupMask = mask;
    poolLock.unlock();
    processValues = &m_processValues;
    return node;
}

void CAudioParamEntry::unsubscribe(CAudioParamSubscription* node)
{
    platform::SpinLockGuard guard(m_collector->poolLock());
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        m_subscriptionHead = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        m_subscriptionTail = node->prev;
    }
    m_collector->returnSubscription(node);
}

void CAudioParamEntry::addRegistry(CAudioParamRegistryBase* registry)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_registryMutex);
    for (CAudioParamRegistryBase* known : m_registries) {
        if (known == registry) {
            return;
        }
    }
    m_registries.add(registry);
}

void CAudioParamEntry::removeRegistry(CAudioParamRegistryBase* registry)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_registryMutex);
    for (std::int32_t i = 0; i < m_registries.count(); ++i) {
        if (m_registries[i] == registry) {
            m_registries.removeAt(i);
            return;
        }
    }
}

void CAudioParamEntry::applyProcessChange(const CAudioParamChange& change)
{
    m_processValues.applyChange(change);
    const std::uint32_t mask = changeMask(change.group);
    for (CAudioParamSubscription* s = m_subscriptionHead; s != nullptr; s = s->next) {
        if (matches(*s, change)) {
            *s->changedFlag = 1;
            *s->groupMask = mask;
        }
    }
}

} // namespace kep
