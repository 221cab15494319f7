/*
 * Builds a table of generator items from the object's children, addressed by each item's own index
 * rather than by child order. The base initialises the children first, then the table is filled;
 * lookups depend on that having run.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGenArrayItem.h"

namespace kep {

namespace {

constexpr const char* kCAudioFilterGenArraySourcePath = "Audio/Filters/CAudioFilterGenArray";

} // namespace

CError* CAudioFilterGenArray::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCAudioFilterGenArraySourcePath, __LINE__, getFullName());
    }
    for (CObject* child : getChildren()) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(child);
        // Children of other types and items with a negative index are skipped without an error.
        if (item == nullptr || item->getIndex() < 0) {
            continue;
        }
        const std::int32_t index = item->getIndex();
        if (index >= m_items.count()) {
            const std::int32_t oldCount = m_items.count();
            m_items.setCount(index + 1);
            // Indices may leave gaps: after items 0 and 3, slots 1 and 2 stay null.
            for (std::int32_t i = oldCount; i <= index; ++i) {
                m_items[i] = nullptr;
            }
        }
        // When two items share an index, the later child replaces the earlier.
        m_items[index] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGen(std::int32_t index) const
{
    const CAudioFilterGenArrayItem* item = getItem(index);
    return item != nullptr ? item->getGen() : nullptr;
}

} // namespace kep
