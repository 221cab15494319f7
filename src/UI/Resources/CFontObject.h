#pragma once
// The object of tag "font": up to five style variants of one font, each loaded from the font file
// named by the "file" attribute of a child object that has "is-font-style" set and is named after
// its style. Loaded while the shared object data initialises; read by text views afterwards.

#include "Core/CObjArray.h"
#include "Core/CObject.h"
#include "Other/CFont.h"

#include <cstdint>

namespace kep {

class CFontObject : public CObject {
public:
    // Slots by style.
    enum Style : std::int32_t { kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4 };
    static constexpr std::int32_t kStyleCount = 5;

    CFontObject() = default;
    // Deletes every font, then the CObject part.
    ~CFontObject() override;

    // No attributes of its own.
    static void describeClass(CObjectClassInfo& info);

    // After CObject::initChilds: exactly five slots; each child with "is-font-style" true names a
    // slot by its own name ("bold", "bold-italic", "italic", "regular", "superscript", exactly)
    // and loads a new font from its "file" into it (a style named twice keeps the last). Another
    // name fails with UnknownFontStyle and ends the loading; a failed load keeps the new font with
    // what it read.
    CError* initChilds() override;

    // Slot by style (null when the style is not defined); read by text layout.
    const CObjArray<CFont>& fonts() const noexcept { return m_fonts; }
    CFont* font(std::int32_t style) const noexcept
    {
        return style >= 0 && style < m_fonts.count() ? m_fonts[style] : nullptr;
    }

private:
    CObjArray<CFont> m_fonts;
};

} // namespace kep
