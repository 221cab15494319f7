#pragma once
// The drag tracker that dragging controls embed (knobs and sliders through their parameter
// controller, scroll bars): turns pointer movement into per-step deltas and accumulated positions
// in window pixels, one CDragItem per dragged element, with limits, a fine mode, a hidden cursor
// that is put back where the drag started, and cursor wrapping at the screen edges.
//
// Positions are measured from the pointer record's reference position, so a warp of the cursor
// (the window's "move-mouse-cursor", which tells every registered drag) is never read as movement.
// Limits come in two modes: hard (positions are clamped) and soft (a step's delta stops at the
// limit, and movement back counts only once the unlimited sum is inside again).
//
// Without "ui.global-settings" the fine factor is 1 and tablet mode is off.
//
// Main thread only.

#include "Core/CObjArray.h"
#include "Core/CTarget.h"
#include "UI/CHIDInfo.h"
#include "UI/CRectD.h"

#include <cstdint>

namespace kep {

class CGlobalSettings;
class CView;

// One dragged element; window pixels.
struct CDragItem {
    double dx = 0.0;      // this step's delta after the limits
    double dy = 0.0;
    double factorX = 1.0; // multipliers of the raw delta
    double factorY = 1.0;
    double posX = 0.0;    // accumulated position after the limits
    double posY = 0.0;
    double sumX = 0.0;    // accumulated delta before the limits
    double sumY = 0.0;
};

class CDragInfo : public CHIDInfoUpdateHandler {
public:
    CDragInfo();
    // Stops an active drag (its cursor shown and, when asked, put back).
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    // Starts (or restarts) a drag of owner from the pointer's reference position, or from linked's
    // start point when linked is given (then this drag copies linked's steps). axis: 0 horizontal,
    // 1 vertical, for the one-axis limit helpers. A running drag is stopped first (its cursor shown
    // and, when asked, put back). Limits and items are reset; the drag registers for cursor warps.
    // Always succeeds.
    CError* startDrag(CView* owner, CDragInfo* linked, std::uint8_t axis, bool hideCursor, bool restoreCursor);
    // One step: every item's delta from the pointer's movement since the last step (x the shift
    // factor when fine, x the window's drag scale when scaled), then the limits; hides the cursor
    // when the drag asked for it. Nothing when not active.
    void updateDrag(bool fine, bool scaled);
    // Ends the drag: unregisters, puts the cursor back to the start when asked, shows it again.
    void stopDrag();
    // A cursor warp happened: the next step measures from the pointer where it is now.
    void handleHIDInfoUpdate() override;

    // Moves the cursor to the centre of rect (the owner's pixels) and restarts measuring there.
    void centerCursor(const CRectD& rect);
    // Puts the cursor back to the start point, hidden until the drag stops.
    void restoreCursorPos();
    // Soft limits [min, max] on the drag's axis; every other limit is cleared.
    void setAxisLimits(double min, double max);
    // Hard limit at the first item's position on the drag's axis (a maximum when above 0, else a
    // minimum), so that further movement that way stops here; returns that position.
    double limitAtCurrent();
    // Asks the owner's window to move a pointer near a screen edge to the opposite edge.
    void wrapCursor();

    // Items: always at least one (construction, start and stop leave exactly one fresh item).
    CDragItem* addDragItem();
    void clearDragItems();
    std::int32_t getItemCount() const noexcept { return m_items.count(); }
    CDragItem* getItem(std::int32_t i) const noexcept { return m_items[i]; }

    // Hard limits per side (the units of the item positions); a set limit applies.
    void setMinX(double v) noexcept { m_hasMinX = 1; m_minX = v; }
    void setMaxX(double v) noexcept { m_hasMaxX = 1; m_maxX = v; }
    void setMinY(double v) noexcept { m_hasMinY = 1; m_minY = v; }
    void setMaxY(double v) noexcept { m_hasMaxY = 1; m_maxY = v; }
    void clearLimits() noexcept;

    bool isActive() const noexcept { return m_active != 0; }
    bool hasSoftLimits() const noexcept { return m_softLimits != 0; }
    bool isCursorHidden() const noexcept { return m_cursorHidden != 0; }
    double getSpeed() const noexcept { return m_speed; }
    // The owner scales its results by this; 1 at every start.
    void setSpeed(double speed) noexcept { m_speed = speed; }
    CPointD getStart() const noexcept { return CPointD{m_startX, m_startY}; }
    // Shifts the start point (where stopDrag puts the cursor back) by (dx, dy) window pixels, for an
    // owner that moved during the drag.
    void moveStart(double dx, double dy) noexcept
    {
        m_startX += dx;
        m_startY += dy;
    }
    CPointD getLast() const noexcept { return CPointD{m_lastX, m_lastY}; }
    CView* getOwner() const noexcept { return m_owner; }

private:
    // The pointer's reference position in the owner window's pixels.
    CPointD pointerInWindow() const;
    CHIDInfo* hidInfo() const;
    double shiftKeyFactor();
    bool isTabletMode();
    void applyLimits(CDragItem& item) const;
    // Hides the cursor for this drag unless it already did.
    void hideOnce();
    void resetItems();

    double m_speed = 0.0;
    std::uint8_t m_hasMinX = 0;
    std::uint8_t m_hasMinY = 0;
    std::uint8_t m_hasMaxX = 0;
    std::uint8_t m_hasMaxY = 0;
    double m_minX = 0.0;
    double m_minY = 0.0;
    double m_maxX = 0.0;
    double m_maxY = 0.0;
    CObjArray<CDragItem> m_items;
    CTarget<CGlobalSettings*> m_settings;
    std::uint8_t m_softLimits = 0;
    std::uint8_t m_cursorHidden = 0;
    std::uint8_t m_restoreCursor = 0;
    std::uint8_t m_active = 0;
    std::uint8_t m_axis = 0;
    double m_lastX = 0.0;
    double m_lastY = 0.0;
    CDragInfo* m_linked = nullptr; // not owned
    std::uint8_t m_hideCursor = 0;
    double m_startX = 0.0;
    double m_startY = 0.0;
    CView* m_owner = nullptr;
};

} // namespace kep
