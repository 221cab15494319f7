/*
 * Serves as the default owner side of the layout pass. With debugging on, the rectangles handed
 * over become one console line, each built by formatRect from two-decimal numbers; otherwise the
 * update, like the content size request, succeeds without any work.
 */
#include "UI/CViewAreaUpdateHandler.h"

#include "Core/CConsole.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kep {

namespace {

// Goes through whole hundredths: 2.375 becomes 237.5, rounds to 238 and prints as 2.38.
CString hundredths(double v)
{
    // Beyond the 64-bit range the text would be meaningless; such values are clamped.
    const double rounded = roundHalfAwayFromZero(v * 100.0);
    const double limited = rounded > 9.2e18 ? 9.2e18 : (rounded < -9.2e18 ? -9.2e18 : rounded);
    return CString::initFixed(roundToInt64(limited), 2);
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
    // Compared with a tolerance, so tiny floating-point differences between the two rectangles do
    // not show up as clipping.
    const bool unclipped = nearlyEqual(clip.x, total.x) && nearlyEqual(clip.y, total.y) &&
                           nearlyEqual(clip.width, total.width) && nearlyEqual(clip.height, total.height);
    const CString clipText = unclipped ? CString("no") : formatRect(clip);
    char line[1024];
    // A long name is cut at the buffer's end; the temporary narrow copy lives until the call
    // returns.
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
