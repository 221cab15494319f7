#pragma once
// CAudioFilterGenArrayItem ("audio:fltgen-array-item"): one entry of a CAudioFilterGenArray, its
// parent: the generator found through the attribute "fltgen" (an object path such as
// "shared::audio.flt.hs_rbj") at the index of the attribute "index".

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CAudioFilterGenArrayItem : public CObject {
public:
    // Fails with InvalidParent under anything but a gen array, and when "fltgen" does not name a
    // generator; then reads "index".
    CError* init() override;

    CAudioFilterGen* getGen() const noexcept { return m_gen; }
    std::int32_t getIndex() const noexcept { return m_index; }

private:
    CAudioFilterGen* m_gen = nullptr;
    std::int32_t m_index = 0;
};

} // namespace kep
