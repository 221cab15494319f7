#pragma once
// The values of one parameter: groups (channel groups, or one), each a list of elements, each
// element a fixed number of doubles, or for string and raw data one key of an item in the
// storage's own CAudioParamData. Beside them a default row, from which elements are filled when a
// write skips past the end of a group.
//
// Every element of a keyed group owns the item its key names: overwriting or dropping the element
// removes it. Defaults set by setDefaultValues own items of their own; defaults taken by
// setDefaultsFromFirstGroup share group 0's items.
//
// The storage data set, the form in which parameter values travel (presets, banks, host state,
// parameter infos), little-endian int32 unless said: version 1, element size, data type, group
// count; for string and raw data the items (CAudioParamData, keys renumbered 1, 2, 3 ... in
// element order); then per group its element count c and c x element size doubles, or c keys.
// The two format flags are not part of it.
//
// No lock and no virtual operations: the owner serialises every call. applyChange allocates only
// when a group grows and, for string and raw data, for the cloned items; swap never allocates, so
// a storage made elsewhere can replace one that the audio thread reads.

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamFormat.h"
#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class CAudioParamInfo;

class CAudioParamStorage {
public:
    // The only version of the storage data set.
    static constexpr std::int32_t kDataSetVersion = 1;

    // No groups, no items, no defaults, not formatted (the format is unset until format, the
    // default-value parser or a re-initialising change sets it).
    CAudioParamStorage() noexcept = default;
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;
    ~CAudioParamStorage();

    // Empties the storage (clear), takes the format and marks the storage formatted.
    void format(const CAudioParamFormat& newFormat);
    // Frees every group, every item (the key counter restarts) and the defaults; the format and
    // the formatted mark stay.
    void clear() noexcept;
    // Adds empty groups or drops groups from the last one down (their items removed); a negative
    // count counts as 0.
    void setGroupCount(std::int32_t count);
    // Replaces the default row by count doubles; for string and raw data each is a key of source,
    // whose item is cloned under a new key of this storage (a key naming no item gets an empty one).
    void setDefaultValues(const double* newValues, std::int32_t count, const CAudioParamData* source);
    // The default row becomes a copy of group 0's values (keys shared, not cloned), or empty.
    void setDefaultsFromFirstGroup();
    // Writes one change. Group kParamGroupReinit re-formats the storage with the change's format,
    // takes its values as the default row and writes them as group 0. Any other change is ignored
    // unless the storage is formatted with a format equal to the change's, and so is a change with
    // a negative group, offset or count. A write past the end of a group first fills the gap from
    // the default row; a replacing change makes offset + count the group's length. The change's
    // values and items must not belong to this storage.
    void applyChange(const CAudioParamChange& change);
    // Makes this storage an exact copy of other: format and mark, groups, items under the same
    // keys, default row.
    void assign(const CAudioParamStorage& other);
    // Exchanges the whole content with other; takes no memory.
    void swap(CAudioParamStorage& other) noexcept;

    // Loading thread. Fills this empty storage from a default-value text with info's format: ","
    // ends an element, ";" a group, a blank a component (only for element sizes above 1, else the
    // blank is part of the value), the end of the text counts as ";". Float tokens are parsed by
    // the info's component converters (inside the range), string tokens become string items, raw
    // tokens empty raw items. Ends with setDefaultsFromFirstGroup. The first failing token, or an
    // element with too few components, fails; what was parsed before stays.
    CError* parseDefValues(const CString& text, const CAudioParamInfo& info);
    // Limits every float value to its component's range in info (bounds in either order; NaN and
    // components without a range pass). String and raw values are item keys and stay as they are.
    void clampToRange(const CAudioParamInfo& info) noexcept;

    // Writes the storage data set of every group (group -1) or of the one group given.
    CError* save(COutputStream& stream, std::int32_t group = -1) const;
    // Reads a storage data set into this formatted storage: its version must be 1 and its element
    // size and data type equal the format's. Counts that are negative or exceed the bytes left, and
    // keys that name no item, fail before anything is reserved for them. Nothing is rolled back on
    // failure: groups read so far hold their new elements, unreached elements read as 0 (float)
    // or as empty items (keyed). The default row is not touched.
    CError* load(CInputStream& stream);

    const CAudioParamFormat& getFormat() const noexcept { return m_format; }
    bool isFormatted() const noexcept { return m_formatted; }
    std::int32_t getGroupCount() const noexcept { return m_groupCount; }
    // Elements of group g (0 <= g < group count).
    std::int32_t getElementCount(std::int32_t g) const noexcept { return m_elementCounts[g]; }
    // The value array of group g: element i's component j at i x valuesPerElement + j; null
    // while the group never held an element.
    double* getValues(std::int32_t g) noexcept { return m_groupValues[g]; }
    const double* getValues(std::int32_t g) const noexcept { return m_groupValues[g]; }
    CAudioParamData& getData() noexcept { return m_data; }
    const CAudioParamData& getData() const noexcept { return m_data; }
    // The default row: getDefaultCount() doubles (element size x default elements).
    const double* getDefaultValues() const noexcept { return m_defaults.data(); }
    std::int32_t getDefaultCount() const noexcept { return m_defaults.size(); }

    // The process-wide empty storage that the audio process graph reads where a parameter has none;
    // null outside start-up. Its start-up and teardown steps run on the loading thread.
    static const CAudioParamStorage* staticEmpty() noexcept;
    static void initStaticEmpty();
    static void finalizeStaticEmpty() noexcept;

private:
    // Makes group g's array hold exactly elements x valuesPerElement doubles (kept values first).
    void reallocGroup(std::int32_t g, std::int32_t elements);
    // Removes the items named by elements [from, to) of keyed group g.
    void removeItems(std::int32_t g, std::int32_t from, std::int32_t to) noexcept;
    // Fills elements [from, to) of group g, whose array holds them, from the default row.
    void fillFromDefaults(std::int32_t g, std::int32_t from, std::int32_t to);
    CError* saveKeyed(COutputStream& stream, std::int32_t first, std::int32_t last) const;
    CError* loadGroups(CInputStream& stream);

    CAudioParamFormat m_format;
    CAudioParamData m_data;
    CBuffer<double*, 8> m_groupValues;
    CBuffer<std::int32_t, 16> m_elementCounts;
    std::int32_t m_groupCount = 0;
    bool m_formatted = false;
    CBuffer<double, 8> m_defaults;
};

} // namespace kep
