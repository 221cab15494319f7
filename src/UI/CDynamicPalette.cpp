#include "UI/CDynamicPalette.h"

#include "Core/CConsole.h"

#include <cstdio>

namespace kep {

CDynamicPalette::CDynamicPalette()
{
    m_defaultColor = new CColor();
    m_defaultColor->buildTintedRamp(69, 69, 69, 0.5, 1.0, 0);
}

CDynamicPalette::~CDynamicPalette()
{
    freeColors(m_colors);
    freeColors(m_hoverColors);
    delete m_defaultColor;
    m_defaultColor = nullptr;
}

void CDynamicPalette::freeColors(CMap<CString, CColor*>& colors) noexcept
{
    for (auto& node : colors) {
        delete node.value;
        node.value = nullptr;
    }
    colors.clear();
}

CColor* CDynamicPalette::findColor(const CString& name, double)
{
    if (const auto* node = m_colors.find(name)) {
        return node->value;
    }
    if (const auto* node = m_hoverColors.find(name)) {
        return node->value;
    }
    char line[1024];
    std::snprintf(line, sizeof line, "Color not found: '%s'", CString::initNarrowCopy(name).data8());
    consolePrint(line, true);
    return m_defaultColor;
}

void CDynamicPalette::setColor(const CString& name, CColor* color)
{
    CColor*& slot = m_colors.findOrInsert(name)->value;
    if (slot != color) {
        delete slot;
    }
    slot = color;
}

void CDynamicPalette::setHoverColor(const CString& hoverName, CColor* color)
{
    CColor*& slot = m_hoverColors.findOrInsert(hoverName)->value;
    if (slot != color) {
        delete slot;
    }
    slot = color;
}

CError* CDynamicPalette::notifyUpdated()
{
    if (CError* err = sendEvent(CString("dynamic-palette-updated"), false)) {
        return makeError(err, "UI/CDynamicPalette", __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
