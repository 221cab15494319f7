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
#include "Platform/WindowTypes.h"
#include "UI/CRectD.h"
#include "UI/CViewBase.h"

namespace kep {

struct CHIDInfo;
class CColor;
class CImage;
class CImageLayer;
class CImageSet;
struct CImageDraw;
struct CImageRange;
class CLayerDraw;
struct CImageSlot;
struct CIntRect;
struct CPolylineDraw;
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
    // Window events, run on the view's window renderer; nothing without one.
    virtual CError* onCloseWindow();
    virtual CError* onDropFiles(CAttrMap& args);
    virtual CError* onDynamicPaletteUpdated();
    virtual CError* onGradientTimer();
    virtual CError* onMinimizeWindow();
    // A window closer asks ("queue-id", "window-closer"): a view agrees at once.
    virtual CError* onPreCloseWindow(CAttrMap& args);
    virtual CError* onPopupClosed();
    // The window opener made the popup ("window-tag", "is-local-popup", "window"): a local popup is
    // this view's own, any other one is listed under its tag by the top-level root view.
    virtual CError* onPopupCreated(CAttrMap& args);
    // A result from inside a popup: the view's "popup-result" commands, then the copy with "source"
    // to "popup-result-target", then the popup closes. A result that comes back to its sender, or
    // forwards nested deeper than 16 on one thread, is logged and dropped.
    virtual CError* onPopupResult(CAttrMap& args);
    // Closes this view's popup of "popup-tag" when one is open; opens one when none was (or always,
    // with "is-popup-toggle-always-create"), below the view or at the given coordinates, named
    // "popup-N" by the shared counter, through the window opener.
    virtual CError* onPopupToggle(CAttrMap& args);
    virtual CError* onRequestViewAreaUpdates();

    // Answers a window closer's request args ("queue-id", "window-closer") with
    // "confirm-close-window" (confirm) or "deny-close-window", run at once or, with post, later
    // through the event bridge. A missing closer is an error.
    CError* answerCloseRequest(CAttrMap& args, bool confirm, bool post);

    CError* unregisterView(const CRectD& rect, CViewBasePlacement* view) override;
    CError* visibilityChanged() override;
    // The frame clock of the window services (seconds); 0 without them.
    double getTime() override;
    // Runs the base operation (the debug line), then keeps the rectangles.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Logs object (null: this view) at level with its area, attributes and children as an
    // indented tree; extra lines (may be null) follow the opening line.
    virtual CError* debugDump(CObject* object, std::int32_t level, const CStringList* extra);
    // The renderer named by the root view's "window" attribute, or null (no window yet).
    CWindowRenderer* getWindowRenderer() const;
    // The native view of the view's window (its own window, or the view in the host's window); 0
    // while the window is not shown or there is no renderer.
    platform::ViewId getNativeWindow() const;
    // Where the renderer keeps that native view, so a holder reads the current one (0 when none);
    // null without a renderer.
    const platform::ViewId* getNativeWindowRef() const;
    // Raises "update-scroller" to the view's listeners.
    CError* sendUpdateScroller();

    // Shows errors (consumed) in an error window ("win-error-message-tag") opened by this view:
    // every line when a log file is set, else the first. False when there was no error.
    bool showErrors(CError* errors, const CString& title, bool allowCopying);
    // Shows errors (consumed) as showErrors does, through object or the nearest view above it that
    // names an error window (a window's root view does); logs them when there is none.
    static void showErrorsNear(CObject& object, CError* errors, const CString& title, bool allowCopying);
    // The tag's non-local popup window path recorded by this (top-level root) view, or null.
    const CString* findPopupWindow(const CString& tag) const;
    void removePopupWindow(const CString& tag);
    const CString* getLocalPopupWindow() const noexcept { return m_localPopupWindow; }
    bool isPopupOpen() const noexcept { return m_isPopupOpen; }

    // Pointer services. Window px are the layout's units x the window scale; screen points the
    // platform's. The window's pointer record, or null without window services.
    CHIDInfo* getHIDInfo() const;
    // p: the pointer in window px (relative: to the clip or the whole rectangle). Without relative
    // whether the pointer is in the window, else whether it lies within the rectangle (1/100 px
    // slack). (-1, -1) and false without an open window.
    bool getMousePos(CPointD& p, bool clipRect, bool relative);
    bool isPointerInWindow() const;
    // The window content's screen position; (0, 0) without an open window.
    CPointD getWindowOrigin();
    double getWindowDragScale() const;
    // Warps the pointer to p: window px from the view's top left; window px; screen points.
    void moveMouseCursor(const CPointD& p);
    void moveMouseCursorInWindow(const CPointD& p);
    void moveMouseCursorRaw(const CPointD& p);
    // Counted hiding (false) and showing of the pointer.
    void showCursor(bool show);
    // Listens to the window's "render" with handler.
    void listenWindowRender(const CString& handler);
    // Runs "mouse-wheel" with args on the view's vertical scroll bar, when it has one.
    CError* forwardMouseWheel(CAttrMap& args);
    // Draws the view's pixels into the sector; nothing here. Worker threads.
    virtual void draw(CSector* sector);
    // Prepares images and colours for this frame; false keeps the view out of it. True here.
    virtual bool prepareDraw();
    // UI thread, each frame before prepareDraw: the current and target colour states of the view's
    // look join its own colour set, the current one active, and the set is brought up to date, so
    // painting only reads it.
    void prepareColorStates();

    // Drawing thread. The frame around draw: the opacity below 0.99 through the opacity scratch,
    // a state morph as the old and the new state drawn on scratch copies and blended by the morph
    // factor, the debug highlight. Each draw call reads the colours of the state it draws.
    static void paint(CView* view, CSector* sector);

    // Images of the view's image set (UI thread). Image n counts from the first image of the
    // view's range when useRange is set (the look's image-set range, else "image-set-range").
    // Sizes are in window pixels; nothing happens without an image set or for a missing image.
    // x, y of image n in slot: alignment 1 right/bottom, 0 centred, anything else left/top.
    void getAlignedImageCoords(std::int32_t n, bool useRange, std::int32_t alignH, std::int32_t alignV,
                               std::int32_t slot, std::int32_t& x, std::int32_t& y);
    // Size of image n at the window scale (atWindowScale) or at scale 1; 0 x 0 when missing.
    void getImageSize(std::int32_t n, bool useRange, double& width, double& height, bool atWindowScale);
    // The (first, last) image indexes of the named range of the view's image set; an empty name
    // stands for the current range (the look's image-set range, else "image-set-range"). (0, -1)
    // without an image set or when the name is no range; nothing is logged.
    CImageRange getImageRange(const CString& name) const;
    // The name of the current image-set range: the look's when it has one, else "image-set-range".
    const CString& getImageSetRangeName() const { return currentImageSetRange(); }
    // Colour of image n's first layer in this view's colour set and its fill shade; null and 0 when missing.
    void getImageColor(std::int32_t n, bool useRange, CColor*& color, std::int32_t& fillShade);
    // Prepares image n into out: one layer draw per layer, layer 0 in color when given, the others
    // in their colour slot's colour (all in the disabled colour while drawn disabled).
    void prepareImage(CImageDraw& out, std::uint32_t n, bool useRange, bool plainOpacity, CColor* color,
                      double opacity);
    // Takes a record from the window's pool into out and queues layer at the window scale with
    // opacity x the effective draw opacity; the disabled (text) colour replaces color while the view
    // is drawn disabled.
    void prepareLayerDraw(CLayerDraw*& out, CImageLayer* layer, CColor* color, bool textColor, bool plainOpacity,
                          double opacity);

    // Drawing into a sector (drawing threads). Slot 1 stands for the sector's clip rectangle.
    // Draws image at (x, y) window px, clipped to slot, tiled on the grid anchored there.
    void drawImage(CSector* sector, const CImageDraw& image, std::int32_t x, std::int32_t y, std::int32_t slot,
                   bool tileH, bool tileV);
    // Fills slot with entry index of color (the disabled colour while drawn disabled).
    void fillImageSlot(CSector* sector, std::int32_t slot, const CColor* color, std::uint32_t index);
    // Inverts slot's pixels (the debug and selection highlight); slot 1 is clipped like the others.
    void invertImageSlot(CSector* sector, std::int32_t slot);

    // Polyline drawing. UI thread: chooses the bitmap operation of draw (nothing for fewer than two
    // points): thin lines draw a fill (graph with fill; the gradient spans the view's total
    // rectangle), a thin graph or a thin polyline; brush strokes (not thin) a brush graph or a
    // brush polyline, nothing without a brush. The draw's opacity is multiplied by the effective
    // draw opacity.
    void setupPolylineDraw(CPolylineDraw& draw, bool thin, bool graph, bool fill, bool opacityGradient,
                           double gradientEnds, double gradientPeak, double baseline) const;
    // Drawing thread: runs the prepared draw on the sector's target within its clip rectangle.
    void runPolylineDraw(CSector* sector, const CPolylineDraw& draw) const;
    // Drawing thread: a one-pixel line from a to b (window px; they share x or the line is drawn
    // horizontally in a's row), both ends included, in entry index of color at opacity x the
    // colour's opacity; nothing below 129/32768.
    void drawAxisLine(CSector* sector, std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by,
                      const CColor& color, std::uint32_t index, double opacity) const;

    // Custom slots (index 2 and up) only: rect relative to the view's whole rectangle, snapped to
    // pixels and clipped to slot 0.
    void setImageSlotRect(std::int32_t index, const CRectD& rect);
    void clearImageSlot(std::int32_t index);

    // The root view of the window at the top of this view's window's popup owners; null without a
    // window renderer.
    CView* getTopLevelRootView() const;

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
    // The set images come from; the "image-set" attribute sets it too.
    void setImageSet(CImageSet* set) noexcept { m_imageSet = set; }
    // Set by the renderer for the frame being prepared: the view draws in its disabled colours.
    bool isDrawnDisabled() const noexcept { return m_isDrawnDisabled; }
    // The result of this frame's prepareDraw (the renderer stores it).
    bool isPreparedToDraw() const noexcept { return m_isPreparedToDraw; }
    void setPreparedToDraw(bool drawable) noexcept { m_isPreparedToDraw = drawable; }
    void setDrawnDisabled(bool disabled) noexcept { m_isDrawnDisabled = disabled; }
    const CRectD& getClipRect() const noexcept { return m_clipRect; }
    const CRectD& getTotalRect() const noexcept { return m_totalRect; }
    bool isDebugArea() const noexcept { return m_isDebugArea; }
    bool isAreaUpdateRequested() const noexcept { return m_isAreaUpdateRequested; }

private:
    // The colour set's reference is dropped (the set survives while a borrower holds it).
    void releaseColorSet() noexcept;
    void freeLocalPopupWindow() noexcept;
    // The window renderer when its native window is open.
    CWindowRenderer* getOpenWindowRenderer() const;
    // The name of the current image-set range: the look's when it has one, else "image-set-range".
    const CString& currentImageSetRange() const;
    // Image n of the set (from the range with useRange); null when there is none or it has no layer.
    CImage* findImageAt(std::int64_t n, bool useRange) const;
    // The slot's drawable rectangle in the sector (slot 1: the sector's clip); false when empty.
    bool slotClip(const CSector& sector, std::int32_t slot, bool slotOneIsClip, CIntRect& out) const;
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
