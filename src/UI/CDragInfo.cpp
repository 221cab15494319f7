/*
 * Turns pointer positions into per-step deltas and limited positions while a control is dragged.
 * startDrag resets the state, registers the drag with the pointer record and notes the start
 * point. updateDrag then measures from m_lastX and m_lastY, passes the items through applyLimits
 * and moves that reference up to the pointer. wrapCursor and handleHIDInfoUpdate move the
 * reference too, so that a cursor jump is not taken for movement. stopDrag undoes the registration
 * and the cursor changes through the same owner, and limits have to be set after startDrag because
 * it clears them.
 */
#include "UI/CDragInfo.h"

#include "Core/CConsole.h"
#include "UI/CGlobalSettings.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

#include <algorithm>

namespace kep {

CDragInfo::CDragInfo()
{
    m_items.addNew();
}

// The owner must still be alive here if a drag is active, because stopDrag reaches the pointer
// record and the cursor through it.
CDragInfo::~CDragInfo()
{
    stopDrag();
}

CHIDInfo* CDragInfo::hidInfo() const
{
    return m_owner != nullptr ? m_owner->getHIDInfo() : nullptr;
}

CPointD CDragInfo::pointerInWindow() const
{
    const CHIDInfo* hid = hidInfo();
    if (hid == nullptr) {
        return CPointD{};
    }
    // The reference position is taken relative to the window's origin and then scaled. With refX
    // 150, an origin at 100 and a pixelScale of 2, x becomes 100. Without an area or scale the
    // factor stays 1.
    const CPointD origin = m_owner->getWindowOrigin();
    const CView* root = m_owner->getRootView() != nullptr ? m_owner->getRootView() : m_owner;
    const CViewArea* area = root->getArea();
    const double b = area != nullptr && area->scale() != nullptr ? area->scale()->pixelScale : 1.0;
    return CPointD{(hid->refX - origin.x) * b, (hid->refY - origin.y) * b};
}

double CDragInfo::shiftKeyFactor()
{
    // m_settings is bound by startDrag only when there is an owner, so it is not resolved without
    // one.
    const CGlobalSettings* settings = m_owner != nullptr ? m_settings.resolve() : nullptr;
    return settings != nullptr ? settings->shiftKeyFactor : 1.0;
}

bool CDragInfo::isTabletMode()
{
    const CGlobalSettings* settings = m_owner != nullptr ? m_settings.resolve() : nullptr;
    return settings != nullptr && settings->tabletMode;
}

// Leaves m_softLimits alone; callers that change the mode set it themselves.
void CDragInfo::clearLimits() noexcept
{
    m_hasMinX = m_hasMinY = m_hasMaxX = m_hasMaxY = 0;
    m_minX = m_minY = m_maxX = m_maxY = 0.0;
}

void CDragInfo::resetItems()
{
    m_items.clear();
    m_items.addNew();
}

CDragItem* CDragInfo::addDragItem()
{
    return m_items.addNew();
}

void CDragInfo::clearDragItems()
{
    m_items.clear();
}

CError* CDragInfo::startDrag(CView* owner, CDragInfo* linked, std::uint8_t axis, bool hideCursor, bool restoreCursor)
{
    // A restart (a release that never came) ends the running drag as a stop would: the window
    // counts cursor hides, so forgetting this drag's hide would keep the cursor hidden for good.
    stopDrag();
    clearLimits();
    m_owner = owner;
    m_speed = 1.0;
    m_softLimits = 0;
    m_cursorHidden = 0;
    m_restoreCursor = restoreCursor ? 1 : 0;
    m_axis = axis;
    m_linked = linked;
    m_hideCursor = hideCursor ? 1 : 0;
    resetItems();
    if (owner != nullptr) {
        // The lines about a missing settings object are written once per drag, not every step.
        m_settings.init(owner, CString("ui.global-settings"));
        m_settings.setLogMissing(true);
        m_settings.resolve();
        m_settings.setLogMissing(false);
    }
    // A linked drag takes over the other drag's start point, so both put the cursor back to the
    // same place.
    const CPointD start = linked != nullptr ? linked->getStart() : pointerInWindow();
    m_startX = start.x;
    m_startY = start.y;
    // The index check keeps the drag from being listed twice, as stopDrag removes a single entry.
    if (CHIDInfo* hid = hidInfo(); hid != nullptr && hid->indexOfReceiver(this) < 0) {
        hid->receivers.add(this);
    }
    m_lastX = m_startX;
    m_lastY = m_startY;
    m_active = 1;
    return nullptr;
}

void CDragInfo::applyLimits(CDragItem& item) const
{
    // The sums take the raw delta before it is cut. They show how far the pointer really went,
    // which decides in soft mode when movement back counts again.
    item.sumX += item.dx;
    item.sumY += item.dy;
    // With a maximum of 10, posX and sumX at 8 and dx 5, sumX becomes 13 and dx is cut to 2. A
    // following dx of -2 leaves sumX at 11, still outside, so dx becomes 0. The max and min with
    // 0.0 keep a cut delta from turning against the limit's direction.
    if (m_softLimits != 0) {
        if (m_hasMaxX != 0 && item.sumX > m_maxX) {
            item.dx = std::max(0.0, m_maxX - item.posX);
            item.posX = m_maxX;
        }
        if (m_hasMaxY != 0 && item.sumY > m_maxY) {
            item.dy = std::max(0.0, m_maxY - item.posY);
            item.posY = m_maxY;
        }
        if (m_hasMinX != 0 && item.sumX < m_minX) {
            item.dx = std::min(0.0, m_minX - item.posX);
            item.posX = m_minX;
        }
        if (m_hasMinY != 0 && item.sumY < m_minY) {
            item.dy = std::min(0.0, m_minY - item.posY);
            item.posY = m_minY;
        }
    }
    // In soft mode the step that crosses a limit leaves the position one delta beyond it; the next
    // step brings it back. Controls rely on the delivered deltas, which stop at the limit.
    item.posX += item.dx;
    item.posY += item.dy;
    // Hard mode clamps only the position and leaves dx whole. From posX 8 with a maximum of 10, a
    // dx of 5 gives posX 10 while dx stays 5, and a later dx of -3 leads to 7 at once.
    if (m_softLimits == 0) {
        if (m_hasMinX != 0 && item.posX < m_minX) {
            item.posX = m_minX;
        }
        if (m_hasMaxX != 0 && item.posX > m_maxX) {
            item.posX = m_maxX;
        }
        if (m_hasMinY != 0 && item.posY < m_minY) {
            item.posY = m_minY;
        }
        if (m_hasMaxY != 0 && item.posY > m_maxY) {
            item.posY = m_maxY;
        }
    }
}

void CDragInfo::hideOnce()
{
    if (m_cursorHidden == 0 && m_owner != nullptr) {
        m_owner->showCursor(false);
        m_cursorHidden = 1;
    }
}

void CDragInfo::updateDrag(bool fine, bool scaled)
{
    if (m_active == 0) {
        return;
    }
    // A linked drag copies the first item's delta as the other drag holds it now, already limited
    // there. The other drag therefore has to be updated first in each step. The fine and scaled
    // arguments have no effect on this path.
    if (m_linked != nullptr) {
        CDragItem* first = m_items.count() > 0 ? m_items[0] : nullptr;
        const CDragItem* other = m_linked->m_items.count() > 0 ? m_linked->m_items[0] : nullptr;
        if (first != nullptr && other != nullptr) {
            first->dx = other->dx;
            first->dy = other->dy;
        }
        m_lastX = m_linked->m_lastX;
        m_lastY = m_linked->m_lastY;
    } else {
        // The factors multiply: a pointer move of 10 with a shift factor of 0.25, a window scale
        // of 2 and factorX 1 gives a dx of 5.
        double c = fine ? shiftKeyFactor() : 1.0;
        if (scaled && m_owner != nullptr) {
            c *= m_owner->getWindowDragScale();
        }
        const CPointD q = pointerInWindow();
        for (CDragItem* item : m_items) {
            item->dx = (q.x - m_lastX) * c * item->factorX;
            item->dy = (q.y - m_lastY) * c * item->factorY;
        }
        const CPointD now = pointerInWindow();
        m_lastX = now.x;
        m_lastY = now.y;
    }
    for (CDragItem* item : m_items) {
        applyLimits(*item);
    }
    // The cursor is hidden at the first step and not in startDrag, so a press without an update
    // leaves it visible.
    if (m_hideCursor != 0 && m_cursorHidden == 0 && !isTabletMode()) {
        hideOnce();
    }
}

void CDragInfo::stopDrag()
{
    if (m_active == 0) {
        return;
    }
    // Unregistering comes before the cursor is moved back, so this drag is not told of its own
    // jump.
    if (CHIDInfo* hid = hidInfo()) {
        if (const std::int32_t i = hid->indexOfReceiver(this); i >= 0) {
            hid->receivers.removeAt(i);
        }
    }
    // Resetting the items discards their positions; an owner that needs the final ones reads them
    // before stopping.
    m_linked = nullptr;
    resetItems();
    if (m_restoreCursor != 0 && !isTabletMode() && m_owner != nullptr) {
        // Hidden first, so that the jump back is not seen.
        if (m_hideCursor != 0) {
            hideOnce();
        }
        m_owner->moveMouseCursorInWindow(CPointD{m_startX, m_startY});
    }
    // One show answers the one hide made by hideOnce, which keeps the window's count balanced.
    if (m_cursorHidden != 0) {
        if (m_owner != nullptr) {
            m_owner->showCursor(true);
        }
        m_cursorHidden = 0;
    }
    m_active = 0;
}

void CDragInfo::handleHIDInfoUpdate()
{
    // Only the reference moves; item positions, sums and the start point keep their values, so the
    // drag goes on without a step.
    const CPointD p = pointerInWindow();
    m_lastX = p.x;
    m_lastY = p.y;
}

void CDragInfo::restoreCursorPos()
{
    if (m_active == 0 || isTabletMode() || m_owner == nullptr) {
        return;
    }
    if (m_hideCursor != 0) {
        hideOnce();
    }
    m_owner->moveMouseCursorInWindow(CPointD{m_startX, m_startY});
}

void CDragInfo::centerCursor(const CRectD& rect)
{
    if (m_owner == nullptr || isTabletMode()) {
        return;
    }
    m_owner->moveMouseCursor(CPointD{rect.x + rect.width * 0.5, rect.y + rect.height * 0.5});
    // The centre also becomes the start point, so a later stopDrag or restoreCursorPos returns the
    // cursor there.
    const CPointD p = pointerInWindow();
    m_startX = p.x;
    m_startY = p.y;
}

void CDragInfo::setAxisLimits(double min, double max)
{
    m_softLimits = 1;
    clearLimits();
    if (m_axis == 0) {
        setMinX(min);
        setMaxX(max);
    } else {
        setMinY(min);
        setMaxY(max);
    }
}

double CDragInfo::limitAtCurrent()
{
    // An owner that cleared its items without adding new ones has no position yet.
    const CDragItem* first = m_items.count() > 0 ? m_items[0] : nullptr;
    const double v = first == nullptr ? 0.0 : m_axis == 0 ? first->posX : first->posY;
    // Switches to hard mode and drops the earlier limits. A position of 5 becomes a maximum of 5,
    // -3 a minimum of -3, and 0 a minimum of 0.
    m_softLimits = 0;
    clearLimits();
    if (m_axis == 0) {
        v > 0.0 ? setMaxX(v) : setMinX(v);
    } else {
        v > 0.0 ? setMaxY(v) : setMinY(v);
    }
    return v;
}

void CDragInfo::wrapCursor()
{
    if (m_active == 0 || isTabletMode() || m_owner == nullptr) {
        return;
    }
    const CView* root = m_owner->getRootView() != nullptr ? m_owner->getRootView() : m_owner;
    const CString& path = root->getAttrString("window");
    CObject* window = path.isEmpty() ? nullptr : m_owner->findObject(path);
    if (window == nullptr) {
        return;
    }
    // A failed event is logged and freed here, and the drag continues with a fresh reference
    // either way.
    if (CError* err = window->runEvent(CString("wrap-around-mouse-cursor"))) {
        logErrors(err);
        freeError(err);
    }
    const CPointD p = pointerInWindow();
    m_lastX = p.x;
    m_lastY = p.y;
}

} // namespace kep
