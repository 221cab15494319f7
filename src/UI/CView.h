#pragma once
// The concrete base of every visible element (tag "ui:view"): window services, image slots,
// colours, popups and drawing on top of the view chain. The behaviour of its own operations
// (life cycle, images and painting, window and popup services, colour sets) is added to this
// class step by step; what is not there yet is bound and succeeds without doing anything.
//
// Main thread only, except draw, which the renderer's workers call for several sectors at once
// (it only reads the view).

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "UI/CViewBase.h"

namespace kep {

class CImageSet;
struct CImageSlot;
struct CSector;
class CSectorMap;
class CViewColorSet;
class CWindowRenderer;
class CWindowSharedData;

class CView : public CViewBase {
public:
    CView() = default;
    ~CView() override;

    // The chain's names, then the five CView attributes and the eleven CView events.
    static void describeClass(CObjectClassInfo& info);

    // Base chain, then the window services, the sector map (root view), the colour set (own or
    // borrowed through "shared-color"), the palette (root view) and image slots 0 and 1.
    CError* init() override;
    // Attribute setters and template children, then the first content size.
    CError* initTemplateChilds() override;
    // States; the root view lays out the window and sends "content-ready" to its renderer; then
    // "view-ready" to the listeners.
    CError* initChilds() override;
    // Releases an owned colour set and leaves the window's sector map, then leaves the parent.
    void detach() override;

    virtual CError* attrColor(const CAttrValue& value);
    virtual CError* attrDebugArea(const CAttrValue& value);
    virtual CError* attrImageSet(const CAttrValue& value);
    virtual CError* attrImageSetRange(const CAttrValue& value);
    virtual CError* attrIsGradientAnimated(const CAttrValue& value);
    virtual CError* onCloseWindow();
    virtual CError* onDropFiles(CAttrMap& args);
    virtual CError* onDynamicPaletteUpdated();
    virtual CError* onGradientTimer();
    virtual CError* onMinimizeWindow();
    virtual CError* onPreCloseWindow(CAttrMap& args);
    virtual CError* onPopupClosed();
    virtual CError* onPopupCreated(CAttrMap& args);
    virtual CError* onPopupResult(CAttrMap& args);
    virtual CError* onPopupToggle(CAttrMap& args);
    virtual CError* onRequestViewAreaUpdates();

    CError* unregisterView(const CRectD& rect, CViewBasePlacement* view) override;
    CError* visibilityChanged() override;
    // The frame clock of the window services (seconds); 0 without them.
    double getTime() override;
    // Runs the base operation (the debug line), then keeps the rectangles.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Logs object (null: this view) at level with its area, attributes and children as an
    // indented tree; extra lines (may be null) follow the opening line.
    CError* debugDump(CObject* object, std::int32_t level, const CStringList* extra);
    // The renderer named by the root view's "window" attribute, or null (no window yet).
    CWindowRenderer* getWindowRenderer() const;
    // Raises "update-scroller" to the view's listeners.
    CError* sendUpdateScroller();
    // Draws the view's pixels into the sector; nothing here. Worker threads.
    virtual void draw(CSector* sector);
    // Prepares images and colours for this frame; false keeps the view out of it. True here.
    virtual bool prepareDraw();

    // Appends a zeroed image slot (clipped to slot 0 unless it is slot 0); its index.
    std::int32_t addImageSlot();
    std::int32_t getImageSlotCount() const noexcept { return m_imageSlots.count(); }
    CImageSlot* getImageSlot(std::int32_t index) const noexcept { return m_imageSlots[index]; }

    CView* getParentView() const noexcept { return m_parentView; }
    CView* getRootView() const noexcept { return m_rootView; }
    CWindowSharedData* getWindowSharedData() const noexcept { return m_windowSharedData; }
    // Root view only: the window's sector map (built by the renderer); null for other views.
    CSectorMap* getSectorMap() const noexcept { return m_sectorMap; }
    CViewColorSet* getColorSet() const noexcept { return m_colorSet; }
    bool isColorSetShared() const noexcept { return m_isColorSetShared; }
    bool isGradientAnimated() const noexcept { return m_isGradientAnimated; }
    bool isWindowDraggable() const noexcept { return m_isWindowDraggable; }
    CImageSet* getImageSet() const noexcept { return m_imageSet; }
    const CRectD& getClipRect() const noexcept { return m_clipRect; }
    const CRectD& getTotalRect() const noexcept { return m_totalRect; }
    bool isDebugArea() const noexcept { return m_isDebugArea; }
    bool isAreaUpdateRequested() const noexcept { return m_isAreaUpdateRequested; }

private:
    // The colour set's reference is dropped (the set survives while a borrower holds it).
    void releaseColorSet() noexcept;
    // Step of handleViewAreaUpdate for scrollable views: ratio and offset of one axis.
    CError* applyAutoRatio(bool horizontal);

    bool m_isDebugArea = false;
    CWindowSharedData* m_windowSharedData = nullptr;
    CSectorMap* m_sectorMap = nullptr;           // root view only; owned once the sector map exists
    CArray<CImageSlot*, 8> m_imageSlots;         // owned; slots 0 and 1 from init on
    CViewColorSet* m_colorSet = nullptr;         // one reference held, own or borrowed
    double m_gradientStartTime = 0.0;
    CImageSet* m_imageSet = nullptr;
    bool m_isAutoRatioX = false;
    bool m_isAutoRatioY = false;
    bool m_isColorSetShared = false;
    bool m_isDrawnDisabled = false;
    bool m_isGradientAnimated = false;
    bool m_isPopupOpen = false;
    bool m_isPreparedToDraw = false;
    bool m_isAreaUpdateRequested = false;
    bool m_isWindowDraggable = false;
    CRectD m_clipRect;
    CRectD m_totalRect;
    CMap<CString, CString> m_popupWindows;       // root view: window tag -> window path
    CView* m_parentView = nullptr;
    CString* m_localPopupWindow = nullptr;       // owned
    CView* m_rootView = nullptr;
};

} // namespace kep
