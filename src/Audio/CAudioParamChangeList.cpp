#include "Audio/CAudioParamChangeList.h"

#include "Core/CMap.h"

namespace kep {

void CAudioParamChangeList::append(CAudioParamChangeRecord* record) noexcept
{
    record->next = nullptr;
    if (m_tail == nullptr) {
        m_head = record;
    } else {
        m_tail->next = record;
    }
    m_tail = record;
}

void CAudioParamChangeList::clear() noexcept
{
    CAudioParamChangeRecord* record = m_head;
    m_head = nullptr;
    m_tail = nullptr;
    while (record != nullptr) {
        CAudioParamChangeRecord* next = record->next;
        delete record;
        record = next;
    }
}

CAudioParamChangeRecord* CAudioParamChangeList::findCandidate(const CAudioParamEntry* entry,
                                                              std::int32_t group) const noexcept
{
    if (group == kParamGroupReinit) {
        return nullptr;
    }
    CAudioParamChangeRecord* candidate = nullptr;
    for (CAudioParamChangeRecord* r = m_head; r != nullptr; r = r->next) {
        if (r->entry != entry) {
            continue;
        }
        if (r->change.group == kParamGroupReinit) {
            candidate = nullptr; // a re-initialisation ends every earlier candidate of its entry
        } else if (r->change.group == group) {
            candidate = r;
        }
    }
    return candidate;
}

bool CAudioParamChangeList::tryMerge(CAudioParamEntry* entry, const CAudioParamChange& change)
{
    CAudioParamChangeRecord* candidate = findCandidate(entry, change.group);
    return candidate != nullptr && candidate->merge(change);
}

bool CAudioParamChangeList::tryMerge(CAudioParamChangeRecord& record)
{
    CAudioParamChangeRecord* candidate = findCandidate(record.entry, record.change.group);
    return candidate != nullptr && candidate->merge(record);
}

void CAudioParamChangeList::mergeList(CAudioParamChangeList& other)
{
    // The merge candidates of this list: per entry, per group, the last record since the entry's
    // last re-initialisation.
    CMap<CAudioParamEntry*, CMap<std::int32_t, CAudioParamChangeRecord*>> index;
    const auto note = [&index](CAudioParamChangeRecord* r) {
        if (r->change.group == kParamGroupReinit) {
            index.findOrInsert(r->entry)->value.clear();
        } else {
            index.findOrInsert(r->entry)->value.findOrInsert(r->change.group)->value = r;
        }
    };
    for (CAudioParamChangeRecord* r = m_head; r != nullptr; r = r->next) {
        note(r);
    }
    CAudioParamChangeRecord* record = other.m_head;
    other.m_head = nullptr;
    other.m_tail = nullptr;
    while (record != nullptr) {
        CAudioParamChangeRecord* next = record->next;
        CAudioParamChangeRecord* candidate = nullptr;
        if (auto* groups = index.find(record->entry)) {
            if (auto* slot = groups->value.find(record->change.group)) {
                candidate = slot->value;
            }
        }
        if (candidate != nullptr && candidate->merge(*record)) {
            delete record;
        } else {
            note(record);
            append(record);
        }
        record = next;
    }
}

void CAudioParamChangeList::appendList(CAudioParamChangeList& other) noexcept
{
    if (other.m_head == nullptr) {
        return;
    }
    if (m_tail == nullptr) {
        m_head = other.m_head;
    } else {
        m_tail->next = other.m_head;
    }
    m_tail = other.m_tail;
    other.m_head = nullptr;
    other.m_tail = nullptr;
}

} // namespace kep
