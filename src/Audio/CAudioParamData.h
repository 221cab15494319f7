#pragma once
// The keyed items of a string or raw parameter: the values its storage's elements name by key,
// or those a decoded change names. Every item belongs to the collection that holds it; values
// move between collections as clones under new keys (copyItem).
//
// Keys handed out are positive and grow from lastKey; keys read from a stream are taken as they
// stand, and lastKey becomes the largest of them, so later keys never collide with loaded ones.
// No lock: a collection is used under its owner's locks.

#include "Audio/CAudioParamDataItem.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMap.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kep {

class CAudioParamData {
public:
    using ItemMap = CMap<std::int32_t, std::unique_ptr<CAudioParamDataItem>>;

    CAudioParamData() noexcept = default;
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;
    ~CAudioParamData() = default;

    // Stores a string item holding a copy of text under a new key and returns the key.
    std::int32_t addString(const CString& text);
    // Stores a raw item that takes over the bytes of buffer (left empty) under a new key.
    std::int32_t addRaw(CBuffer<std::uint8_t>& buffer);
    // Stores an empty raw item under a new key.
    std::int32_t addEmptyRaw();
    // Stores a clone of source's item under key (source may be this collection) under a new key
    // and returns it; 0, and nothing stored, when source has no item under key.
    std::int32_t copyItem(std::int32_t key, const CAudioParamData& source);
    // copyItem, except that a key naming no item (or no source) stores an empty item of dataType
    // (kParamDataString or kParamDataRaw) instead; always returns a new key.
    std::int32_t copyItemOrEmpty(std::int32_t key, const CAudioParamData* source, std::int32_t dataType);
    // Deletes the item under key; a missing key does nothing.
    void removeItem(std::int32_t key) noexcept;
    // Deletes every item; lastKey becomes 0.
    void clear() noexcept;

    // The string of a string item, else the empty string.
    const CString& getString(std::int32_t key) const noexcept;
    // The bytes of a raw item, else the process-wide empty buffer.
    const CBuffer<std::uint8_t>& getRaw(std::int32_t key) const noexcept;
    // The item under key, or null.
    const CAudioParamDataItem* findItem(std::int32_t key) const noexcept;

    // Makes this collection a copy of other: its lastKey and a clone of each item under the same key.
    void assign(const CAudioParamData& other);
    // Exchanges the items and key counters of the two collections; takes no memory.
    void swap(CAudioParamData& other) noexcept
    {
        std::swap(m_lastKey, other.m_lastKey);
        m_items.swap(other.m_items);
    }

    // Item count, then per item in ascending key order: key, type id, the item's own form.
    CError* save(COutputStream& stream) const;
    // Replaces every item by the stream's. A count of 0 or less reads nothing. An item read before
    // a failure stays, the failing one with what it read; an unknown type id fails.
    CError* load(CInputStream& stream);

    std::int32_t lastKey() const noexcept { return m_lastKey; }
    std::int32_t count() const noexcept { return m_items.count(); }
    const ItemMap& items() const noexcept { return m_items; }

    // The process-wide empty byte buffer that getRaw returns for a key without raw item. Start-up
    // and teardown steps (they run on the loading thread, with no reader about).
    static void initEmptyRaw() noexcept;
    static void finalizeEmptyRaw() noexcept;

private:
    // The next key: lastKey + 1, or, once lastKey is the largest int32 (a loaded key can put it
    // there), the smallest positive key not in use.
    std::int32_t nextKey() noexcept;
    std::int32_t store(CAudioParamDataItem* item);

    std::int32_t m_lastKey = 0;
    ItemMap m_items;
};

// A key held in a double, read back by rounding half away from zero; a value that is not a
// number or lies outside the int32 range gives 0, which names no item.
std::int32_t paramKeyFromValue(double value) noexcept;

} // namespace kep
