#pragma once
// The first link of every view's class chain: the view's layout area, the placement attributes
// that program it, the view's z-index, its opacities and disabled flag, and its redraw requests.
// Its second base, CViewAreaUpdateHandler, is how the layout area reaches the view.
//
// Lengths in the UI data are points; setters multiply them by the window scale where the
// attribute's unit is pixels in the area. Number attributes never fail (they fall back to a fixed
// value); keyword attributes fail with a message naming the text.
//
// Main thread only; painting threads read the opacities and flags while the main thread waits.

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "UI/CRectD.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

#include <cstdint>

namespace kep {

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
public:
    CViewBasePlacement() = default;
    // Both bases come from the pools; the object's block is the CObject part's.
    using CObject::operator new;
    using CObject::operator delete;
    // Destroys the layout area (so it never outlives the view).
    ~CViewBasePlacement() override;

    // "release-child-bridged", then the 32 placement attributes.
    static void describeClass(CObjectClassInfo& info);

    // Parent and root view, layout area, unclip level, flags, z-index and effective opacities.
    CError* init() override;

    // Share of the given region the view covers opaquely (0 to 1); 0 here.
    virtual double getOpaqueness(const CRectD& region);
    // Own disabled flag: on a change raises "mouse-exit", redraws the subtree, disabledChanged.
    virtual CError* setDisabled(bool flag);

    // Attribute setters, in the order of the class descriptor.
    virtual CError* attrAlignmentH(const CAttrValue& value);
    virtual CError* attrAlignmentV(const CAttrValue& value);
    virtual CError* attrCompactWidth(const CAttrValue& value);
    virtual CError* attrCompactHeight(const CAttrValue& value);
    virtual CError* attrDrawOpacity(const CAttrValue& value);
    virtual CError* attrInlineAlignmentH(const CAttrValue& value);
    virtual CError* attrInlineAlignmentV(const CAttrValue& value);
    virtual CError* attrInnerBorder(const CAttrValue& value);
    virtual CError* attrIsDisabled(const CAttrValue& value);
    virtual CError* attrIsHidden(const CAttrValue& value);
    virtual CError* attrIsInlineVertical(const CAttrValue& value);
    virtual CError* attrIsNewInlineRow(const CAttrValue& value);
    virtual CError* attrIsVisible(const CAttrValue& value);
    virtual CError* attrMaxWidth(const CAttrValue& value);
    virtual CError* attrMaxHeight(const CAttrValue& value);
    virtual CError* attrMinRatioX(const CAttrValue& value);
    virtual CError* attrMinRatioY(const CAttrValue& value);
    virtual CError* attrMinWidth(const CAttrValue& value);
    virtual CError* attrMinHeight(const CAttrValue& value);
    virtual CError* attrOffsetX(const CAttrValue& value);
    virtual CError* attrOffsetY(const CAttrValue& value);
    virtual CError* attrOpacity(const CAttrValue& value);
    virtual CError* attrOpaqueBorder(const CAttrValue& value);
    virtual CError* attrOuterBorder(const CAttrValue& value);
    virtual CError* attrPlacement(const CAttrValue& value);
    virtual CError* attrRatioX(const CAttrValue& value);
    virtual CError* attrRatioY(const CAttrValue& value);
    virtual CError* attrScrollerWidth(const CAttrValue& value);
    virtual CError* attrScrollerHeight(const CAttrValue& value);
    virtual CError* attrSpread(const CAttrValue& value);
    virtual CError* attrWidth(const CAttrValue& value);
    virtual CError* attrHeight(const CAttrValue& value);

    // Called on the root view with a view that disappears (rectangle in window pixels).
    virtual CError* unregisterView(const CRectD& rect, CViewBasePlacement* view) = 0;
    // Called after the view was shown or hidden.
    virtual CError* visibilityChanged() = 0;
    // Passes a change of the disabled state to every child view in order; the first error stops.
    virtual CError* disabledChanged();

    // Whole-view redraw request (ignored while the view prepares or is not shown).
    void invalidate();
    // Redraw request for a view-relative rectangle (px).
    void invalidateRect(const CRectD& rect);
    // Runs the window's pending layout work now.
    CError* updateLayout();
    // Reads a border text into four sides; scaled by the window scale and rounded to whole pixels
    // as asked. Syntax errors are logged and end the parse; it never fails.
    void parseBorder(const CString& text, double& left, double& top, double& right, double& bottom, bool roundToPixels,
                     bool scaleToPixels);

    // State read by the window, the renderer and the sector map.
    CViewArea* getArea() const noexcept { return m_area; }
    CViewBasePlacement* getParentPlacement() const noexcept { return m_parentPlacement; }
    CViewBasePlacement* getRootPlacement() const noexcept { return m_rootPlacement; }
    std::int32_t getZIndex() const noexcept { return m_zIndex; }
    double getOpacity() const noexcept { return m_opacity; }
    double getDrawOpacity() const noexcept { return m_drawOpacity; }
    double getEffectiveOpacity() const noexcept { return m_effectiveOpacity; }
    double getEffectiveDrawOpacity() const noexcept { return m_effectiveDrawOpacity; }
    bool isDisabled() const noexcept { return m_isDisabled; }
    bool isDecorative() const noexcept { return m_isDecorative; }
    bool isDynamic() const noexcept { return m_isDynamic; }
    bool isScrollable() const noexcept { return m_isScrollable; }
    bool isWholeDirty() const noexcept { return m_isWholeDirty; }
    std::int32_t getPreparedFrame() const noexcept { return m_preparedFrame; }
    void setPreparedFrame(std::int32_t frame) noexcept { m_preparedFrame = frame; }
    CArray<CRectD, 2>& dirtyRects() noexcept { return m_dirtyRects; }
    // The renderer's reset after it took the requests.
    void clearDirty() noexcept
    {
        m_isWholeDirty = false;
        m_dirtyRects.clear();
    }

protected:
    // The window scale (px per pt) of the view's window; 1 before the area exists.
    double windowScale() const noexcept;

private:
    void updateEffectiveOpacity();
    void updateEffectiveDrawOpacity();
    void invalidateSubtree();
    void computeZIndex();
    // The alignment words of one attribute: -1, 0, 1, or 2 for none of them.
    static std::int32_t alignmentOf(const CString& text, const char* start, const char* end);
    // Switches an "inline" placement to kind (for "full-simple" and the compact fraction).
    CError* leaveInline(const char* placement);
    CError* applySize(const CAttrValue& value, bool width);

    std::int32_t m_preparedFrame = 0;
    CArray<CRectD, 2> m_dirtyRects;
    double m_drawOpacity = 1.0;
    double m_effectiveDrawOpacity = 1.0;
    bool m_isDecorative = false;
    bool m_isDisabled = false;
    bool m_isDynamic = false;
    bool m_isWholeDirty = false;
    bool m_isScrollable = false;
    double m_opacity = 1.0;
    double m_effectiveOpacity = 1.0;
    CViewBasePlacement* m_parentPlacement = nullptr;
    CViewBasePlacement* m_rootPlacement = nullptr;
    CViewArea* m_area = nullptr;
    std::int32_t m_zIndex = 0;
};

} // namespace kep
