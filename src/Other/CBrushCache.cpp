/*
 * Finds the brush for a diameter, or inserts and builds it, as one step under the mutex, so no
 * thread receives a half-built brush.
 */
#include "Other/CBrushCache.h"

#include <cmath>

namespace kep {

CBrushCache::CBrushCache()
{
    m_empty.build(kShift, 0.0);
}

CBrush* CBrushCache::getBrush(double diameter)
{
    if (!std::isfinite(diameter) || !(diameter > 0.0)) {
        return &m_empty;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::int32_t before = m_brushes.count();
    auto* node = m_brushes.findOrInsert(diameter);
    // A grown count is the sign that findOrInsert added a new node.
    if (m_brushes.count() != before) {
        node->value.build(kShift, diameter);
    }
    return &node->value;
}

std::int32_t CBrushCache::count()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_brushes.count();
}

} // namespace kep
