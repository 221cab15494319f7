/*
 * Keeps the elements of each written parameter group from before and after an action, and plays
 * either side back through the collector. recordBefore creates the group's record and recordAfter
 * fills its other side, so they must run in that order. For keyed formats the stored values are
 * keys into the record's own item store, which both sides share; code that replaces the after
 * values therefore removes their items first. Undo and redo differ only in the side that apply
 * picks.
 */
#include "Audio/CAudioParamUndoData.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamStorage.h"

namespace kep {

namespace {

// The elements of group in storage as a record keeps them: count and values into values, and for
// keyed data each value replaced by the key of a copy of its item made in data. Absent, an
// unformatted storage and a group the storage lacks give 0 elements.
std::int32_t takeElements(const CAudioParamStorage& storage, std::int32_t group, bool absent,
                          CBuffer<double, 8>& values, CAudioParamData& data)
{
    // The count stays 0 unless every check passes, so an absent group ends with an empty values
    // buffer and storage is not asked for its values.
    std::int32_t count = 0;
    if (!absent && storage.isFormatted() && group >= 0 && group < storage.getGroupCount()) {
        count = storage.getElementCount(group);
        if (count < 0) {
            count = 0;
        }
    }
    const CAudioParamFormat& format = storage.getFormat();
    const std::int32_t n = count * format.valuesPerElement();
    values.resize(n);
    const double* source = n > 0 ? storage.getValues(group) : nullptr;
    for (std::int32_t i = 0; i < n; ++i) {
        if (format.isKeyed()) {
            // The storage's key means nothing in the record's store, so the item is copied there
            // and the key of the copy is kept instead.
            const std::int32_t key = paramKeyFromValue(source[i]);
            values[i] = static_cast<double>(data.copyItem(key, storage.getData()));
        } else {
            values[i] = source[i];
        }
    }
    return count;
}

// Removes the items that keyed values name from data.
void removeItems(const CAudioParamFormat& format, const CBuffer<double, 8>& values, CAudioParamData& data) noexcept
{
    // Values of an unkeyed format are plain numbers; read as keys they could name items that have
    // nothing to do with them.
    if (!format.isKeyed()) {
        return;
    }
    for (std::int32_t i = 0; i < values.size(); ++i) {
        data.removeItem(paramKeyFromValue(values[i]));
    }
}

} // namespace

void CAudioParamUndoData::recordBefore(const CString& paramName, std::int32_t group, const CAudioParamStorage& storage,
                                       bool absent)
{
    CAudioParamSnapshot& snapshot = snapshots.findOrInsert(paramName)->value;
    // The first state wins: if a gesture moves a value from 0.1 to 0.5 and then to 0.9, the second
    // call returns here and undo still goes back to 0.1.
    if (snapshot.findRecord(group) != nullptr) {
        return;
    }
    CAudioParamGroupRecord* record = snapshot.records.addNew();
    record->group = group;
    record->format = storage.getFormat();
    record->beforeCount = takeElements(storage, group, absent, record->beforeValues, record->data);
    record->afterCount = 0;
}

void CAudioParamUndoData::recordAfter(const CString& paramName, std::int32_t group, const CAudioParamStorage& storage,
                                      bool absent)
{
    auto* node = snapshots.find(paramName);
    if (node == nullptr) {
        return;
    }
    CAudioParamGroupRecord* record = node->value.findRecord(group);
    // Both sides of a record share one format, so a state in another format cannot be stored and
    // the after side keeps what it had.
    if (record == nullptr || !(storage.getFormat() == record->format)) {
        return;
    }
    // Must come before takeElements, which overwrites the keys that name these items. The before
    // side has its own copies and is not affected.
    removeItems(record->format, record->afterValues, record->data);
    record->afterCount = takeElements(storage, group, absent, record->afterValues, record->data);
}

bool CAudioParamUndoData::tryMerge(CAudioParamUndoData& earlier, const CAudioParamUndoData& later)
{
    // The first pass only compares, so each return of false leaves earlier as it was.
    std::int32_t matched = 0;
    for (auto& node : earlier.snapshots) {
        auto* other = later.snapshots.find(node.key);
        if (other == nullptr || other->value.records.count() != node.value.records.count()) {
            return false;
        }
        // Records are paired by index, so the same groups recorded in a different order do not
        // merge.
        for (std::int32_t i = 0; i < node.value.records.count(); ++i) {
            const CAudioParamGroupRecord& a = *node.value.records[i];
            const CAudioParamGroupRecord& b = *other->value.records[i];
            if (a.group != b.group || a.afterCount != b.afterCount || !(a.format == b.format)) {
                return false;
            }
        }
        ++matched;
    }
    // Every parameter of earlier was found in later by now, so only extra ones in later remain to
    // be ruled out: with A in earlier and A and B in later, 1 differs from 2.
    if (matched != later.snapshots.count()) {
        return false;
    }
    for (auto& node : earlier.snapshots) {
        const auto* other = later.snapshots.find(node.key);
        for (std::int32_t i = 0; i < node.value.records.count(); ++i) {
            CAudioParamGroupRecord& a = *node.value.records[i];
            const CAudioParamGroupRecord& b = *other->value.records[i];
            // The old after items go before their keys are overwritten. New ones are copied from
            // b's store into a's, so earlier does not depend on later afterwards. afterCount needs
            // no update, as the first pass required it to be equal.
            removeItems(a.format, a.afterValues, a.data);
            a.afterValues.resize(b.afterValues.size());
            for (std::int32_t j = 0; j < b.afterValues.size(); ++j) {
                a.afterValues[j] = a.format.isKeyed()
                                       ? static_cast<double>(a.data.copyItem(paramKeyFromValue(b.afterValues[j]), b.data))
                                       : b.afterValues[j];
            }
        }
    }
    return true;
}

void CAudioParamUndoData::undo(CAudioParamUndoData& step, CAudioParamCollector& collector)
{
    apply(step, collector, false);
}

void CAudioParamUndoData::redo(CAudioParamUndoData& step, CAudioParamCollector& collector)
{
    apply(step, collector, true);
}

// Turns each record into one change that starts at element 0 and carries the group's whole
// recorded side. A recorded count of 0 gives a change without values.
void CAudioParamUndoData::apply(CAudioParamUndoData& step, CAudioParamCollector& collector, bool after)
{
    auto* list = new CAudioParamChangeList();
    CAudioParamChangeContext context;
    context.changeList = list;
    for (auto& node : step.snapshots) {
        CAudioParamEntry* entry = collector.getParam(node.key);
        for (CAudioParamGroupRecord* record : node.value.records) {
            CAudioParamChange change;
            change.group = record->group;
            change.elementOffset = 0;
            change.elementCount = after ? record->afterCount : record->beforeCount;
            change.isReplacing = true;
            change.source = &step;
            change.format = record->format;
            const CBuffer<double, 8>& values = after ? record->afterValues : record->beforeValues;
            change.values = change.elementCount > 0 ? values.data() : nullptr;
            change.data = &record->data;
            entry->applyChange(change, nullptr, context);
        }
    }
    // Merged only after the loop, so the changes of all parameters are handed over together; the
    // list still belongs to this function and is deleted afterwards.
    collector.mergeChanges(list);
    delete list;
}

void CAudioParamUndoData::listTouchedElements(CAudioParamUndoData& step, CArray<CAudioParamSnapshot::TouchedMap*>& list)
{
    // The pointers lead into the step's own snapshots and are valid only while those exist.
    list.clear();
    for (auto& node : step.snapshots) {
        list.add(&node.value.touchedElements);
    }
}

bool CAudioParamUndoData::hasRecords() const noexcept
{
    for (auto& node : snapshots) {
        if (!node.value.records.isEmpty()) {
            return true;
        }
    }
    return false;
}

} // namespace kep
