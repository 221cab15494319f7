/*
 * Holds one parameter's values and carries each write to everyone who follows it. m_values is the
 * current state under the entry's lock, m_defaults serves resets, and m_processValues is a second
 * copy that the process-side methods bring up to date from queued records or direct writes.
 * Setters, resets and partial loads build a change and pass it to applyChange, which writes
 * m_values and then announces the change to the process side, registry, listeners and filters; a
 * full load writes all groups first and announces afterwards. attach has to come first, because
 * the collector is used without a null check.
 */
#include "Audio/CAudioParamEntry.h"

#include "Audio/CAudioParamChangeRecord.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamSourceListener.h"
#include "Audio/CAudioParamSubscription.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Audio/CAudioParamUpdate.h"
#include "Core/CConsole.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>

namespace kep {

namespace {

// The mask word of a change: every bit for a re-initialisation, else the bit of its group.
std::uint32_t changeMask(std::int32_t group) noexcept
{
    // Groups 32 apart share a bit: group 33 gives 33 & 31 = 1, so mask 2. The cast to unsigned
    // comes first so that a negative group still gives a shift within 0 to 31.
    return group == kParamGroupReinit ? 0xFFFFFFFFu : (1u << (static_cast<std::uint32_t>(group) & 31u));
}

// True when change reaches subscription s.
bool matches(const CAudioParamSubscription& s, const CAudioParamChange& c) noexcept
{
    if (c.group == kParamGroupReinit) {
        return true;
    }
    // A subscription to group -1 listens to all groups. With a single-group format, a change of
    // group 0 reaches subscriptions to any group.
    const bool groupFits = s.group == c.group || s.group == -1 || (c.format.isSingleGroup && c.group == 0);
    if (!groupFits) {
        return false;
    }
    // A replacing change has no upper bound, since it also affects what used to follow it. A plain
    // change at offset 2 with 3 elements reaches elements 2 to 4; a replacing one reaches 2 and
    // everything after. The sum is made in 64 bits so that a large offset plus count cannot
    // overflow.
    return s.element == -1 || (c.format.isSingleElement && c.elementOffset == 0) ||
           (s.element >= c.elementOffset &&
            (c.isReplacing || std::int64_t{s.element} < std::int64_t{c.elementOffset} + c.elementCount));
}

} // namespace

// Only the pointers are kept, so the collector and the name must outlive the entry's use of them.
void CAudioParamEntry::attach(CAudioParamCollector* collector, const CString* name) noexcept
{
    m_collector = collector;
    m_name = name;
}

// The common path of a write: fill a gap if there is one, record undo around the write, store,
// announce. Nested calls hand their own lock on as outer.
void CAudioParamEntry::applyChange(const CAudioParamChange& change, CAudioParamLock* outer,
                                   CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, outer);
    if (change.group != kParamGroupReinit && change.group >= 0 && m_values.isFormatted()) {
        // A group that does not exist yet counts as having 0 elements, so any offset above 0 in it
        // leaves a gap.
        const std::int32_t n = change.group < m_values.getGroupCount() ? m_values.getElementCount(change.group) : 0;
        if (change.elementOffset > n) {
            applyGapFilled(change, n, lock, context);
            return;
        }
    }
    // Undo covers only parameters that are storable or persistent. The before image must be taken
    // ahead of the write and the after image behind it, both under the same lock.
    if (context.undo != nullptr && m_info != nullptr && (m_info->isStorable || m_info->isPersistent)) {
        context.undo->recordBefore(*m_name, change.group, m_values, false);
        m_values.applyChange(change);
        context.undo->recordAfter(*m_name, change.group, m_values, false);
    } else {
        m_values.applyChange(change);
    }
    // Announced with the lock still held and m_values already written, so receivers that read the
    // entry find the new value.
    announceChange(change, lock, context, true);
}

// Passes on a change that m_values already holds: first to the process side, then to the selector
// registry, the collector's listeners and this entry's filters. It writes no values itself, which
// lets commitLoadedValues call it after storing everything at once.
void CAudioParamEntry::announceChange(const CAudioParamChange& change, CAudioParamLock& lock,
                                      CAudioParamChangeContext& context, bool withRegistry)
{
    // With a change list the record waits there together with the caller's other changes; without
    // one the collector queues the change by itself.
    if (context.changeList != nullptr) {
        context.changeList->append(makeProcessRecord(change));
    } else {
        m_collector->queueChange(this, change, context.immediate);
    }
    if (withRegistry && m_registry != nullptr) {
        m_registry->onSelectorChange(change, context);
    }
    // The update lives on the stack and points to the caller's change, lock and context, so a
    // listener must not keep it or those pointers after the call.
    CAudioParamUpdate update;
    update.source = change.source;
    // The entry's address serves as the id, so successive changes of one entry carry the same id.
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

// Widens a change that starts past the end of its group so that it begins at the end, with default
// elements in between. With n = 2, an offset of 5 and 1 element, the gap is 3: the new change has
// offset 2 and 4 elements, of which the first 3 are defaults and the last is the caller's.
void CAudioParamEntry::applyGapFilled(const CAudioParamChange& change, std::int32_t n, CAudioParamLock& lock,
                                      CAudioParamChangeContext& context)
{
    const CAudioParamFormat& format = m_values.getFormat();
    const std::int32_t width = change.format.valuesPerElement();
    const std::int32_t gap = change.elementOffset - n;
    // A negative count is taken as 0, in which case only the gap is filled.
    const std::int32_t count = change.elementCount > 0 ? change.elementCount : 0;
    const bool keyed = change.format.isKeyed();

    // Group, source, format and the replacing flag carry over; offset, count, values and data are
    // set anew below.
    CAudioParamChange extended = change;
    extended.elementOffset = n;
    extended.elementCount = count + gap;
    CBuffer<double, 8> values;
    values.alloc((count + gap) * width);
    CAudioParamData data;
    if (keyed && change.data != nullptr) {
        // assign keeps the keys, so the caller's values can be copied as they are further down,
        // and it keeps lastKey, so the items added for the gap get keys that do not collide with
        // them.
        data.assign(*change.data);
    }
    // The gap: default-row element j of the current values (element 0 past the row's end).
    const double* row = m_values.getDefaultValues();
    const std::int32_t rowElements = format.valuesPerElement() > 0 ? m_values.getDefaultCount() / format.valuesPerElement() : 0;
    for (std::int32_t j = 0; j < gap; ++j) {
        double* out = values.data() + std::int64_t{j} * width;
        // With n = 2 and a default row of 3 elements, the first gap element takes row element 2,
        // and the next would be 3, past the end, so it takes 0.
        const std::int32_t source = j + n < rowElements ? j + n : 0;
        // The row is used only when its element width equals the change's; otherwise the offsets
        // below would address the wrong values.
        const bool haveRow = rowElements > 0 && format.valuesPerElement() == width;
        if (keyed) {
            // Key 0 names no item, so without a usable row the call below stores an empty item of
            // the right type.
            const std::int32_t key = haveRow ? paramKeyFromValue(row[source]) : 0;
            out[0] = data.copyItemOrEmpty(key, &m_values.getData(), change.format.dataType);
        } else if (haveRow) {
            std::memcpy(out, row + std::int64_t{source} * width, static_cast<std::size_t>(width) * sizeof(double));
        } else {
            std::memset(out, 0, static_cast<std::size_t>(width) * sizeof(double));
        }
    }
    if (count > 0 && change.values != nullptr) {
        // The caller's elements go directly behind the gap. Keyed values stay valid, because data
        // was filled with their items under the same keys.
        std::memcpy(values.data() + std::int64_t{gap} * width, change.values,
                    static_cast<std::size_t>(count) * width * sizeof(double));
    }
    extended.values = values.size() > 0 ? values.data() : nullptr;
    extended.data = keyed ? &data : change.data;
    // This does not come back here: the offset now equals n, so the gap test in applyChange fails.
    // Undo and announcements therefore see one widened change instead of two.
    applyChange(extended, &lock, context);
}

// Sets a float group to a single value by a replacing change at element 0. Before the values are
// formatted, or for text and raw parameters, it does nothing.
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
    // With no source given, the entry itself is named as the origin of the change.
    change.source = source != nullptr ? source : this;
    change.format = m_values.getFormat();
    change.values = &value;
    change.data = &m_values.getData();
    // A fresh context, as the caller supplies none: the value joins no change list or undo step of
    // the caller's.
    CAudioParamChangeContext context;
    applyChange(change, &lock, context);
}

void CAudioParamEntry::setString(std::int32_t group, std::int32_t element, const CString& text, void* source,
                                 CAudioParamLock* outer, CAudioParamChangeContext& context)
{
    CAudioParamData data;
    // Values travel as doubles even for text; a double represents any int32 exactly, so the key
    // survives the trip. The text is copied before the lock is taken, and data must live until
    // applyChange returns because the change points to it.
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
    // The bytes move out of the caller's buffer before the type is checked, so the buffer also
    // comes back empty when the method returns early below.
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

// Looks for the element in its group first, then in the default row, using the row's element 0
// past its end, and gives the empty text when neither has a value. It takes no lock itself;
// setUserPresetName calls it with the entry's lock held.
CString CAudioParamEntry::getString(std::int32_t group, std::int32_t element) const
{
    if (m_info == nullptr || m_info->format.dataType != kParamDataString || !m_values.isFormatted() ||
        m_values.getFormat().dataType != kParamDataString || element < 0) {
        return CString();
    }
    double value = 0.0;
    // A negative or unknown group and an element past the group's end are not errors; they read
    // the default row.
    if (group >= 0 && group < m_values.getGroupCount() && element < m_values.getElementCount(group)) {
        value = m_values.getValues(group)[element];
    } else if (m_values.getDefaultCount() > 0) {
        value = m_values.getDefaultValues()[element < m_values.getDefaultCount() ? element : 0];
    } else {
        return CString();
    }
    // The stored number is a key; one that names no text item reads as the empty string.
    return m_values.getData().getString(paramKeyFromValue(value));
}

// Gives the entry its description and starts it off with the definition's default values.
void CAudioParamEntry::setInfo(const CAudioParamInfo* info, CAudioParamLock* outer, CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, outer);
    // A description with the same name and format changes nothing, so the current values survive a
    // repeated call.
    if (info == nullptr || (m_info != nullptr && m_info->name == info->name && m_info->format == info->format)) {
        return;
    }
    // Set before the defaults are applied, since applyChange consults m_info.
    m_info = info;
    m_registry = nullptr;
    // Only a float parameter with one component can act as a registry's selector. The registry is
    // looked up before the loop so that it is told of the initial values too.
    if (!info->paramRegistry.isEmpty() && info->format.dataType == kParamDataFloat && info->format.elementSize == 1) {
        m_registry = CObject::castObject<CAudioParamRegistryBase>(m_collector->findObject(info->paramRegistry));
    }
    // The caller's undo recorder is deliberately not passed on: filling in defaults is not an
    // undoable edit. Change list and immediacy are kept.
    CAudioParamChangeContext inner;
    inner.changeList = context.changeList;
    inner.immediate = context.immediate;
    const CAudioParamStorage& defaults = info->defValues;
    for (std::int32_t g = 0; g < defaults.getGroupCount(); ++g) {
        CAudioParamChange change;
        // Group 0 goes out as a re-initialisation and must come first, as it affects all groups;
        // the definition's further groups are then written on top. Three default groups give a
        // re-initialisation, then groups 1 and 2.
        change.group = g == 0 ? kParamGroupReinit : g;
        change.elementOffset = 0;
        change.elementCount = defaults.getElementCount(g);
        change.isReplacing = true;
        change.source = this;
        change.format = info->format;
        change.values = defaults.getValues(g);
        change.data = &defaults.getData();
        applyChange(change, &lock, inner);
        // The same change also fills m_defaults, from which resetToDefault reads.
        m_defaults.applyChange(change);
    }
}

// Locks the entry and returns the mutex that was taken. The caller must release exactly that one,
// because the entry's guard may have moved to the other mutex by then.
platform::RecursiveMutex& CAudioParamEntry::lockMutex()
{
    // The guard can change while a thread waits for it (a filter attached or detached): the
    // thread checks again once it holds a mutex and moves to the other one when needed.
    for (;;) {
        if (isFilterLinked()) {
            platform::RecursiveMutex& filterMutex = m_collector->filterMutex();
            filterMutex.lock();
            // The second check is made while holding the mutex; if the link has gone in the
            // meantime, this mutex no longer guards the entry and the loop starts over.
            if (isFilterLinked()) {
                return filterMutex;
            }
            filterMutex.unlock();
        } else {
            m_mutex.lock();
            if (!isFilterLinked()) {
                return m_mutex;
            }
            m_mutex.unlock();
        }
    }
}

void CAudioParamEntry::linkFilter()
{
    // Under the entry's own mutex when it still guards the entry, so a write in progress ends
    // before the filter mutex takes over.
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    // A count, not a flag, so each call adds a link of its own. Threads waiting for m_mutex in
    // lockMutex check again once this guard lets go.
    m_filterLinks.fetch_add(1, std::memory_order_acq_rel);
}

// Registers a filter and replays the present state to it, so that it starts level with the entry:
// the default row as a re-initialisation, then each group. The caller already holds the lock.
void CAudioParamEntry::addFilter(CAudioParamSourceListener* filter, CAudioParamLock& lock)
{
    m_filters.add(filter);
    // With no description there is nothing to replay; the filter gets the initial values through
    // announceChange once setInfo runs.
    if (m_info == nullptr) {
        return;
    }
    CAudioParamChangeContext context;
    context.immediate = true;
    const std::int32_t width = m_values.getFormat().valuesPerElement();
    CAudioParamChange change;
    change.group = kParamGroupReinit;
    change.elementOffset = 0;
    // An unformatted storage can have width 0, which must not reach the division.
    change.elementCount = width > 0 ? m_values.getDefaultCount() / width : 0;
    change.isReplacing = true;
    change.source = this;
    change.format = m_info->format;
    change.values = m_values.getDefaultCount() > 0 ? m_values.getDefaultValues() : nullptr;
    // The default row's keys name items of the current values' data.
    change.data = &m_values.getData();
    filter->onSourceChange(lock, change, context);
    for (std::int32_t g = 0; g < m_values.getGroupCount(); ++g) {
        // The rest of the change is reused from the re-initialisation, so it stays replacing and
        // keeps the same format and data. The re-initialisation has to come first, as it stands
        // for all groups.
        change.group = g;
        change.elementCount = m_values.getElementCount(g);
        change.values = m_values.getValues(g);
        filter->onSourceChange(lock, change, context);
    }
}

// Removes the first match and keeps the order of the others; an unknown filter is ignored.
void CAudioParamEntry::removeFilter(CAudioParamSourceListener* filter)
{
    for (std::int32_t i = 0; i < m_filters.count(); ++i) {
        if (m_filters[i] == filter) {
            m_filters.removeAt(i);
            return;
        }
    }
}

namespace {

// Reading errors of saved state are reported under this path.
constexpr const char* kStateSourcePath = "Audio/CAudioParam";

// A copy of count elements of values (and, for keyed data, of the items they name), so that a
// write of them into the storage they came from cannot free what it reads.
struct ValueCopy {
    CBuffer<double, 8> values;
    CAudioParamData data;

    // For keyed data each value gets a clone and a new key, so the result is only meaningful
    // together with data. Two source values that both hold key 7 become keys 1 and 2, each with
    // its own item. With count 0 the source is not read and may be null.
    void take(const double* source, std::int32_t count, const CAudioParamFormat& format,
              const CAudioParamData* sourceData)
    {
        const std::int32_t width = format.valuesPerElement();
        values.alloc(count * width);
        for (std::int32_t i = 0; i < count * width; ++i) {
            values.data()[i] = format.isKeyed()
                                   ? data.copyItemOrEmpty(paramKeyFromValue(source[i]), sourceData, format.dataType)
                                   : source[i];
        }
    }
    const double* begin() const noexcept { return values.size() > 0 ? values.data() : nullptr; }
};

// Builds a change in one call. values is dropped when count is 0 or less, so callers may pass a
// pointer that has nothing behind it.
CAudioParamChange makeChange(void* source, std::int32_t group, std::int32_t offset, std::int32_t count, bool replacing,
                             const CAudioParamFormat& format, const double* values, const CAudioParamData* data)
{
    CAudioParamChange change;
    change.group = group;
    change.elementOffset = offset;
    change.elementCount = count;
    change.isReplacing = replacing;
    change.source = source;
    change.format = format;
    change.values = count > 0 ? values : nullptr;
    change.data = data;
    return change;
}

// Replaces every NaN of a float storage by the element's default: the default row's element (its
// element 0 past the row's end), else 0.
void replaceNaNs(CAudioParamStorage& storage, const CAudioParamStorage& reference) noexcept
{
    const CAudioParamFormat& format = storage.getFormat();
    if (!storage.isFormatted() || format.dataType != kParamDataFloat) {
        return;
    }
    const std::int32_t width = format.elementSize;
    // The row counts only if its width matches and it holds at least one whole element, since
    // element 0 is the fallback.
    const bool haveRow = reference.isFormatted() && reference.getFormat().valuesPerElement() == width &&
                         reference.getDefaultCount() >= width;
    const std::int32_t rowElements = haveRow ? reference.getDefaultCount() / width : 0;
    for (std::int32_t g = 0; g < storage.getGroupCount(); ++g) {
        double* values = storage.getValues(g);
        for (std::int32_t e = 0; e < storage.getElementCount(g); ++e) {
            for (std::int32_t c = 0; c < width; ++c) {
                double& v = values[std::int64_t{e} * width + c];
                if (std::isnan(v)) {
                    // For width 2, a row of 3 elements and a NaN in component 1 of element 4,
                    // source is 0 and the value comes from index 0 * 2 + 1 = 1.
                    const std::int32_t source = e < rowElements ? e : 0;
                    v = haveRow ? reference.getDefaultValues()[std::int64_t{source} * width + c] : 0.0;
                }
            }
        }
    }
}

} // namespace

// The length is in elements, not values: 6 values of width 2 make 3. Without a format the width
// may be 0, which gives 0.
std::int32_t CAudioParamEntry::defaultRowLength() const noexcept
{
    const std::int32_t width = m_values.getFormat().valuesPerElement();
    return width > 0 ? m_values.getDefaultCount() / width : 0;
}

// Writes elements of the default row into a group. row must point into m_values, because its
// format and data are used to read the elements; the copy is needed since applyChange writes to
// that same storage.
void CAudioParamEntry::applyRowCopy(std::int32_t group, std::int32_t offset, const double* row, std::int32_t count,
                                    bool replacing, CAudioParamLock& lock, CAudioParamChangeContext& context)
{
    ValueCopy copy;
    copy.take(row, count, m_values.getFormat(), &m_values.getData());
    const CAudioParamChange change = makeChange(this, group, offset, count, replacing, m_values.getFormat(),
                                                copy.begin(), &copy.data);
    applyChange(change, &lock, context);
}

// text is used as a printf format and must take two integers and at most one string, in that
// order. A format without %s is fine, since surplus arguments are ignored.
void CAudioParamEntry::logUnexpectedElement(const char* text, std::int32_t element, std::int32_t rowLength) const
{
    CBuffer<char> name;
    if (m_name != nullptr) {
        encodeUtf8(name, *m_name);
    }
    // The encoded name ends in a zero byte, so a size of 1 is an empty name.
    const char* nameText = name.size() > 1 ? name.data() : "";
    char line[512];
    // Longer text is cut to 511 characters; the name is appended in full below.
    std::snprintf(line, sizeof line, text, static_cast<int>(element), static_cast<int>(rowLength), nameText);
    if (name.size() > 1) {
        std::string out = std::string(line) + " // " + name.data();
        consolePrint(out.c_str(), true);
    } else {
        consolePrint(line, true);
    }
}

// Resets from m_defaults, which setInfo fills and loadState can replace. A negative group resets
// all groups, a negative element the whole group; otherwise a single element is reset. A group
// past the end of the current values is left alone.
void CAudioParamEntry::resetToDefault(std::int32_t group, std::int32_t element, CAudioParamLock* outer,
                                      CAudioParamChangeContext& context, bool fromFirstDefault)
{
    CAudioParamLock lock(this, outer);
    if (m_info == nullptr || group >= m_values.getGroupCount()) {
        return;
    }
    // Group g's default group as one replacing change (empty without one).
    auto resetGroup = [&](std::int32_t g) {
        const bool have = m_defaults.isFormatted() && g < m_defaults.getGroupCount();
        // Without a default group the count is 0, and the replacing change empties the group.
        const std::int32_t count = have ? m_defaults.getElementCount(g) : 0;
        const CAudioParamChange change = makeChange(this, g, 0, count, true, m_defaults.getFormat(),
                                                    count > 0 ? m_defaults.getValues(g) : nullptr, &m_defaults.getData());
        applyChange(change, &lock, context);
    };
    if (group < 0) {
        // Takes the larger count so that both sides are covered: with 2 current and 3 default
        // groups, group 2 is created, while a current group without defaults is emptied.
        const std::int32_t groups = std::max(m_values.getGroupCount(), m_defaults.getGroupCount());
        for (std::int32_t g = 0; g < groups; ++g) {
            resetGroup(g);
        }
        return;
    }
    if (element < 0) {
        resetGroup(group);
        return;
    }
    const std::int32_t rowLength = defaultRowLength();
    const std::int32_t width = m_values.getFormat().valuesPerElement();
    // Brings the group up to the wanted element one default at a time: with 2 elements present and
    // element 4 asked for, elements 2 and 3 are written first. The row pointer is fetched again in
    // each pass, after the previous write.
    for (std::int32_t j = m_values.getElementCount(group); j < element; ++j) {
        const std::int32_t source = j < rowLength ? j : 0;
        applyRowCopy(group, j, rowLength > 0 ? m_values.getDefaultValues() + std::int64_t{source} * width : nullptr,
                     rowLength > 0 ? 1 : 0, false, lock, context);
    }
    // With fromFirstDefault the value comes from element 0 of default group 0, whichever group and
    // element is being reset.
    const std::int32_t dg = fromFirstDefault ? 0 : group;
    const std::int32_t de = fromFirstDefault ? 0 : element;
    if (m_defaults.isFormatted() && dg < m_defaults.getGroupCount() && de < m_defaults.getElementCount(dg)) {
        const CAudioParamFormat& format = m_defaults.getFormat();
        const CAudioParamChange change =
            makeChange(this, group, element, 1, false, format,
                       m_defaults.getValues(dg) + std::int64_t{de} * format.valuesPerElement(), &m_defaults.getData());
        // Only the source of the value depends on dg and de; the target stays group and element.
        applyChange(change, &lock, context);
    } else if (rowLength > 0) {
        // m_defaults has no such element, so the current default row supplies it, with its element
        // 0 past the end.
        const std::int32_t source = element < rowLength ? element : 0;
        applyRowCopy(group, element, m_values.getDefaultValues() + std::int64_t{source} * width, 1, false, lock,
                     context);
    }
}

// Resets from the default row in m_values, or, for kParamGroupReinit, resets that row itself from
// the definition. Unlike resetToDefault it does not use m_defaults. It does nothing until a
// description is set.
void CAudioParamEntry::resetElement(std::int32_t group, std::int32_t element, bool replacing, CAudioParamLock* outer,
                                    CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, outer);
    if (m_info == nullptr) {
        return;
    }
    const CAudioParamFormat& format = m_values.getFormat();
    const std::int32_t rowLength = defaultRowLength();
    const double* row = m_values.getDefaultValues();
    auto emptyGroup = [&](std::int32_t g) {
        applyChange(makeChange(this, g, 0, 0, replacing, format, nullptr, &m_values.getData()), &lock, context);
    };
    const CAudioParamStorage& definition = m_info->defValues;
    const bool haveDefinition = definition.isFormatted() && definition.getGroupCount() > 0;
    const std::int32_t definitionCount = haveDefinition ? definition.getElementCount(0) : 0;
    if (group < 0) {
        // At least one pass, so group 0 receives the row even when there are no groups yet.
        const std::int32_t groups = std::max(1, m_values.getGroupCount());
        for (std::int32_t g = 0; g < groups; ++g) {
            if (g == 0) {
                // row was fetched before any write and is used only in this first pass, ahead of
                // the writes to the other groups. Those groups are emptied, so getString, for one,
                // reads them from the default row again.
                applyRowCopy(0, 0, row, rowLength, replacing, lock, context);
            } else {
                emptyGroup(g);
            }
        }
        return;
    }
    if (element < 0) {
        if (group == 0) {
            applyRowCopy(0, 0, row, rowLength, replacing, lock, context);
        } else if (group == kParamGroupReinit) {
            // Restores the whole row from the definition's group 0, with the definition's own data
            // to resolve the keys.
            applyChange(makeChange(this, kParamGroupReinit, 0, definitionCount, replacing, m_info->format,
                                   definitionCount > 0 ? definition.getValues(0) : nullptr, &definition.getData()),
                        &lock, context);
        } else {
            emptyGroup(group);
        }
        return;
    }
    if (group != kParamGroupReinit) {
        if (rowLength > 0) {
            // The value written is the row's element 0, whatever element is reset.
            applyRowCopy(group, element, row, 1, replacing, lock, context);
        }
        return;
    }
    if (element == 0) {
        if (definitionCount > 0) {
            // Resetting element 0 of the row sends a re-initialisation with just the definition's
            // first element.
            applyChange(makeChange(this, kParamGroupReinit, 0, 1, replacing, m_info->format, definition.getValues(0),
                                   &definition.getData()),
                        &lock, context);
        }
        return;
    }
    // The row can grow only at its end, so the one index accepted here is its present length. Any
    // other is logged and nothing changes.
    if (element != rowLength) {
        logUnexpectedElement("Unexpected Element %i (expected %i), param '%s'.", element, rowLength);
        return;
    }
    // The row grows by the definition's element L (element 0 when the definition is shorter).
    if (definitionCount == 0) {
        return;
    }
    const std::int32_t width = format.valuesPerElement();
    ValueCopy copy;
    // A re-initialisation carries the complete row, so the present elements are copied first and
    // the new one is added behind them. For a row of 2 and a definition of 4, the result has 3
    // elements, the last being definition element 2.
    copy.take(row, rowLength, format, &m_values.getData());
    copy.values.resize((rowLength + 1) * width);
    const std::int32_t source = rowLength < definitionCount ? rowLength : 0;
    const double* next = definition.getValues(0) + std::int64_t{source} * width;
    for (std::int32_t c = 0; c < width; ++c) {
        // The new element's item lives in the definition's data, while a change can refer to one
        // collection only, so the item is cloned next to the copied ones.
        copy.values.data()[std::int64_t{rowLength} * width + c] =
            format.isKeyed() ? copy.data.copyItemOrEmpty(paramKeyFromValue(next[c]), &definition.getData(), format.dataType)
                             : next[c];
    }
    applyChange(makeChange(this, kParamGroupReinit, 0, rowLength + 1, replacing, format, copy.begin(), &copy.data),
                &lock, context);
}

// Writes the definition's name followed by the values, in the order that loadState and checkState
// read them. An entry without a description writes an empty name.
void CAudioParamEntry::saveState(CBuffer<std::uint8_t>& out, CAudioParamLock* outer, std::int32_t group) const
{
    // The lock needs a non-const entry; the values themselves are not changed.
    CAudioParamLock lock(const_cast<CAudioParamEntry*>(this), outer);
    CWriteSeqBuffer buffer;
    CError* err = buffer.writeString(m_info != nullptr ? m_info->name : emptyString);
    if (err == nullptr) {
        err = m_values.save(buffer, group);
    }
    // The method returns nothing, so an error ends here: it is logged and freed, and out receives
    // what had been written up to then.
    if (err != nullptr) {
        logErrors(err);
        freeError(err);
    }
    buffer.moveTo(out);
}

// Reads a blob made by saveState into the defaults, into all values (negative group), or into one
// group or element. The blob is decoded, clamped to the parameter's range and cleared of NaNs
// before the entry is touched.
CError* CAudioParamEntry::loadState(const CBuffer<std::uint8_t>& blob, CAudioParamLock* outer, bool intoDefaults,
                                    CAudioParamChangeContext& context, std::int32_t group, std::int32_t element,
                                    bool replacing)
{
    CAudioParamLock lock(this, outer);
    CMemoryReader reader(blob.data(), blob.size());
    CString definitionName;
    // The name has to be read to get to the values behind it; it is not compared with this entry's
    // name.
    if (CError* err = reader.readString(definitionName)) {
        return makeError(err, kStateSourcePath, 531, getName());
    }
    // Everything is read into a storage of its own first: a blob that fails to read changes nothing.
    CAudioParamStorage loaded;
    const CAudioParamStorage& like = intoDefaults ? m_defaults : m_values;
    // A full load or a load of defaults decodes with the format of the storage it will fill,
    // falling back to the description's; a load of one group uses the description's format.
    if (group < 0 || intoDefaults) {
        if (like.isFormatted()) {
            loaded.format(like.getFormat());
        } else if (m_info != nullptr) {
            loaded.format(m_info->format);
        }
    } else if (m_info != nullptr) {
        loaded.format(m_info->format);
    }
    if (CError* err = loaded.load(reader)) {
        return makeError(err, kStateSourcePath, intoDefaults ? 535 : (group < 0 ? 664 : 548), getName());
    }
    if (m_info != nullptr) {
        loaded.clampToRange(*m_info);
    }
    // Replacements come from the current default row if there is one, else from the definition's
    // defaults.
    replaceNaNs(loaded, m_values.isFormatted() ? m_values : m_info != nullptr ? m_info->defValues : m_values);

    if (intoDefaults) {
        // Nothing is announced: the defaults are read only by resets.
        for (std::int32_t g = 0; g < loaded.getGroupCount(); ++g) {
            m_defaults.applyChange(makeChange(this, g, 0, loaded.getElementCount(g), true, loaded.getFormat(),
                                              loaded.getValues(g), &loaded.getData()));
        }
        // The loop overwrites or adds groups but removes none: going from 3 default groups to 2
        // loaded ones, this drops the third.
        m_defaults.setGroupCount(loaded.getGroupCount());
        return nullptr;
    }
    if (group < 0) {
        commitLoadedValues(loaded, lock, context);
        return nullptr;
    }

    // A partial load takes its value from the blob's group 0, whichever group it is meant for. A
    // blob with nothing there acts as a reset of the target.
    const bool haveValue = loaded.isFormatted() && loaded.getGroupCount() > 0 && loaded.getElementCount(0) > 0;
    if (!haveValue) {
        resetElement(group, element, replacing, &lock, context);
        return nullptr;
    }
    const CAudioParamFormat& format = loaded.getFormat();
    const double* first = loaded.getValues(0);
    // With no element given, the target group becomes the loaded group as a whole.
    if (element < 0) {
        applyChange(makeChange(this, group, 0, loaded.getElementCount(0), true, format, first, &loaded.getData()), &lock,
                    context);
    } else if (group != kParamGroupReinit) {
        // Only the first loaded element is used for a single-element target.
        applyChange(makeChange(this, group, element, 1, replacing, format, first, &loaded.getData()), &lock, context);
    } else if (element == 0) {
        applyChange(makeChange(this, kParamGroupReinit, 0, 1, true, format, first, &loaded.getData()), &lock, context);
    } else if (element == defaultRowLength() && m_values.getFormat() == format) {
        // The row's elements (their items copied next to the loaded one), then the loaded element.
        const std::int32_t rowLength = defaultRowLength();
        const std::int32_t width = format.valuesPerElement();
        CBuffer<double, 8> values;
        values.alloc((rowLength + 1) * width);
        for (std::int32_t i = 0; i < rowLength * width; ++i) {
            const double v = m_values.getDefaultValues()[i];
            // The row's items are cloned into the loaded data under new keys, so they do not
            // collide with the loaded element's key and one collection serves the complete row.
            values.data()[i] = format.isKeyed() ? loaded.getData().copyItemOrEmpty(paramKeyFromValue(v), &m_values.getData(),
                                                                                   format.dataType)
                                                : v;
        }
        // A row of 2 elements becomes 3, the loaded one last; its key still names its item in
        // loaded.
        std::memcpy(values.data() + std::int64_t{rowLength} * width, first, static_cast<std::size_t>(width) * sizeof(double));
        applyChange(makeChange(this, kParamGroupReinit, 0, rowLength + 1, true, format, values.data(), &loaded.getData()),
                    &lock, context);
    } else {
        // Logged only: the entry stays as it was and the call still returns success.
        logUnexpectedElement("Unexpected LoadElement %i (expected %i).", element, defaultRowLength());
    }
    return nullptr;
}

// A trial read in the order loadState uses, into a storage that is thrown away. Success means that
// the blob decodes with this format; values are not checked against any range.
CError* CAudioParamEntry::checkState(const CBuffer<std::uint8_t>& blob, const CAudioParamFormat& format)
{
    CMemoryReader reader(blob.data(), blob.size());
    CString definitionName;
    if (CError* err = reader.readString(definitionName)) {
        return makeError(err, kStateSourcePath, __LINE__);
    }
    CAudioParamStorage loaded;
    loaded.format(format);
    if (CError* err = loaded.load(reader)) {
        return makeError(err, kStateSourcePath, __LINE__);
    }
    return nullptr;
}

// Replaces all groups by the loaded ones in three steps: write, complete the undo record,
// announce. All groups are in place before the first announcement, so no receiver sees a mix of
// old and new groups.
void CAudioParamEntry::commitLoadedValues(CAudioParamStorage& loaded, CAudioParamLock& lock,
                                          CAudioParamChangeContext& context)
{
    const std::int32_t n = m_values.getGroupCount();
    const std::int32_t m = loaded.getGroupCount();
    if (context.undo != nullptr) {
        // These images must be taken before the loop below overwrites the groups.
        for (std::int32_t g = 0; g < n; ++g) {
            context.undo->recordBefore(*m_name, g, m_values, false);
        }
    }
    for (std::int32_t g = 0; g < m; ++g) {
        m_values.applyChange(makeChange(this, g, 0, loaded.getElementCount(g), true, loaded.getFormat(),
                                        loaded.getValues(g), &loaded.getData()));
    }
    m_values.setGroupCount(m);
    if (context.undo != nullptr) {
        // The last argument is true for a group that is missing on that side of the load. From 1
        // group to 3, groups 1 and 2 are recorded as missing before; from 3 to 2, group 2 is
        // recorded as missing after.
        for (std::int32_t g = n; g < m; ++g) {
            context.undo->recordBefore(*m_name, g, m_values, true);
        }
        for (std::int32_t g = 0; g < m; ++g) {
            context.undo->recordAfter(*m_name, g, m_values, false);
        }
        for (std::int32_t g = m; g < n; ++g) {
            context.undo->recordAfter(*m_name, g, m_values, true);
        }
    }
    const CAudioParamFormat& format = m_values.getFormat();
    for (std::int32_t g = 0; g < m; ++g) {
        // Announced from m_values rather than loaded, so the change describes what the entry now
        // holds.
        announceChange(makeChange(this, g, 0, m_values.getElementCount(g), true, format, m_values.getValues(g),
                                  &m_values.getData()),
                       lock, context, true);
    }
    // Groups that no longer exist are announced as emptied, so followers drop their values too;
    // the selector registry is left out for these.
    for (std::int32_t g = m; g < n; ++g) {
        announceChange(makeChange(this, g, 0, 0, true, format, nullptr, &m_values.getData()), lock, context, false);
    }
}

// Makes sure the entry has a description, looking it up by name on first need. False means that
// there is no name or no matching definition; on success the defaults have been applied and
// announced under the caller's context.
bool CAudioParamEntry::resolveInfo(const CAudioParamDefNameRemap& remap, CAudioParamLock& lock,
                                   CAudioParamChangeContext& context)
{
    if (m_info != nullptr) {
        return true;
    }
    if (m_name == nullptr) {
        return false;
    }
    const CAudioParamInfo* info = findInfo(*m_name, remap);
    if (info == nullptr) {
        return false;
    }
    setInfo(info, &lock, context);
    return true;
}

// Finds a definition by swapping a name prefix for a definition prefix: with the pair "a/" and
// "b/", the name "a/x" is looked up as "b/x". The order of the pairs decides when several match.
const CAudioParamInfo* CAudioParamEntry::findInfo(const CString& name, const CAudioParamDefNameRemap& remap)
{
    CObject* root = CObject::getSharedRoot();
    if (root == nullptr) {
        return nullptr;
    }
    // Prefixes are used in pairs, so surplus ones in the longer list are ignored.
    const std::int32_t pairs = std::min(remap.namePrefixes.count(), remap.defPrefixes.count());
    for (std::int32_t i = 0; i < pairs; ++i) {
        const CString& prefix = *remap.namePrefixes[i];
        if (!name.startsWith(prefix)) {
            continue;
        }
        CString path(name);
        path.replace(0, prefix.length(), *remap.defPrefixes[i]);
        auto* definition = CObject::castObject<CAudioParamDef>(root->findObject(path));
        // A matching prefix without a definition behind it does not end the search; later pairs
        // still get their turn.
        if (definition != nullptr) {
            return &definition->getInfo();
        }
    }
    return nullptr;
}

// Marks the preset name of each registry that lists this parameter as "User" for the group, as its
// values no longer come from a preset. The registry list stays locked throughout, and each name
// entry is locked in turn inside that.
void CAudioParamEntry::setUserPresetName(CAudioParamLock& editLock, std::int32_t group, CAudioParamUndoRecorder* undo)
{
    (void)editLock;
    std::lock_guard<platform::RecursiveMutex> guard(m_registryMutex);
    for (std::int32_t i = 0; i < m_registries.count(); ++i) {
        CAudioParamRegistryBase* registry = m_registries[i];
        CAudioParamEntry* presetName = registry->getPresetNameParam();
        // Storable parameters count for any registry, other global ones only where the registry
        // stores global parameters too.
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
        // The caller's recorder is used, so the new name can be undone along with the edit that
        // caused it.
        context.undo = undo;
        presetName->applyChange(change, &lock, context);
    }
}

// Links a subscription to this entry and returns the process-side values through processValues.
// That pointer refers to the live storage, not a copy. changedFlag and groupMask are written on
// later changes, so they must stay valid until unsubscribe.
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
            // Leaves the loop with the pool lock still held, so taking the node and linking it
            // below form one step.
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
    // Appended at the tail, so changes reach subscriptions in the order they were made.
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
            // The mask starts with a bit for each existing group: 3 groups give (1 << 3) - 1 = 7.
            // From 32 groups on it is all ones, because shifting a 32-bit value by 32 is
            // undefined.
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

// Unlinks the node and gives it back to the pool under the same lock, so the caller must not use
// it afterwards. A missing neighbour means that the node was the head or tail, which is then
// moved.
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
        // A registry is listed once, so setUserPresetName handles it once and removeRegistry may
        // stop at the first match.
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

// Makes the record for a change list; the caller receives a new object. A float change is replayed
// from the record's change, while a keyed one also carries a numbered image of the complete
// values, which the process side can swap in.
CAudioParamChangeRecord* CAudioParamEntry::makeProcessRecord(const CAudioParamChange& change)
{
    auto* record = new CAudioParamChangeRecord(this, change);
    // The current values already hold the change, and the process side follows them write by
    // write: they are the process side after it.
    if (change.format.isKeyed()) {
        record->keepProcessImage(m_values, ++m_imageCount);
    }
    return record;
}

// Writes a change directly to the process side, ahead of records still waiting. For keyed data it
// takes the next image number: if a waiting record has image 4, this write becomes 5, and that
// older image is later not swapped in over it.
void CAudioParamEntry::applyImmediateChange(const CAudioParamChange& change)
{
    applyProcessChange(change);
    if (change.format.isKeyed()) {
        m_processImageSeq = ++m_imageCount;
    }
}

void CAudioParamEntry::applyProcessChange(const CAudioParamChange& change)
{
    // The values are written before the flags are raised, so a subscriber reacting to its flag
    // finds the new values.
    m_processValues.applyChange(change);
    raiseSubscriptions(change);
}

void CAudioParamEntry::applyProcessRecord(CAudioParamChangeRecord& record) noexcept
{
    if (record.hasProcessImage()) {
        // Images count only if newer than what the process side has, so records overtaken by an
        // immediate change cannot bring back old values.
        if (record.processImageSeq() > m_processImageSeq) {
            // A swap, so the previous values leave with the record instead of being released here.
            record.swapProcessImage(m_processValues);
            m_processImageSeq = record.processImageSeq();
        }
        // Raised even when the image was skipped, as the subscribers still have to look at the
        // current values.
        raiseSubscriptions(record.change);
    } else {
        applyProcessChange(record.change);
    }
}

// Walks the subscriptions and flags those the change reaches.
void CAudioParamEntry::raiseSubscriptions(const CAudioParamChange& change) noexcept
{
    // The mask depends on the change alone, so it is the same for all subscriptions reached.
    const std::uint32_t mask = changeMask(change.group);
    for (CAudioParamSubscription* s = m_subscriptionHead; s != nullptr; s = s->next) {
        if (matches(*s, change)) {
            *s->changedFlag = 1;
            *s->groupMask = mask;
        }
    }
}

// A write made on the process side: it updates m_processValues and the subscriptions, then tells
// the filters through their process-side call. m_values, the registry and the collector's
// listeners are not involved.
void CAudioParamEntry::applyProcessWrite(const CAudioParamChange& change)
{
    applyProcessChange(change);
    for (std::int32_t i = 0; i < m_filters.count(); ++i) {
        m_filters[i]->onProcessSourceChange(*this, change);
    }
}

} // namespace kep
