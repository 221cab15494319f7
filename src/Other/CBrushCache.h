#pragma once
// Brushes shared by diameter: the first request for a diameter builds its brush (shift 4, 1/16 px
// positions), later ones get the same brush. Brushes live in the map's nodes and are never removed,
// so the pointers handed out stay valid for the cache's lifetime.
//
// Any thread: look-up and building run under the cache's mutex, so the workers drawing sectors can
// share it.

#include "Core/CMap.h"
#include "Other/CBrush.h"

#include <mutex>

namespace kep {

class CBrushCache {
public:
    // Sub-pixel bits of the brushes the cache builds.
    static constexpr std::int32_t kShift = 4;

    CBrushCache();
    CBrushCache(const CBrushCache&) = delete;
    CBrushCache& operator=(const CBrushCache&) = delete;

    // The brush of exactly this diameter. A diameter that is not finite and positive gets one
    // shared empty brush and adds no entry (a NaN key would never be found again).
    CBrush* getBrush(double diameter);
    // Number of diameters built so far.
    std::int32_t count();

private:
    std::mutex m_mutex;
    CMap<double, CBrush> m_brushes;
    CBrush m_empty;
};

} // namespace kep
