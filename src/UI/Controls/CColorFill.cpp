#include "UI/Controls/CColorFill.h"

namespace kep {

void CColorFill::draw(CSector* sector)
{
    // Slot 0 is the visible part of the view's area; the sector clips it further.
    fillImageSlot(sector, 0, &m_color, 255);
}

} // namespace kep
