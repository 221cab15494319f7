#include "UI/CColorSwatch.h"

#include "Core/CError.h"

namespace kep {

namespace {

constexpr const char* kCColorSwatchSourcePath = "UI/CColorSwatch";

} // namespace

CError* CColorSwatch::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCColorSwatchSourcePath, __LINE__, getFullName());
    }
    for (const CObject* child : getChildren()) {
        if (child->getAttrBool("is-color")) {
            m_colors.findOrInsert(child->getAttrInt("index"))->value = child->getAttrString("color");
        }
    }
    return nullptr;
}

const CString& CColorSwatch::getColorName(std::int32_t index) const
{
    const auto* node = m_colors.find(index);
    return node != nullptr ? node->value : emptyString;
}

} // namespace kep
