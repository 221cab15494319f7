/*
 * Keeps the text and byte items that parameter values refer to by integer key. The add and copy
 * methods all end in store, which takes a key from nextKey and hands the item to the map.
 * getString and getRaw look items up through findItem and fall back to a shared empty value when
 * the key or the type does not fit. save and load use the same sequence of fields, and load
 * rebuilds m_lastKey from the keys it meets so that store can carry on after them.
 */
#include "Audio/CAudioParamData.h"

#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Audio/CAudioParamFormat.h"
#include "Core/RoundHalfAway.h"

#include <cmath>
#include <limits>

namespace kep {

namespace {

constexpr const char* kCAudioParamDataSourcePath = "Audio/CAudioParamData";

// Its zero-initialised state is already the empty buffer (size 0, no storage), so getRaw may hand
// it out before start-up too; it never gets storage.
CBuffer<std::uint8_t> emptyRawBuffer;

CAudioParamDataItem* makeEmptyItem(std::int32_t type)
{
    if (type == kParamDataRaw) {
        return new CAudioParamDataItemRaw();
    }
    return new CAudioParamDataItemString();
}

} // namespace

std::int32_t paramKeyFromValue(double value) noexcept
{
    // Must start at 0: a failed conversion leaves it as it is, and nextKey never hands out 0.
    std::int32_t key = 0;
    tryRoundToInt32(value, key);
    return key;
}

std::int32_t CAudioParamData::nextKey() noexcept
{
    if (m_lastKey < std::numeric_limits<std::int32_t>::max()) {
        return ++m_lastKey;
    }
    // The map is walked in ascending key order, so the first hole ends the search: with keys 1, 2,
    // 5 and the largest int32 the result is 3. Loaded keys below 1 match neither branch and are
    // passed over.
    std::int32_t key = 1;
    for (const auto& node : m_items) {
        if (node.key == key) {
            ++key;
        } else if (node.key > key) {
            break;
        }
    }
    return key;
}

std::int32_t CAudioParamData::store(CAudioParamDataItem* item)
{
    // Owned before the map is touched, so the item is freed if the insertion does not complete.
    std::unique_ptr<CAudioParamDataItem> owned(item);
    const std::int32_t key = nextKey();
    m_items.findOrInsert(key)->value = std::move(owned);
    return key;
}

std::int32_t CAudioParamData::addString(const CString& text)
{
    return store(new CAudioParamDataItemString(text));
}

std::int32_t CAudioParamData::addRaw(CBuffer<std::uint8_t>& buffer)
{
    return store(new CAudioParamDataItemRaw(std::move(buffer)));
}

std::int32_t CAudioParamData::addEmptyRaw()
{
    return store(new CAudioParamDataItemRaw());
}

std::int32_t CAudioParamData::copyItem(std::int32_t key, const CAudioParamData& source)
{
    const CAudioParamDataItem* item = source.findItem(key);
    if (item == nullptr) {
        return 0;
    }
    // Cloned before storing: with source == this the new node must not disturb the item read.
    return store(item->clone());
}

std::int32_t CAudioParamData::copyItemOrEmpty(std::int32_t key, const CAudioParamData* source, std::int32_t dataType)
{
    if (source != nullptr) {
        // A stored copy has a key of at least 1, so 0 can only mean that the source had no such
        // item.
        if (const std::int32_t copied = copyItem(key, *source)) {
            return copied;
        }
    }
    return store(makeEmptyItem(dataType));
}

void CAudioParamData::removeItem(std::int32_t key) noexcept
{
    m_items.erase(key);
}

void CAudioParamData::clear() noexcept
{
    m_items.clear();
    // Keys start again at 1 after this, so a key kept from before may later name a different item.
    m_lastKey = 0;
}

const CAudioParamDataItem* CAudioParamData::findItem(std::int32_t key) const noexcept
{
    const ItemMap::Node* node = m_items.find(key);
    return node != nullptr ? node->value.get() : nullptr;
}

const CString& CAudioParamData::getString(std::int32_t key) const noexcept
{
    const CAudioParamDataItem* item = findItem(key);
    // The type is checked before the cast because a key may just as well name an item of the other
    // kind.
    if (item != nullptr && item->getType() == kParamDataString) {
        return static_cast<const CAudioParamDataItemString*>(item)->value;
    }
    return emptyString;
}

const CBuffer<std::uint8_t>& CAudioParamData::getRaw(std::int32_t key) const noexcept
{
    const CAudioParamDataItem* item = findItem(key);
    if (item != nullptr && item->getType() == kParamDataRaw) {
        return static_cast<const CAudioParamDataItemRaw*>(item)->bytes;
    }
    return emptyRawBuffer;
}

void CAudioParamData::assign(const CAudioParamData& other)
{
    // Without this, clear would empty the source before it is copied.
    if (this == &other) {
        return;
    }
    clear();
    m_lastKey = other.m_lastKey;
    for (const auto& node : other.m_items) {
        // Keys are kept, so values that name items of other by key can be used with this copy
        // unchanged.
        m_items.findOrInsert(node.key)->value.reset(node.value->clone());
    }
}

CError* CAudioParamData::save(COutputStream& stream) const
{
    const std::int32_t itemCount = m_items.count();
    if (CError* err = stream.writeValue(itemCount)) {
        return makeError(err, kCAudioParamDataSourcePath, __LINE__);
    }
    for (const auto& node : m_items) {
        const std::int32_t type = node.value->getType();
        if (CError* err = stream.writeValue(node.key)) {
            return makeError(err, kCAudioParamDataSourcePath, __LINE__);
        }
        if (CError* err = stream.writeValue(type)) {
            return makeError(err, kCAudioParamDataSourcePath, __LINE__);
        }
        if (CError* err = node.value->save(stream)) {
            return makeError(err, kCAudioParamDataSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CAudioParamData::load(CInputStream& stream)
{
    clear();
    std::int32_t remaining = 0;
    if (CError* err = stream.readValue(remaining)) {
        return makeError(err, kCAudioParamDataSourcePath, __LINE__);
    }
    // Nothing is reserved from the count: each item needs its own bytes, so a forged count ends
    // at the end of the stream.
    for (; remaining > 0; --remaining) {
        std::int32_t key = 0;
        std::int32_t type = 0;
        if (CError* err = stream.readValue(key)) {
            return makeError(err, kCAudioParamDataSourcePath, __LINE__);
        }
        // Only raised, so negative keys leave it at 0. This happens before the type is checked, so
        // an item that then fails has already moved it.
        if (key > m_lastKey) {
            m_lastKey = key;
        }
        if (CError* err = stream.readValue(type)) {
            return makeError(err, kCAudioParamDataSourcePath, __LINE__);
        }
        if (type != kParamDataString && type != kParamDataRaw) {
            return makeError(nullptr, kCAudioParamDataSourcePath, __LINE__, emptyString,
                             "@kepstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                             CString::initInt(type));
        }
        CAudioParamDataItem* item = makeEmptyItem(type);
        // The map owns the item before its content is read, which is why a failed item stays. A
        // key that occurs twice replaces the earlier item, so count() can end up below the count
        // in the stream.
        m_items.findOrInsert(key)->value.reset(item);
        if (CError* err = item->load(stream)) {
            return makeError(err, kCAudioParamDataSourcePath, __LINE__);
        }
    }
    return nullptr;
}

void CAudioParamData::initEmptyRaw() noexcept
{
    emptyRawBuffer = CBuffer<std::uint8_t>();
}

void CAudioParamData::finalizeEmptyRaw() noexcept
{
    emptyRawBuffer = CBuffer<std::uint8_t>();
}

} // namespace kep
