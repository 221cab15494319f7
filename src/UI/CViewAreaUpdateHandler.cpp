#include "UI/CViewAreaUpdateHandler.h"

#include "Core/CConsole.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kep {

namespace {

constexpr double kEpsilon = 2.2204461e-16;

bool equalValues(double a, double b) noexcept
{
    return !(std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * kEpsilon);
}

CString hundredths(double v)
{
    const double scaled = v * 100.0;
    const double rounded = scaled < 0.0 ? -std::floor(0.5 - scaled) : std::floor(scaled + 0.5);
    // Beyond the 64-bit range the text would be meaningless; such values are clamped.
    const double limited = rounded > 9.2e18 ? 9.2e18 : (rounded < -9.2e18 ? -9.2e18 : rounded);
    return CString::initFixed(std::isnan(limited) ? 0 : static_cast<std::int64_t>(limited), 2);
}

} // namespace

CString formatRect(const CRectD& rect)
{
    CString text("(");
    text.append(hundredths(rect.x));
    text.appendText(" ");
    text.append(hundredths(rect.y));
    text.appendText("; ");
    text.append(hundredths(rect.width));
    text.appendText(" x ");
    text.append(hundredths(rect.height));
    text.appendText(")");
    return text;
}

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (!isDebug) {
        return nullptr;
    }
    const CString totalText = formatRect(total);
    const bool unclipped = equalValues(clip.x, total.x) && equalValues(clip.y, total.y) &&
                           equalValues(clip.width, total.width) && equalValues(clip.height, total.height);
    const CString clipText = unclipped ? CString("no") : formatRect(clip);
    char line[1024];
    std::snprintf(line, sizeof line, "handleViewAreaUpdate \"%s\" Total=%s Clip=%s",
                  CString::initNarrowCopy(debugName).data8(), totalText.data8(), clipText.data8());
    consolePrint(line, true);
    return nullptr;
}

CError* CViewAreaUpdateHandler::updateCompactSize()
{
    return nullptr;
}

} // namespace kep
