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
class CImageSlot;
class CSector;
class CSectorMap;
class CViewColorSet;
class CWindowSharedData;

class CView : public CViewBase {
public:
    CView() = default;
    ~CView() override;

    // The chain's names, then the five CView attributes and the eleven CView events.
    static void describeClass(CObjectClassInfo& info);

    // Base chain, then the parent and root views and the window services.
    CError* init() override;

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
    CImageSet* getImageSet() const noexcept { return m_imageSet; }
    const CRectD& getClipRect() const noexcept { return m_clipRect; }
    const CRectD& getTotalRect() const noexcept { return m_totalRect; }
    bool isDebugArea() const noexcept { return m_isDebugArea; }
    bool isAreaUpdateRequested() const noexcept { return m_isAreaUpdateRequested; }

private:
    bool m_isDebugArea = false;
    CWindowSharedData* m_windowSharedData = nullptr;
    CSectorMap* m_sectorMap = nullptr;           // root view only; owned once the sector map exists
    CArray<CImageSlot*, 8> m_imageSlots;         // owned; slots 0 and 1 from init on
    CViewColorSet* m_colorSet = nullptr;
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
