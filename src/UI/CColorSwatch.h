#pragma once
// A table of palette colour names by index (tag "ui:color-swatch"), filled from its children that
// have "is-color" true: "index" (0 when missing) -> "color"; a later child with the same index
// replaces an earlier one. Knobs take their indicator colour from it by their colour index.
//
// Main thread only.

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CColorSwatch : public CObject {
public:
    CColorSwatch() = default;
    ~CColorSwatch() override = default;

    // The children's setup, then the table from the colour children.
    CError* initChilds() override;

    // The colour name of index; the empty name when the index is missing.
    const CString& getColorName(std::int32_t index) const;
    const CMap<std::int32_t, CString>& getColors() const noexcept { return m_colors; }

private:
    CMap<std::int32_t, CString> m_colors;
};

} // namespace kep
