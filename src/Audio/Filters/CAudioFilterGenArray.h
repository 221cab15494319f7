#pragma once
// CAudioFilterGenArray ("audio:fltgen-array"): generators under small integer indices, collected
// from its CAudioFilterGenArrayItem children once they are all initialised. A filter module picks
// one by its "index" parameter. Indices without an item are gaps (null entries); a later item with
// the same index replaces an earlier one.

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/CArray.h"
#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject {
public:
    // After the children's phases: enters every item with an index of 0 or more in the table.
    CError* initChilds() override;

    // Any thread once the shared tree is built. The generator at index; null for a negative index,
    // one past the table, or a gap.
    CAudioFilterGen* getGen(std::int32_t index) const;
    // Number of table entries (the largest index + 1).
    std::int32_t getItemCount() const noexcept { return m_items.count(); }
    CAudioFilterGenArrayItem* getItem(std::int32_t index) const noexcept
    {
        return index >= 0 && index < m_items.count() ? m_items[index] : nullptr;
    }

private:
    CArray<CAudioFilterGenArrayItem*> m_items;
};

} // namespace kep
