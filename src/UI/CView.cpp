#include "UI/CView.h"

#include "UI/CImageSlot.h"
#include "UI/CWindowSharedData.h"

namespace kep {

namespace {

constexpr const char* kSourcePath = "UI/CView";

} // namespace

CView::~CView()
{
    for (CImageSlot* slot : m_imageSlots) {
        delete slot;
    }
    m_imageSlots.clear();
    if (m_localPopupWindow != nullptr) {
        m_localPopupWindow->~CString();
        poolFree(m_localPopupWindow);
        m_localPopupWindow = nullptr;
    }
}

void CView::describeClass(CObjectClassInfo& info)
{
    CViewBaseCtlEvents::describeClass(info);
    info.addAttr<&CView::attrColor>("color");
    info.addAttr<&CView::attrDebugArea>("debug-area");
    info.addAttr<&CView::attrImageSet>("image-set");
    info.addAttr<&CView::attrImageSetRange>("image-set-range");
    info.addAttr<&CView::attrIsGradientAnimated>("is-gradient-animated");
    info.addEvent<&CView::onCloseWindow>("close-window");
    info.addEvent<&CView::onDropFiles>("drop-files");
    info.addEvent<&CView::onDynamicPaletteUpdated>("dynamic-palette-updated");
    info.addEvent<&CView::onGradientTimer>("gradient-timer");
    info.addEvent<&CView::onMinimizeWindow>("minimize-window");
    info.addEvent<&CView::onPreCloseWindow>("pre-close-window");
    info.addEvent<&CView::onPopupClosed>("popup-closed");
    info.addEvent<&CView::onPopupCreated>("popup-created");
    info.addEvent<&CView::onPopupResult>("popup-result");
    info.addEvent<&CView::onPopupToggle>("popup-toggle");
    info.addEvent<&CView::onRequestViewAreaUpdates>("request-view-area-updates");
}

CError* CView::init()
{
    if (CError* err = CViewBase::init()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_parentView = dynamic_cast<CView*>(getParentPlacement());
    m_rootView = dynamic_cast<CView*>(getRootPlacement());
    if (CError* err = findObjectChecked(m_windowSharedData, CString("ui.window-shared-data"))) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_isDebugArea = getAttrBool("debug-area");
    m_isAutoRatioX = getAttrBool("is-auto-ratio-x");
    m_isAutoRatioY = getAttrBool("is-auto-ratio-y");
    m_isWindowDraggable = getRootPlacement() == this && getAttrBool("is-window-draggable");
    if (m_imageSlots.isEmpty()) {
        addImageSlot(); // 0: the visible rectangle
        addImageSlot(); // 1: the whole rectangle
    }
    return nullptr;
}

std::int32_t CView::addImageSlot()
{
    CImageSlot* slot = new CImageSlot();
    if (!m_imageSlots.isEmpty()) {
        slot->parent = m_imageSlots[0];
    }
    m_imageSlots.add(slot);
    return m_imageSlots.count() - 1;
}

CError* CView::attrColor(const CAttrValue&)
{
    return nullptr;
}

CError* CView::attrDebugArea(const CAttrValue& value)
{
    const bool flag = value.getBool(false);
    if (flag != m_isDebugArea) {
        m_isDebugArea = flag;
        invalidate();
    }
    return nullptr;
}

CError* CView::attrImageSet(const CAttrValue&)
{
    return nullptr;
}

CError* CView::attrImageSetRange(const CAttrValue&)
{
    return nullptr;
}

CError* CView::attrIsGradientAnimated(const CAttrValue&)
{
    return nullptr;
}

CError* CView::onCloseWindow()
{
    return nullptr;
}

CError* CView::onDropFiles(CAttrMap&)
{
    return nullptr;
}

CError* CView::onDynamicPaletteUpdated()
{
    return nullptr;
}

CError* CView::onGradientTimer()
{
    return nullptr;
}

CError* CView::onMinimizeWindow()
{
    return nullptr;
}

CError* CView::onPreCloseWindow(CAttrMap&)
{
    return nullptr;
}

CError* CView::onPopupClosed()
{
    return nullptr;
}

CError* CView::onPopupCreated(CAttrMap&)
{
    return nullptr;
}

CError* CView::onPopupResult(CAttrMap&)
{
    return nullptr;
}

CError* CView::onPopupToggle(CAttrMap&)
{
    return nullptr;
}

CError* CView::onRequestViewAreaUpdates()
{
    m_isAreaUpdateRequested = true;
    return nullptr;
}

CError* CView::unregisterView(const CRectD&, CViewBasePlacement*)
{
    return nullptr;
}

CError* CView::visibilityChanged()
{
    return nullptr;
}

double CView::getTime()
{
    return m_windowSharedData != nullptr ? m_windowSharedData->getClock() : 0.0;
}

CError* CView::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CViewBase::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_totalRect = total;
    m_clipRect = clip;
    return nullptr;
}

void CView::draw(CSector*)
{
}

bool CView::prepareDraw()
{
    return true;
}

} // namespace kep
