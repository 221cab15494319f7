/*
 * Fills a fixed table of style slots with fonts described by child objects. The base class sets up
 * the children first, then the table gets its fixed length, and then each marked child's name is
 * turned into a slot index.
 */
#include "UI/Resources/CFontObject.h"

namespace kep {

namespace {

constexpr const char* kCFontObjectSourcePath = "UI/Resources/CFontObject";

// The order must match the Style enum, because the position found here is used as the slot:
// "italic" at index 2 is kItalic.
constexpr const char* kStyleNames[CFontObject::kStyleCount] = {"bold", "bold-italic", "italic", "regular",
                                                                "superscript"};

} // namespace

CFontObject::~CFontObject()
{
    m_fonts.clear();
}

void CFontObject::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
}

CError* CFontObject::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCFontObjectSourcePath, __LINE__, getFullName());
    }
    // Null entries stand for undefined styles, and font() returns them as null.
    while (m_fonts.count() < kStyleCount) {
        m_fonts.addOwned(nullptr);
    }
    while (m_fonts.count() > kStyleCount) {
        m_fonts.removeAt(m_fonts.count() - 1);
    }
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        const CObject* child = getChild(i);
        if (!child->getAttrBool("is-font-style")) {
            continue;
        }
        const CString name = child->getName();
        std::int32_t slot = -1;
        for (std::int32_t s = 0; s < kStyleCount; ++s) {
            if (name.equals(kStyleNames[s])) {
                slot = s;
                break;
            }
        }
        if (slot < 0) {
            return makeError(nullptr, kCFontObjectSourcePath, __LINE__, getFullName(),
                             "@kepstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.", name);
        }
        auto* loaded = new CFont;
        // Stored before loading, so the table already holds the font when a failed load returns
        // early.
        m_fonts.replaceAt(slot, loaded);
        if (CError* err = loaded->load(child->getAttrString("file"))) {
            return makeError(err, kCFontObjectSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

} // namespace kep
