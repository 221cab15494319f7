/*
 * Keeps parameter values as one pool block of doubles per group, with string and raw data held as
 * items that the doubles name by key. Values arrive as a change, a binary data set or a
 * default-value text, and these paths meet in setGroupCount, which makes the slots, and
 * reallocGroup, which sizes the blocks. The group count decides which slots are live, and the
 * element count which doubles of a group are. For keyed data, old items have to be removed while
 * the array still holds their keys.
 */
#include "Audio/CAudioParamStorage.h"

#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CMemPool.h"
#include "Core/CWriteSeqBuffer.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCAudioParamStorageSourcePath = "Audio/CAudioParamStorage";

// The process-wide empty storage, built by its start-up step and destroyed by its teardown step.
alignas(CAudioParamStorage) unsigned char staticEmptyRoom[sizeof(CAudioParamStorage)];
// Null except between initStaticEmpty and finalizeStaticEmpty; the raw bytes above run no
// constructor or destructor of their own at program start or exit.
CAudioParamStorage* staticEmptyStorage = nullptr;

// Bytes of a value array of n doubles; the callers keep n within what a stream or change can
// describe (checked before), so the product fits std::size_t.
std::size_t doubleBytes(std::int64_t n)
{
    return static_cast<std::size_t>(n) * sizeof(double);
}

// Serves both a bad group count and a bad element count, so the two failures report the same
// source line and differ in the number shown.
CError* countError(std::int64_t count)
{
    return makeError(nullptr, kCAudioParamStorageSourcePath, __LINE__, emptyString,
                     "@kepstr_CAudioParamStorage_load_CountError Invalid count %1 in data set.",
                     CString::initInt64(count));
}

} // namespace

CAudioParamStorage::~CAudioParamStorage()
{
    clear();
}

void CAudioParamStorage::format(const CAudioParamFormat& newFormat)
{
    clear();
    m_format = newFormat;
    m_formatted = true;
}

// Drops the items all at once through m_data instead of element by element, and the default row
// with them, since its keys would name nothing afterwards. The slots keep their old pointers; they
// are out of reach because the group count is 0, and setGroupCount nulls a slot before it becomes
// live again.
void CAudioParamStorage::clear() noexcept
{
    for (std::int32_t g = 0; g < m_groupCount; ++g) {
        if (m_groupValues[g] != nullptr) {
            poolFree(m_groupValues[g]);
        }
    }
    m_groupCount = 0;
    m_data.clear();
    m_defaults.alloc(0);
}

void CAudioParamStorage::setGroupCount(std::int32_t count)
{
    if (count < 0) {
        count = 0;
    }
    if (count == m_groupCount) {
        return;
    }
    if (count > m_groupCount) {
        // The slot arrays grow but are not shrunk here, so going from 4 groups to 2 and back to 4
        // needs no new slot memory.
        if (m_groupValues.size() < count) {
            m_groupValues.resize(count);
        }
        if (m_elementCounts.size() < count) {
            m_elementCounts.resize(count);
        }
        // A slot may still hold a freed pointer from clear, so it has to be reset before the group
        // count takes it in; otherwise reallocGroup would work on a dead block.
        for (std::int32_t g = m_groupCount; g < count; ++g) {
            m_groupValues[g] = nullptr;
            m_elementCounts[g] = 0;
        }
        m_groupCount = count;
        return;
    }
    for (std::int32_t g = m_groupCount - 1; g >= count; --g) {
        // The items go first because their keys are read from the array that is freed next.
        if (m_format.isKeyed()) {
            removeItems(g, 0, m_elementCounts[g]);
        }
        if (m_groupValues[g] != nullptr) {
            poolFree(m_groupValues[g]);
            m_groupValues[g] = nullptr;
        }
        m_elementCounts[g] = 0;
    }
    m_groupCount = count;
}

void CAudioParamStorage::setDefaultValues(const double* newValues, std::int32_t count, const CAudioParamData* source)
{
    if (count < 0 || (count > 0 && newValues == nullptr)) {
        count = 0;
    }
    m_defaults.alloc(count);
    if (!m_format.isKeyed()) {
        if (count > 0) {
            std::memcpy(m_defaults.data(), newValues, doubleBytes(count));
        }
        return;
    }
    // Keys are stored as doubles like any other value; a double represents every 32-bit integer
    // exactly, so the way there and back loses nothing. Each default gets an item of its own, so a
    // later write to an element cannot remove it.
    for (std::int32_t i = 0; i < count; ++i) {
        m_defaults[i] = m_data.copyItemOrEmpty(paramKeyFromValue(newValues[i]), source, m_format.dataType);
    }
}

void CAudioParamStorage::setDefaultsFromFirstGroup()
{
    if (m_groupCount == 0) {
        m_defaults.alloc(0);
        return;
    }
    const std::int32_t count = m_elementCounts[0] * m_format.valuesPerElement();
    m_defaults.alloc(count);
    // An empty group may have a null array, which must not be handed to memcpy.
    if (count > 0) {
        std::memcpy(m_defaults.data(), m_groupValues[0], doubleBytes(count));
    }
}

// Sizes the block only: the element count stays as it was, and doubles beyond the kept ones are
// left unset, so the caller has to fill them and update the count itself.
void CAudioParamStorage::reallocGroup(std::int32_t g, std::int32_t elements)
{
    const std::size_t bytes = doubleBytes(std::int64_t{elements} * m_format.valuesPerElement());
    double* values = m_groupValues[g];
    // A block of the same size class already is the exact pool block for this size.
    const std::size_t sizeClass = poolClassOf(bytes);
    // Class c stands for blocks of (c + 1) * 16 bytes, so a request of class 2 is met by a 48-byte
    // block, and a group already in one keeps it without a pool call. Sizes beyond the pool's
    // classes go on to poolRealloc each time.
    if (values != nullptr && sizeClass < static_cast<std::size_t>(kPoolClassCount) &&
        poolBlockSize(values) == (sizeClass + 1) * 16) {
        return;
    }
    m_groupValues[g] = static_cast<double*>(poolRealloc(values, bytes));
}

// Leaves the dead keys in the array, so the caller must overwrite these elements or lower the
// element count before anyone reads them again.
void CAudioParamStorage::removeItems(std::int32_t g, std::int32_t from, std::int32_t to) noexcept
{
    const double* values = m_groupValues[g];
    for (std::int32_t i = from; i < to; ++i) {
        m_data.removeItem(paramKeyFromValue(values[i]));
    }
}

void CAudioParamStorage::fillFromDefaults(std::int32_t g, std::int32_t from, std::int32_t to)
{
    const std::int32_t width = m_format.valuesPerElement();
    // The default row may span several elements: 6 doubles at width 2 make 3 default elements.
    const std::int32_t defaultElements = m_defaults.size() / width;
    double* values = m_groupValues[g];
    for (std::int32_t i = from; i < to; ++i) {
        double* element = values + std::int64_t{i} * width;
        if (defaultElements == 0) {
            // No default row: 0.0, or an empty item of the storage's kind.
            if (m_format.isKeyed()) {
                element[0] = m_data.copyItemOrEmpty(0, nullptr, m_format.dataType);
            } else {
                std::memset(element, 0, doubleBytes(width));
            }
            continue;
        }
        // An element takes the default at its own index, and past the end of the row the first
        // one. With 3 default elements, element 2 gets default 2 and element 5 gets default 0.
        const double* row = m_defaults.data() + std::int64_t{i < defaultElements ? i : 0} * width;
        if (m_format.isKeyed()) {
            // Cloned within the same item store, so that the element owns its item and removing it
            // leaves the default intact.
            element[0] = m_data.copyItemOrEmpty(paramKeyFromValue(row[0]), &m_data, m_format.dataType);
        } else {
            std::memcpy(element, row, doubleBytes(width));
        }
    }
}

void CAudioParamStorage::applyChange(const CAudioParamChange& change)
{
    std::int32_t g = change.group;
    const std::int32_t f = change.elementOffset;
    const std::int32_t n = change.elementCount;
    const CAudioParamFormat& fmt = change.format;
    // The largest group number is refused because g + 1 is computed below and would overflow;
    // offset plus count is added in 64 bits for the same reason. A null value array is accepted as
    // long as the change carries no elements.
    if (g < 0 || g == std::numeric_limits<std::int32_t>::max() || f < 0 || n < 0 ||
        std::int64_t{f} + n > std::numeric_limits<std::int32_t>::max() || !fmt.isValid() ||
        (n > 0 && change.values == nullptr)) {
        return;
    }
    const std::int32_t width = fmt.valuesPerElement();
    if (g == kParamGroupReinit) {
        if (m_formatted && m_format == fmt && !fmt.isKeyed() && m_groupCount > 0) {
            // The same float format again (a preset or state load): group 0 keeps its memory, so
            // that the audio thread re-initialises its process side without allocating.
            for (std::int32_t k = m_groupCount - 1; k >= 1; --k) {
                if (m_groupValues[k] != nullptr) {
                    poolFree(m_groupValues[k]);
                    m_groupValues[k] = nullptr;
                }
            }
            m_groupCount = 1;
            // The block stays while the count drops to 0, so the write below treats the group as
            // empty and reallocGroup can return early if the new size falls in the same class.
            m_elementCounts[0] = 0;
        } else {
            format(fmt);
        }
        // The defaults have to be in place before the group is written, because a gap is filled
        // from them. With offset 2 and one element, elements 0 and 1 become copies of that element
        // and element 2 is then written itself.
        setDefaultValues(change.values, n * width, change.data);
        g = 0;
    } else if (!m_formatted || !(m_format == fmt)) {
        return;
    }

    // Groups skipped over are created empty: writing group 3 of a one-group storage leaves groups
    // 1 and 2 with no elements and a null array.
    if (g >= m_groupCount) {
        setGroupCount(g + 1);
    }
    std::int32_t count = m_elementCounts[g];
    // Closes the gap before the write. With 2 elements present and offset 5, elements 2 to 4 come
    // from the defaults, and count moves up to 5 so that the steps below see them as existing.
    if (f > count) {
        reallocGroup(g, f);
        fillFromDefaults(g, count, f);
        m_elementCounts[g] = f;
        count = f;
    }
    const std::int32_t end = f + n;
    if (fmt.isKeyed()) {
        // Removes the items that are about to be overwritten or cut off, before their keys are
        // lost. With 10 elements, offset 3 and 4 new ones, a replacing change drops the items of 3
        // to 9, any other those of 3 to 6.
        removeItems(g, f, change.isReplacing ? count : (end < count ? end : count));
    }
    if (end > count) {
        reallocGroup(g, end);
        m_elementCounts[g] = end;
    } else if (change.isReplacing) {
        // A shorter group keeps its block; lowering the count is enough, since the items cut off
        // were removed above.
        m_elementCounts[g] = end;
    }

    double* values = m_groupValues[g];
    // A change without elements has still done its work by now: it may have extended the group up
    // to the offset or, when replacing, cut it there.
    if (n == 0) {
        return;
    }
    if (!fmt.isKeyed()) {
        std::memcpy(values + std::int64_t{f} * width, change.values, doubleBytes(std::int64_t{n} * width));
        return;
    }
    // The keys in the change belong to its own item store, so each item is cloned and the new key
    // is what gets stored.
    for (std::int32_t i = 0; i < n; ++i) {
        values[f + i] = m_data.copyItemOrEmpty(paramKeyFromValue(change.values[i]), change.data, fmt.dataType);
    }
}

void CAudioParamStorage::assign(const CAudioParamStorage& other)
{
    if (this == &other) {
        return;
    }
    clear();
    m_format = other.m_format;
    m_formatted = other.m_formatted;
    // Copies the items under their old keys, which is why the doubles below can be copied byte for
    // byte even when they are keys.
    m_data.assign(other.m_data);
    setGroupCount(other.m_groupCount);
    const std::int32_t width = m_format.valuesPerElement();
    for (std::int32_t g = 0; g < m_groupCount; ++g) {
        const std::int32_t count = other.m_elementCounts[g];
        // Slots are null after clear and setGroupCount, so a group that has no block in other
        // stays without one here.
        if (other.m_groupValues[g] != nullptr) {
            const std::size_t bytes = doubleBytes(std::int64_t{count} * width);
            m_groupValues[g] = static_cast<double*>(poolAllocBytes(bytes));
            if (bytes > 0) {
                std::memcpy(m_groupValues[g], other.m_groupValues[g], bytes);
            }
        }
        m_elementCounts[g] = count;
    }
    m_defaults = other.m_defaults;
}

// Arrays, defaults and item store have to change hands together, because a key has meaning only in
// the store it came from.
void CAudioParamStorage::swap(CAudioParamStorage& other) noexcept
{
    std::swap(m_format, other.m_format);
    m_data.swap(other.m_data);
    std::swap(m_groupValues, other.m_groupValues);
    std::swap(m_elementCounts, other.m_elementCounts);
    std::swap(m_groupCount, other.m_groupCount);
    std::swap(m_formatted, other.m_formatted);
    std::swap(m_defaults, other.m_defaults);
}

CError* CAudioParamStorage::save(COutputStream& stream, std::int32_t group) const
{
    if (group != -1 && (group < 0 || group >= m_groupCount)) {
        return makeError(nullptr, kCAudioParamStorageSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamStorage_save_GroupError Group %1 does not exist (%2 groups).",
                         CString::initInt(group), CString::initInt(m_groupCount));
    }
    const std::int32_t first = group == -1 ? 0 : group;
    const std::int32_t last = group == -1 ? m_groupCount : group + 1;
    // The number of groups written stands here, not their indices, so a single saved group,
    // whatever its number, loads back as group 0.
    const std::int32_t header[4] = {kDataSetVersion, m_format.elementSize, m_format.dataType, last - first};
    for (const std::int32_t field : header) {
        if (CError* err = stream.writeValue(field)) {
            return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
        }
    }
    if (m_format.isKeyed()) {
        return saveKeyed(stream, first, last);
    }
    const std::int32_t width = m_format.valuesPerElement();
    for (std::int32_t g = first; g < last; ++g) {
        const std::int32_t count = m_elementCounts[g];
        if (CError* err = stream.writeValue(count)) {
            return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
        }
        const double* values = m_groupValues[g];
        // Written in pieces that a stream's int32 count can carry.
        std::int64_t left = std::int64_t{count} * width;
        // One piece is at most 134,217,728 doubles, which is 2^30 bytes and fits an int32. A group
        // of 200,000,000 doubles goes out as one full piece and one of 65,782,272.
        constexpr std::int64_t kMaxDoublesPerWrite = (1 << 30) / 8;
        while (left > 0) {
            const std::int64_t piece = left < kMaxDoublesPerWrite ? left : kMaxDoublesPerWrite;
            if (CError* err = stream.write(values, static_cast<std::int32_t>(piece * 8))) {
                return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
            }
            values += piece;
            left -= piece;
        }
    }
    return nullptr;
}

CError* CAudioParamStorage::saveKeyed(COutputStream& stream, std::int32_t first, std::int32_t last) const
{
    // The items are written before the keys that name them, renumbered in element order, so the
    // element counts and new keys are collected in memory first.
    CAudioParamData renumbered;
    CWriteSeqBuffer keys;
    for (std::int32_t g = first; g < last; ++g) {
        const std::int32_t count = m_elementCounts[g];
        const double* values = m_groupValues[g];
        CError* err = keys.writeValue(count);
        for (std::int32_t i = 0; i < count && err == nullptr; ++i) {
            const std::int32_t key =
                renumbered.copyItemOrEmpty(paramKeyFromValue(values[i]), &m_data, m_format.dataType);
            err = keys.writeValue(key);
        }
        if (err != nullptr) {
            logErrors(err);
            freeError(err);
        }
    }
    if (CError* err = renumbered.save(stream)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    if (CError* err = keys.writeTo(stream)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioParamStorage::load(CInputStream& stream)
{
    // Runs before anything is read, so a keyed storage has lost its elements even if the version
    // or format is then refused, while float groups keep theirs until loadGroups. With the counts
    // at 0, setGroupCount has no items left to remove for groups it drops.
    if (m_format.isKeyed()) {
        for (std::int32_t g = 0; g < m_groupCount; ++g) {
            removeItems(g, 0, m_elementCounts[g]);
            m_elementCounts[g] = 0;
        }
    }
    std::int32_t version = 0;
    if (CError* err = stream.readValue(version)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    if (version != kDataSetVersion) {
        return makeError(nullptr, kCAudioParamStorageSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                         CString::initInt(version));
    }
    std::int32_t elementSize = 0;
    std::int32_t dataType = 0;
    if (CError* err = stream.readValue(elementSize)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    if (CError* err = stream.readValue(dataType)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    // An unformatted storage has no valid format and so takes no data set.
    if (elementSize != m_format.elementSize || dataType != m_format.dataType || !m_format.isValid()) {
        return makeError(nullptr, kCAudioParamStorageSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, "
                         "dtype=%2; should be: esize=%3, dtype=%4).",
                         CString::initInt(elementSize), CString::initInt(dataType),
                         CString::initInt(m_format.elementSize), CString::initInt(m_format.dataType));
    }
    if (CError* err = loadGroups(stream)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioParamStorage::loadGroups(CInputStream& stream)
{
    std::int32_t groups = 0;
    if (CError* err = stream.readValue(groups)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    // Every group needs at least its 4-byte element count.
    if (groups < 0) {
        return countError(groups);
    }
    // Multiplied in 64 bits, and checked before setGroupCount so that a damaged count cannot cause
    // a huge allocation.
    if (CError* err = stream.checkCount(std::int64_t{groups} * 4)) {
        return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
    }
    setGroupCount(groups);

    const bool keyed = m_format.isKeyed();
    const std::int32_t width = m_format.valuesPerElement();
    // Keys in the stream refer to this temporary store; the elements get clones with keys of the
    // storage's own.
    CAudioParamData items;
    if (keyed) {
        if (CError* err = items.load(stream)) {
            return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
        }
    }
    for (std::int32_t g = 0; g < groups; ++g) {
        std::int32_t count = 0;
        if (CError* err = stream.readValue(count)) {
            return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
        }
        const std::int64_t valueCount = std::int64_t{count} * width;
        // The limit is 268,435,455 doubles, so the byte count passed to the single read below is
        // at most 2,147,483,640 and fits an int32.
        if (count < 0 || valueCount > std::numeric_limits<std::int32_t>::max() / 8) {
            return countError(count);
        }
        // A key takes 4 bytes in the stream but 8 in memory, where it is kept as a double.
        if (CError* err = stream.checkCount(valueCount * (keyed ? 4 : 8))) {
            return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
        }
        reallocGroup(g, count);
        double* values = m_groupValues[g];
        // Elements a failed read does not reach hold 0: no value, and no key of an item.
        std::memset(values, 0, doubleBytes(valueCount));
        // Set before the values are read, so that items cloned up to a failure belong to counted
        // elements and are removed with them later.
        m_elementCounts[g] = count;
        if (!keyed) {
            if (CError* err = stream.read(values, static_cast<std::int32_t>(valueCount * 8))) {
                return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
            }
            continue;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t key = 0;
            if (CError* err = stream.readValue(key)) {
                return makeError(err, kCAudioParamStorageSourcePath, __LINE__);
            }
            const std::int32_t own = m_data.copyItem(key, items);
            // An unknown key ends the load here, whereas applyChange would put an empty item in
            // its place.
            if (own == 0) {
                return makeError(nullptr, kCAudioParamStorageSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAudioParamStorage_load_KeyError Key %1 names no data item.",
                                 CString::initInt(key));
            }
            values[i] = own;
        }
    }
    return nullptr;
}

const CAudioParamStorage* CAudioParamStorage::staticEmpty() noexcept
{
    return staticEmptyStorage;
}

void CAudioParamStorage::initStaticEmpty()
{
    // A repeated call keeps the first object; building a second one in the same room would abandon
    // what the first one owns.
    if (staticEmptyStorage == nullptr) {
        staticEmptyStorage = ::new (static_cast<void*>(staticEmptyRoom)) CAudioParamStorage();
    }
}

void CAudioParamStorage::finalizeStaticEmpty() noexcept
{
    if (staticEmptyStorage != nullptr) {
        // The object was built in place, so its destructor is called by hand and nothing is
        // deallocated. The null afterwards lets initStaticEmpty build it again.
        staticEmptyStorage->~CAudioParamStorage();
        staticEmptyStorage = nullptr;
    }
}

} // namespace kep

namespace kep {

// Walks the text once, with g, e and c naming the group, element and component that the next token
// fills. With two components, "1 2,3 4;5 6" makes two elements in group 0 and one in group 1.
CError* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamInfo& info)
{
    format(info.format);
    const std::int32_t size = m_format.elementSize;
    const bool blankSeparates = size > 1;
    std::int32_t g = 0;
    std::int32_t e = 0;
    std::int32_t c = 0;
    int tokenStart = 0;
    const int length = text.length();
    // The extra pass at pos == length supplies the closing ";". An empty text therefore still
    // yields one empty token, and a text ending in ";" yields one more empty token, which opens
    // another group.
    for (int pos = 0; pos <= length; ++pos) {
        const char32_t ch = pos < length ? text.charAt(pos) : U';';
        // With several components every single blank ends a token, so a blank right after a comma
        // ends an empty token that counts as the first component.
        if (ch != U',' && ch != U';' && !(ch == U' ' && blankSeparates)) {
            continue;
        }
        const CString token = CString::initSubstring(text, tokenStart, pos - tokenStart);
        tokenStart = pos + 1;

        // The token's value, stored at group g, element e, component c.
        bool ok = c < size && m_format.isValid();
        double value = 0.0;
        if (ok) {
            if (m_format.dataType == kParamDataString) {
                value = m_data.addString(token);
            } else if (m_format.dataType == kParamDataRaw) {
                value = m_data.addEmptyRaw();
            } else if (c < info.converters.count() && info.converters[c] != nullptr) {
                value = info.converters[c]->parseValue(info, c, token, &ok);
            } else {
                ok = false;
            }
        }
        if (!ok) {
            return makeError(nullptr, kCAudioParamStorageSourcePath, __LINE__, emptyString,
                             "@kepstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        }
        // Equality is enough, since g goes up by one at a time and each group receives a token
        // before the next begins. The same holds for e below.
        if (g == m_groupCount) {
            setGroupCount(g + 1);
        }
        const std::int32_t width = m_format.valuesPerElement();
        // The first component creates the element and zeroes all of it, so that components not yet
        // parsed read as 0 if a later token fails.
        if (e == m_elementCounts[g]) {
            reallocGroup(g, e + 1);
            std::memset(m_groupValues[g] + std::int64_t{e} * width, 0, doubleBytes(width));
            m_elementCounts[g] = e + 1;
        }
        m_groupValues[g][std::int64_t{e} * width + c] = value;

        if (ch == U' ') {
            ++c;
            continue;
        }
        // Reached on "," and ";" alone, where c is the index of the last component. With three
        // components, "1 2;" arrives with c = 1, and 2 != 3 fails.
        if (c + 1 != size) {
            return makeError(nullptr, kCAudioParamStorageSourcePath, __LINE__, emptyString,
                             "@kepstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at "
                             "pos %1.",
                             CString::initInt(pos));
        }
        c = 0;
        if (ch == U',') {
            ++e;
        } else {
            ++g;
            e = 0;
        }
    }
    setDefaultsFromFirstGroup();
    return nullptr;
}

void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) noexcept
{
    // Keys of string and raw items are no quantities: clamping one would name another item.
    if (m_format.dataType != kParamDataFloat) {
        return;
    }
    const std::int32_t width = m_format.elementSize;
    for (std::int32_t j = 0; j < width; ++j) {
        if (j >= info.minValues.count() || j >= info.maxValues.count()) {
            break;
        }
        double low = info.minValues[j];
        double high = info.maxValues[j];
        // Swaps the local copies, so info keeps its order. Bounds given as 10 and -10 still limit
        // 12 to 10.
        if (high < low) {
            std::swap(low, high);
        }
        for (std::int32_t g = 0; g < m_groupCount; ++g) {
            double* values = m_groupValues[g];
            for (std::int32_t i = 0; i < m_elementCounts[g]; ++i) {
                // The components of an element lie side by side, so component 1 at width 2 is
                // found at positions 1, 3, 5 and so on.
                double& v = values[std::int64_t{i} * width + j];
                if (v < low) {
                    v = low;
                } else if (v > high) {
                    v = high;
                }
            }
        }
    }
}

} // namespace kep
