#include "UI/CView.h"

#include "Core/CConsole.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "Other/CLayerDraw.h"
#include "Other/CPolylineDraw.h"
#include "Other/GfxRound.h"
#include "UI/CDynamicPalette.h"
#include "UI/CImageDraw.h"
#include "UI/CImageSlot.h"
#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CTextView.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CViewStateSet.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CImageSetObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

namespace kep {

namespace {

constexpr const char* kCViewSourcePath = "UI/CView";
bool viewDiffers(double a, double b) noexcept
{
    return !nearlyEqual(a, b);
}

bool viewDiffers(const CRectD& a, const CRectD& b) noexcept
{
    return viewDiffers(a.x, b.x) || viewDiffers(a.y, b.y) || viewDiffers(a.width, b.width) || viewDiffers(a.height, b.height);
}

// One log line, cut to 1023 bytes.
void logLine(const char* format, const char* a, const char* b = "", const char* c = "")
{
    char line[1024];
    std::snprintf(line, sizeof line, format, a, b, c);
    consolePrint(line, true);
}

} // namespace

CView::~CView()
{
    releaseColorSet();
    delete m_sectorMap;
    m_sectorMap = nullptr;
    for (CImageSlot* slot : m_imageSlots) {
        delete slot;
    }
    m_imageSlots.clear();
    freeLocalPopupWindow();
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
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    const bool isRoot = getParentPlacement() == nullptr;
    if (isRoot) {
        delete m_sectorMap;
        m_sectorMap = new CSectorMap();
    }
    if (CError* err = findObjectChecked(m_windowSharedData, CString("ui.window-shared-data"))) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    m_isAutoRatioX = getAttrBool("is-auto-ratio-x");
    m_isAutoRatioY = getAttrBool("is-auto-ratio-y");
    m_isDebugArea = false;

    releaseColorSet();
    const CString& sharedPath = getAttrString("shared-color");
    if (!isRoot && !sharedPath.isEmpty()) {
        // A lender that has no set yet counts as missing: a null set would be borrowed for good.
        auto* lender = dynamic_cast<CView*>(findObject(sharedPath));
        if (lender == nullptr || lender->m_colorSet == nullptr) {
            return makeError(nullptr, kCViewSourcePath, __LINE__, getFullName(),
                             "@kepstr_CView_init_NoSharedColor Unable to find shared color.");
        }
        m_colorSet = lender->m_colorSet;
        m_colorSet->addRef();
        m_isColorSetShared = true;
    } else {
        m_colorSet = new CViewColorSet(getFullName());
        m_isColorSetShared = false;
    }
    const CString& disabledColor = getAttrString("disabled-color");
    if (!disabledColor.isEmpty()) {
        m_colorSet->setDisabledNames(disabledColor);
    }

    m_rootView = dynamic_cast<CView*>(getRootPlacement());
    if (m_rootView == nullptr) {
        return makeError(nullptr, kCViewSourcePath, __LINE__, getFullName(),
                         "@kepstr_CView_init_NoRootView Unable to find root view.");
    }
    if (isRoot) {
        CDynamicPalette* palette = nullptr;
        if (CError* err = findObjectChecked(palette, CString("ui.palette"))) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
        m_colorSet->setPalette(palette);
        listenObject(palette->getFullName(), CString("dynamic-palette-updated"), CString("dynamic-palette-updated"));
        m_isWindowDraggable = getAttrBool("is-window-draggable");
        m_parentView = nullptr;
    } else {
        m_parentView = dynamic_cast<CView*>(getParent());
        if (m_parentView == nullptr) {
            return makeError(nullptr, kCViewSourcePath, __LINE__, getFullName(),
                             "@kepstr_CView_init_NoSectorMap Unable to find sector map.");
        }
    }
    if (m_imageSlots.isEmpty()) {
        addImageSlot(); // 0: the visible rectangle
        addImageSlot(); // 1: the whole rectangle
    }

    if (!m_isColorSetShared) {
        m_colorSet->setRootColors(m_rootView->m_colorSet);
        m_colorSet->setBaseName(CString("Panel"));
        const CViewStateSet* states = getStates();
        m_colorSet->activateState(states != nullptr ? states->baseLook.colorState : CString());
        const CString& slots = getAttrString("color-slots");
        std::int32_t index = 0;
        std::int32_t start = 0;
        const std::int32_t length = slots.length();
        for (std::int32_t i = 0; i <= length; ++i) {
            if (i < length && slots.charAt(i) != U'|') {
                continue;
            }
            if (i > start) {
                const CString part = CString::initSubstring(slots, start, i - start);
                m_colorSet->setImageSlotName(index++, part == CString(".") ? CString() : part);
            }
            start = i + 1;
        }
    }
    return nullptr;
}

CError* CView::initTemplateChilds()
{
    if (CError* err = CViewBase::initTemplateChilds()) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CView::initChilds()
{
    if (CError* err = CViewBase::initChilds()) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    if (getParentPlacement() == nullptr) {
        if (CError* err = updateLayout()) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
        if (CWindowRenderer* renderer = getWindowRenderer()) {
            if (CError* err = renderer->runEvent(CString("content-ready"))) {
                return makeError(err, kCViewSourcePath, __LINE__, getFullName());
            }
        }
    }
    if (CError* err = sendEvent(CString("view-ready"), false)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CView::detach()
{
    if (m_colorSet != nullptr && !m_isColorSetShared) {
        releaseColorSet();
    }
    CSectorMap* map = m_rootView != nullptr ? m_rootView->m_sectorMap : nullptr;
    if (map != nullptr && getArea() != nullptr) {
        const CRectD& areaClip = getArea()->clipRect();
        map->removeViewAt(this, areaClip);
        // The registration follows the last delivered rectangle; should a delivery have failed
        // half-way, the sectors of that rectangle must not keep the view either.
        if (viewDiffers(areaClip, m_clipRect)) {
            map->removeViewAt(this, m_clipRect);
        }
    }
    CViewBase::detach();
}

void CView::releaseColorSet() noexcept
{
    if (m_colorSet != nullptr) {
        m_colorSet->release();
        m_colorSet = nullptr;
    }
    m_isColorSetShared = false;
}

CWindowRenderer* CView::getWindowRenderer() const
{
    const CView* root = m_rootView != nullptr ? m_rootView : this;
    const CString& path = root->getAttrString("window");
    if (path.isEmpty()) {
        return nullptr;
    }
    return dynamic_cast<CWindowRenderer*>(findObject(path));
}

platform::ViewId CView::getNativeWindow() const
{
    const CWindowRenderer* renderer = getWindowRenderer();
    return renderer != nullptr ? renderer->getContentView() : 0;
}

const platform::ViewId* CView::getNativeWindowRef() const
{
    const CWindowRenderer* renderer = getWindowRenderer();
    return renderer != nullptr ? renderer->getContentViewRef() : nullptr;
}

CError* CView::sendUpdateScroller()
{
    if (CError* err = sendEvent(CString("update-scroller"), false)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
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

CError* CView::attrColor(const CAttrValue& value)
{
    if (m_isColorSetShared || m_colorSet == nullptr) {
        return nullptr;
    }
    m_colorSet->setBaseName(value.getString());
    invalidate();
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
    CImageSetObject* object = nullptr;
    if (CError* err = findObjectByAttr(object, CString("image-set"), false)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    m_imageSet = object != nullptr ? object->imageSet() : nullptr;
    invalidate();
    return nullptr;
}

CError* CView::attrImageSetRange(const CAttrValue&)
{
    // Images of another range may have another size.
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    invalidate();
    return nullptr;
}

CError* CView::attrIsGradientAnimated(const CAttrValue& value)
{
    const bool animated = value.getBool(false);
    if (animated == m_isGradientAnimated) {
        return nullptr;
    }
    m_isGradientAnimated = animated;
    if (animated) {
        m_gradientStartTime = getTime();
        const CView* root = m_rootView != nullptr ? m_rootView : this;
        listenObject(root->getAttrString("window"), CString("render"), CString("gradient-timer"));
    }
    const CString name("is-gradient-animated");
    const CString text(animated ? "true" : "false");
    for (CObject* child : getChildren()) {
        if (dynamic_cast<CView*>(child) == nullptr) {
            continue;
        }
        if (CError* err = child->setAttribute(name, text, true)) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CView::onDropFiles(CAttrMap&)
{
    return nullptr;
}

CError* CView::onDynamicPaletteUpdated()
{
    if (m_colorSet != nullptr) {
        m_colorSet->markDirty();
    }
    invalidate();
    return nullptr;
}

CError* CView::onGradientTimer()
{
    if (m_colorSet != nullptr) {
        if (m_isGradientAnimated) {
            // 20/pi per second: one period lasts pi^2/10 s and the phase starts at 0.
            const double t = getTime() - m_gradientStartTime;
            m_colorSet->setGradientPhase(0.5 * std::sin(t * 6.366197723675814 - 1.5707963267948966) + 0.5);
        } else {
            if (m_colorSet->getGradientPhase() != 0.0) {
                m_colorSet->setGradientPhase(0.0);
            }
        }
    }
    if (!m_isGradientAnimated) {
        const CView* root = m_rootView != nullptr ? m_rootView : this;
        unlistenObject(root->getAttrString("window"), CString("render"));
    }
    invalidate();
    return nullptr;
}

CError* CView::onPreCloseWindow(CAttrMap& args)
{
    if (CError* err = answerCloseRequest(args, true, false)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CView::answerCloseRequest(CAttrMap& args, bool confirm, bool post)
{
    const std::int32_t id = args.getInt("queue-id", 0);
    CObject* closer = nullptr;
    if (CError* err = findObjectChecked(closer, args.getString("window-closer"))) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    CAttrMap answer;
    answer.setInt("queue-id", id);
    answer.setLiteral("window", getFullName());
    const CString event(confirm ? "confirm-close-window" : "deny-close-window");
    if (post) {
        closer->postEvent(getFullName(), event, answer);
        return nullptr;
    }
    if (CError* err = closer->runEvent(event, answer)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CView::onPopupClosed()
{
    return nullptr;
}

CError* CView::onRequestViewAreaUpdates()
{
    m_isAreaUpdateRequested = true;
    return nullptr;
}

CError* CView::unregisterView(const CRectD&, CViewBasePlacement* view)
{
    // The view keeps its registrations until the layout pass delivers its empty rectangle; here
    // every sector only drops its static cache, as the view may be cached anywhere.
    auto* gone = dynamic_cast<CView*>(view);
    if (m_sectorMap != nullptr && gone != nullptr && getArea() != nullptr) {
        m_sectorMap->invalidateView(getArea()->totalRect(), gone);
    }
    return nullptr;
}

CError* CView::visibilityChanged()
{
    if (CError* err = updateLayout()) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    if (m_windowSharedData == nullptr) {
        return nullptr;
    }
    if (m_windowSharedData->hitTest(getWindowRenderer(), false, false) == this) {
        if (CError* err = m_windowSharedData->updateTopHover(this)) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

double CView::getTime()
{
    return m_windowSharedData != nullptr ? m_windowSharedData->getClock() : 0.0;
}

CError* CView::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CViewBase::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    if (m_imageSlots.count() >= 2) {
        CImageSlot* visible = m_imageSlots[0];
        CImageSlot* whole = m_imageSlots[1];
        visible->fullRect = snapRect(clip);
        visible->clipToParent();
        whole->fullRect = snapRect(total);
        whole->clipToParent();
        whole->hasOpaqueRect = 0;
        const CViewArea* area = getArea();
        if (area != nullptr && area->isOpaque()) {
            CRectD inner = total;
            area->applyOpaqueBorder(inner);
            if (inner.width >= 1e-5 && inner.height >= 1e-5) {
                const double x0 = std::max(inner.x, clip.x);
                const double y0 = std::max(inner.y, clip.y);
                const double w = std::min(inner.x + inner.width, clip.x + clip.width) - x0;
                const double h = std::min(inner.y + inner.height, clip.y + clip.height) - y0;
                if (w >= 1e-5 && h >= 1e-5) {
                    whole->opaqueRect = CIntRect{static_cast<std::int32_t>(std::floor(x0)),
                                                 static_cast<std::int32_t>(std::floor(y0)),
                                                 static_cast<std::int32_t>(std::ceil(w)),
                                                 static_cast<std::int32_t>(std::ceil(h))};
                    whole->hasOpaqueRect = 1;
                }
            }
        }
        for (std::int32_t i = 2; i < m_imageSlots.count(); ++i) {
            m_imageSlots[i]->clipToParent();
        }
    }
    if (m_rootView != nullptr && m_rootView->m_sectorMap != nullptr) {
        m_rootView->m_sectorMap->addView(this, m_clipRect, clip);
    }
    const bool changed = viewDiffers(clip, m_clipRect) || viewDiffers(total, m_totalRect);
    m_clipRect = clip;
    m_totalRect = total;
    if (getParentPlacement() == nullptr) {
        if (CWindowRenderer* renderer = getWindowRenderer()) {
            if (CError* err = renderer->runEvent(CString("update-window-bounds"))) {
                return makeError(err, kCViewSourcePath, __LINE__, getFullName());
            }
        }
    }
    if (changed && m_isAreaUpdateRequested) {
        if (CError* err = sendEvent(CString("view-area-update"), false)) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    if (isScrollable()) {
        if (m_isAutoRatioX) {
            if (CError* err = applyAutoRatio(true)) {
                return makeError(err, kCViewSourcePath, __LINE__, getFullName());
            }
        }
        if (m_isAutoRatioY) {
            if (CError* err = applyAutoRatio(false)) {
                return makeError(err, kCViewSourcePath, __LINE__, getFullName());
            }
        }
        if (CError* err = sendUpdateScroller()) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CView::applyAutoRatio(bool horizontal)
{
    const CViewArea* area = getArea();
    if (area == nullptr) {
        return nullptr;
    }
    const double content = area->cellValue(horizontal ? CViewArea::compactWidth : CViewArea::compactHeight);
    const double shown = horizontal ? area->clipRect().width : area->clipRect().height;
    double ratio = content < 1.0 ? 1.0 : shown / content;
    ratio = std::max(std::min(ratio, 1.0), 0.0);
    if (ratio > 0.99) {
        ratio = 1.0;
    }
    const CString offsetName(horizontal ? "offset-x" : "offset-y");
    const double offset = getAttrDouble(offsetName);
    if (CError* err = setAttrDouble(CString(horizontal ? "ratio-x" : "ratio-y"), ratio, true)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    if (offset > 1.0 - ratio) {
        if (CError* err = setAttrDouble(offsetName, 1.0 - ratio, true)) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CView::debugDump(CObject* object, std::int32_t level, const CStringList* extra)
{
    CObject* x = object != nullptr ? object : this;
    const CString tag = CString::initNarrowCopy(x->getTag());
    if (level == 0) {
        logLine("<%s> // %s", tag.data8(), CString::initNarrowCopy(x->getFullName()).data8());
    }
    const std::string indent(static_cast<std::size_t>(std::clamp(level + 1, 0, 64)) * 4, ' ');
    if (extra != nullptr) {
        for (std::int32_t i = 0; i < extra->count(); ++i) {
            logLine("%s%s", indent.c_str(), CString::initNarrowCopy(*(*extra)[i]).data8());
        }
    }
    if (auto* view = dynamic_cast<CView*>(x); view != nullptr && view->getArea() != nullptr) {
        view->getArea()->debugDump(CString(indent.c_str()));
    }
    for (const auto& attr : x->attributes()) {
        logLine("%s%s=\"%s\"", indent.c_str(), CString::initNarrowCopy(attr.key).data8(),
                CString::initNarrowCopy(attr.value.getString()).data8());
    }
    for (CObject* child : x->getChildren()) {
        const CString childTag = CString::initNarrowCopy(child->getTag());
        logLine("%s<%s>    ", indent.c_str(), childTag.data8());
        auto* childView = dynamic_cast<CView*>(child);
        CError* err = childView != nullptr ? childView->debugDump(nullptr, level + 1, nullptr)
                                           : debugDump(child, level + 1, nullptr);
        if (err != nullptr) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
        logLine("%s</%s>    ", indent.c_str(), childTag.data8());
    }
    if (level == 0) {
        logLine("</%s>", tag.data8());
    }
    return nullptr;
}

void CView::draw(CSector*)
{
}

bool CView::prepareDraw()
{
    return true;
}

// ---- window, popup and pointer services ----------------------------------------------------------

namespace {

// popup-result forwards nested on this thread; two views naming each other as their targets would
// otherwise recurse without end.
thread_local int popupResultDepth = 0;
constexpr int kMaxPopupResultDepth = 16;

struct DepthGuard {
    DepthGuard() noexcept { ++popupResultDepth; }
    ~DepthGuard() { --popupResultDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Arguments of popup-toggle that only steer the opening and are not handed to the new window.
constexpr const char* kToggleOnlyArgs[] = {"do-showerror", "is-manual-coords", "is-same-width", "shift-x",
                                           "shift-y",      "tag",              "width-modif"};

} // namespace

CError* CView::onCloseWindow()
{
    if (CWindowRenderer* renderer = getWindowRenderer()) {
        if (CError* err = renderer->runEvent(CString("close-window"))) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CView::onMinimizeWindow()
{
    if (CWindowRenderer* renderer = getWindowRenderer()) {
        if (CError* err = renderer->runEvent(CString("minimize-window"))) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

void CView::freeLocalPopupWindow() noexcept
{
    if (m_localPopupWindow != nullptr) {
        m_localPopupWindow->~CString();
        poolFree(m_localPopupWindow);
        m_localPopupWindow = nullptr;
    }
}

CError* CView::onPopupToggle(CAttrMap& args)
{
    const CString tag = args.getString("popup-tag");
    const bool alwaysCreate = args.getBool("is-popup-toggle-always-create", false);
    CString closed;

    if (m_localPopupWindow != nullptr) {
        CObject* popup = findObject(*m_localPopupWindow);
        if (popup == nullptr) {
            freeLocalPopupWindow();
            m_isPopupOpen = false;
        } else {
            closed = popup->getFullName();
            if (CError* err = popup->runEvent(CString("close-window"))) {
                return makeError(err, kCViewSourcePath, __LINE__, getFullName());
            }
            if (!alwaysCreate) {
                freeLocalPopupWindow();
                m_isPopupOpen = false;
                return nullptr;
            }
        }
    }

    if (CView* top = getTopLevelRootView()) {
        if (const auto* entry = top->m_popupWindows.find(tag)) {
            auto* popup = dynamic_cast<CWindowRenderer*>(findObject(entry->value));
            if (popup != nullptr) {
                closed = popup->getFullName();
                if (CError* err = popup->runEvent(CString("close-window"))) {
                    return makeError(err, kCViewSourcePath, __LINE__, getFullName());
                }
                if (!alwaysCreate) {
                    return nullptr;
                }
            }
        }
    }

    CWindowRenderer* renderer = getWindowRenderer();
    if (tag.isEmpty() || renderer == nullptr || m_windowSharedData == nullptr) {
        return nullptr;
    }
    const bool doShowError = args.getBool("do-showerror", false);
    CAttrMap params(args);
    for (const char* name : kToggleOnlyArgs) {
        params.erase(CString(name));
    }
    params.setLiteral(CString("opener"), getFullName());

    const double s = windowScale();
    const double shiftX = args.getDouble("shift-x", 0.0);
    const double shiftY = args.getDouble("shift-y", 0.0);
    double px = 0.0;
    double py = 0.0;
    if (args.getBool("is-manual-coords", false)) {
        px = shiftX * s;
        py = shiftY * s;
        params.setInt(CString("is-manual-coords"), 1);
    } else {
        // Below the view's lower left corner.
        px = m_totalRect.x + shiftX * s;
        py = m_totalRect.y + m_totalRect.height + shiftY * s;
    }
    const double pixelScaleInv = getArea() != nullptr ? getArea()->scale()->pixelScaleInv : 1.0;
    params.setDouble(CString("window-x"), px * pixelScaleInv + renderer->getAttrDouble("actual-x"));
    params.setDouble(CString("window-y"), py * pixelScaleInv + renderer->getAttrDouble("actual-y"));
    if (args.getBool("is-same-width", false)) {
        // The modifier is what the popup's window takes on its two sides (its side borders), and the
        // layout rounds each side to whole pixels: so is each half here, and a popup whose modifier
        // takes off its own borders is as wide as the view at every scale (at 1.5 a border of 3
        // points is 5 pixels, not 4.5).
        const double sides = 2.0 * roundHalfAwayFromZero(args.getDouble("width-modif", 0.0) * s * 0.5);
        params.setDouble(CString("popup-width"), (sides + m_totalRect.width) / s);
    } else {
        params.setLiteral(CString("popup-width"), CString("compact"));
    }
    params.setLiteral(CString("window-tag"), tag);

    char name[32];
    std::snprintf(name, sizeof name, "popup-%d", static_cast<int>(m_windowSharedData->nextPopupNumber()));
    const CView* owner = this;
    if (tag == CString("ui:spectrum-editor")) {
        owner = getTopLevelRootView();
    }
    if (CError* err = m_windowSharedData->openWindow(owner != nullptr ? owner->getFullName() : CString(), tag,
                                                     CString(name), params, closed, doShowError)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CView::onPopupCreated(CAttrMap& args)
{
    if (args.getBool("is-local-popup", false)) {
        const CString& window = args.getString("window");
        if (window.isEmpty()) {
            freeLocalPopupWindow();
        } else if (m_localPopupWindow != nullptr) {
            *m_localPopupWindow = window;
        } else {
            m_localPopupWindow = new (poolAllocBytes(sizeof(CString))) CString(window);
        }
        m_isPopupOpen = true;
        return nullptr;
    }
    if (CView* top = getTopLevelRootView()) {
        top->m_popupWindows.findOrInsert(args.getString("window-tag"))->value = args.getString("window");
    }
    return nullptr;
}

const CString* CView::findPopupWindow(const CString& tag) const
{
    const auto* entry = m_popupWindows.find(tag);
    return entry != nullptr ? &entry->value : nullptr;
}

void CView::removePopupWindow(const CString& tag)
{
    m_popupWindows.erase(tag);
}

CError* CView::onPopupResult(CAttrMap& args)
{
    const CString& name = getFullName();
    const CAttrValue* source = args.get("source");
    if ((source != nullptr && source->getString() == name) || popupResultDepth >= kMaxPopupResultDepth) {
        logLine(name.isEmpty() ? "Infinite loop caused by popup-result-target"
                               : "Infinite loop caused by popup-result-target // %s",
                CString::initNarrowCopy(name).data8());
        return nullptr;
    }
    DepthGuard depth;
    if (CError* err = runCommand(CString("popup-result"), &args)) {
        return makeError(err, kCViewSourcePath, __LINE__, getFullName());
    }
    const CString& targetPath = getAttrString("popup-result-target");
    if (CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath)) {
        CAttrMap forwarded(args);
        forwarded.setLiteral(CString("source"), getFullName());
        if (CError* err = target->runEvent(CString("popup-result"), forwarded)) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    if (CWindowRenderer* renderer = getWindowRenderer()) {
        if (CError* err = renderer->runEvent(CString("popup-close"))) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

bool CView::showErrors(CError* errors, const CString& title, bool allowCopying)
{
    CString text;
    if (!takeErrorText(errors, text, hasLogFile())) {
        return false;
    }
    CAttrMap args;
    args.setBool(CString("do-showerror"), false);
    args.setBool(CString("is-popup-toggle-always-create"), true);
    args.setLiteral(CString("popup-tag"), getAttrString("win-error-message-tag"));
    if (!title.isEmpty()) {
        args.setLiteral(CString("title"), CString::initTrimmed(title));
    }
    args.setBool(CString("is-copy-to-clipboard-hidden"), !allowCopying);
    args.setLiteral(CString("title-message"), CString::initTrimmed(text));
    args.setLiteral(CString("owner-window"), m_rootView != nullptr ? m_rootView->getFullName() : getFullName());
    if (CError* err = runEvent(CString("popup-toggle"), args)) {
        logErrors(err);
        freeError(err);
    }
    return true;
}

void CView::showErrorsNear(CObject& object, CError* errors, const CString& title, bool allowCopying)
{
    CView* view = nullptr;
    for (CObject* o = &object; o != nullptr && view == nullptr; o = o->getParent()) {
        view = dynamic_cast<CView*>(o);
        if (view != nullptr && view->getAttrString("win-error-message-tag").isEmpty()) {
            view = nullptr;
        }
    }
    if (view == nullptr || !view->showErrors(errors, title, allowCopying)) {
        logAndFree(errors);
    }
}

CHIDInfo* CView::getHIDInfo() const
{
    return m_windowSharedData != nullptr ? &m_windowSharedData->getHIDInfo() : nullptr;
}

CWindowRenderer* CView::getOpenWindowRenderer() const
{
    CWindowRenderer* renderer = getWindowRenderer();
    return renderer != nullptr && renderer->isShown() ? renderer : nullptr;
}

bool CView::getMousePos(CPointD& p, bool clipRect, bool relative)
{
    CWindowRenderer* renderer = getOpenWindowRenderer();
    if (renderer == nullptr || m_windowSharedData == nullptr) {
        p = CPointD{-1.0, -1.0};
        return false;
    }
    if (CError* err = renderer->updateActualPos(true)) {
        logErrors(err);
        freeError(err);
    }
    const CHIDInfo& hid = m_windowSharedData->getHIDInfo();
    const double pixelScale = getArea() != nullptr ? getArea()->scale()->pixelScale : 1.0;
    p = CPointD{(hid.x - renderer->getActualX()) * pixelScale, (hid.y - renderer->getActualY()) * pixelScale};
    if (!relative) {
        return renderer->isPointerInside();
    }
    const CRectD& r = clipRect ? m_clipRect : m_totalRect;
    p.x -= r.x;
    p.y -= r.y;
    return p.x > -0.01 && p.x < r.width + 0.01 && p.y > -0.01 && p.y < r.height + 0.01;
}

bool CView::isPointerInWindow() const
{
    const CWindowRenderer* renderer = getWindowRenderer();
    return renderer != nullptr && renderer->isPointerInside();
}

CPointD CView::getWindowOrigin()
{
    CWindowRenderer* renderer = getOpenWindowRenderer();
    if (renderer == nullptr) {
        return CPointD{0.0, 0.0};
    }
    if (CError* err = renderer->updateActualPos(true)) {
        logErrors(err);
        freeError(err);
    }
    return CPointD{renderer->getActualX(), renderer->getActualY()};
}

double CView::getWindowDragScale() const
{
    const CWindowRenderer* renderer = getOpenWindowRenderer();
    return renderer != nullptr ? renderer->getDragScale() : 1.0;
}

void CView::moveMouseCursor(const CPointD& p)
{
    moveMouseCursorInWindow(CPointD{p.x + m_totalRect.x, p.y + m_totalRect.y});
}

void CView::moveMouseCursorInWindow(const CPointD& p)
{
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr) {
        return;
    }
    if (CError* err = renderer->runEvent(CString("update-window-origin"))) {
        logErrors(err);
        freeError(err);
    }
    const double pixelScaleInv = getArea() != nullptr ? getArea()->scale()->pixelScaleInv : 1.0;
    moveMouseCursorRaw(CPointD{p.x * pixelScaleInv + renderer->getAttrDouble("actual-x"),
                               p.y * pixelScaleInv + renderer->getAttrDouble("actual-y")});
}

void CView::moveMouseCursorRaw(const CPointD& p)
{
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr) {
        return;
    }
    CAttrMap args;
    args.setDouble(CString("x"), p.x);
    args.setDouble(CString("y"), p.y);
    if (CError* err = renderer->runEvent(CString("move-mouse-cursor"), args)) {
        logErrors(err);
        freeError(err);
    }
}

void CView::showCursor(bool show)
{
    if (m_windowSharedData != nullptr) {
        m_windowSharedData->showCursor(show);
    }
}

void CView::listenWindowRender(const CString& handler)
{
    const CView* root = m_rootView != nullptr ? m_rootView : this;
    listenObject(root->getAttrString("window"), CString("render"), handler);
}

CError* CView::forwardMouseWheel(CAttrMap& args)
{
    if (CView* bar = CTextView::getVScroller(this)) {
        if (CError* err = bar->runEvent(CString("mouse-wheel"), args)) {
            return makeError(err, kCViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// ---- images and painting --------------------------------------------------------------------------

CView* CView::getTopLevelRootView() const
{
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr) {
        return nullptr;
    }
    CWindowRenderer* top = renderer->getTopWindow();
    return top != nullptr ? top->getRootView() : nullptr;
}

void CView::prepareColorStates()
{
    if (m_colorSet == nullptr || m_isColorSetShared) {
        return;
    }
    const CViewStateSet* states = getStates();
    if (states != nullptr) {
        m_colorSet->addState(states->targetLook.colorState);
        m_colorSet->activateState(states->currentLook.colorState);
    } else {
        m_colorSet->activateState(CString());
    }
    m_colorSet->update();
}

const CString& CView::currentImageSetRange() const
{
    const CViewStateSet* states = getStates();
    const CString& lookRange = states != nullptr ? states->currentLook.imageSetRange : emptyString;
    return !lookRange.isEmpty() ? lookRange : getAttrString("image-set-range");
}

CImageRange CView::getImageRange(const CString& name) const
{
    if (m_imageSet == nullptr) {
        return CImageRange{};
    }
    const auto* node = m_imageSet->ranges().find(name.isEmpty() ? currentImageSetRange() : name);
    return node != nullptr ? node->value : CImageRange{};
}

CImage* CView::findImageAt(std::int64_t n, bool useRange) const
{
    if (m_imageSet == nullptr) {
        return nullptr;
    }
    if (useRange) {
        n += m_imageSet->findRange(currentImageSetRange());
    }
    if (n < 0 || n >= m_imageSet->images().count()) {
        return nullptr;
    }
    CImage* image = m_imageSet->imageAt(static_cast<std::int32_t>(n));
    return image != nullptr && image->layers().count() > 0 ? image : nullptr;
}

void CView::getAlignedImageCoords(std::int32_t n, bool useRange, std::int32_t alignH, std::int32_t alignV,
                                  std::int32_t slot, std::int32_t& x, std::int32_t& y)
{
    if (slot == 0) {
        const CString& name = getFullName();
        logLine(name.isEmpty() ? "getAlignedImageCoords CLIP 0" : "getAlignedImageCoords CLIP 0 // %s",
                CString::initNarrowCopy(name).data8());
    }
    if (slot < 0 || slot >= m_imageSlots.count()) {
        return;
    }
    const CImage* image = findImageAt(n, useRange);
    if (image == nullptr) {
        return;
    }
    const CImageLayer* first = image->layers()[0];
    const double factor = first->invScale * windowScale();
    const std::int64_t w = static_cast<std::int64_t>(factor * (first->width + first->extraWidth));
    const std::int64_t h = static_cast<std::int64_t>(factor * (first->height + first->extraHeight));
    const CIntRect& f = m_imageSlots[slot]->fullRect;
    const auto place = [](std::int32_t align, std::int64_t start, std::int64_t room, std::int64_t size) -> std::int64_t {
        if (align == 1) {
            return start + room - size;
        }
        if (align == 0) {
            return start + roundToInt64(static_cast<double>(room - size) * 0.5);
        }
        return start;
    };
    x = static_cast<std::int32_t>(place(alignH, f.x, f.width, w));
    y = static_cast<std::int32_t>(place(alignV, f.y, f.height, h));
}

void CView::getImageSize(std::int32_t n, bool useRange, double& width, double& height, bool atWindowScale)
{
    width = 0.0;
    height = 0.0;
    const CImage* image = findImageAt(n, useRange);
    if (image == nullptr) {
        return;
    }
    const CImageLayer* first = image->layers()[0];
    const double factor = first->invScale * (atWindowScale ? windowScale() : 1.0);
    width = std::trunc(factor * (first->width + first->extraWidth));
    height = std::trunc(factor * (first->height + first->extraHeight));
}

void CView::getImageColor(std::int32_t n, bool useRange, CColor*& color, std::int32_t& fillShade)
{
    color = nullptr;
    fillShade = 0;
    const CImage* image = findImageAt(n, useRange);
    if (image == nullptr || m_colorSet == nullptr) {
        return;
    }
    const CImageLayer* first = image->layers()[0];
    color = m_colorSet->getColor(first->colorSlot);
    fillShade = first->fillShade;
}

void CView::prepareImage(CImageDraw& out, std::uint32_t n, bool useRange, bool plainOpacity, CColor* color,
                         double opacity)
{
    const CImage* image = findImageAt(n, useRange);
    if (image == nullptr) {
        out.layers.clear();
        return;
    }
    const std::int32_t count = image->layers().count();
    out.layers.setCount(count);
    for (std::int32_t k = 0; k < count; ++k) {
        CImageLayer* layer = image->layers()[k];
        CColor* layerColor = k == 0 && color != nullptr ? color
                             : m_colorSet != nullptr     ? m_colorSet->getSlotColor(layer->colorSlot)
                                                         : nullptr;
        prepareLayerDraw(out.layers[k], layer, layerColor, false, plainOpacity, opacity);
    }
    const CImageLayer* first = image->layers()[0];
    const double factor = first->invScale * windowScale();
    out.width = static_cast<std::int32_t>((first->width + first->extraWidth) * factor);
    out.height = static_cast<std::int32_t>((first->height + first->extraHeight) * factor);
}

void CView::prepareLayerDraw(CLayerDraw*& out, CImageLayer* layer, CColor* color, bool textColor, bool plainOpacity,
                             double opacity)
{
    if (m_windowSharedData == nullptr) {
        out = nullptr;
        return;
    }
    CLayerDraw* draw = m_windowSharedData->takeLayerDraw();
    out = draw;
    if (m_isDrawnDisabled && m_colorSet != nullptr) {
        m_colorSet->update();
        color = textColor ? m_colorSet->getDisabledTextColor() : m_colorSet->getDisabledColor();
    }
    m_windowSharedData->queueLayerDraw(draw, layer, color, plainOpacity, opacity * getEffectiveDrawOpacity(),
                                       windowScale());
}

bool CView::slotClip(const CSector& sector, std::int32_t slot, bool slotOneIsClip, CIntRect& out) const
{
    if (slot == 1 && slotOneIsClip) {
        out = sector.clipRect;
        return !out.isEmpty();
    }
    if (slot < 0 || slot >= m_imageSlots.count()) {
        return false;
    }
    return clipSlotToSector(*m_imageSlots[slot], sector, out);
}

namespace {

// Tile starts along one axis: the first start at or left of the sector's edge on the grid of
// pitch anchored at origin, and the number of tiles up to the sector's far edge.
void tileSpan(std::int64_t origin, std::int64_t pitch, std::int64_t sectorStart, std::int64_t sectorSize,
              std::int64_t& first, std::int64_t& count)
{
    if (origin < sectorStart) {
        origin = sectorStart - (sectorStart - origin) % pitch;
    }
    first = origin;
    if (first > sectorStart) {
        first -= ((first - sectorStart + pitch - 1) / pitch) * pitch;
    }
    count = 0;
    for (std::int64_t at = first; at < sectorStart + sectorSize; at += pitch) {
        ++count;
    }
}

} // namespace

void CView::drawImage(CSector* sector, const CImageDraw& image, std::int32_t x, std::int32_t y, std::int32_t slot,
                      bool tileH, bool tileV)
{
    if (image.layers.isEmpty() || sector->target == nullptr) {
        return;
    }
    CIntRect clip;
    if (!slotClip(*sector, slot, true, clip)) {
        return;
    }
    const auto drawAt = [&](std::int64_t left, std::int64_t top) {
        for (const CLayerDraw* layer : image.layers) {
            if (layer != nullptr) {
                sector->target->drawLayer(*layer, static_cast<std::int32_t>(left - sector->x),
                                          static_cast<std::int32_t>(top - sector->y), clip);
            }
        }
    };
    if (!tileH && !tileV) {
        drawAt(x, y);
        return;
    }
    if (image.width <= 0 || image.height <= 0) {
        return;
    }
    std::int64_t firstX = x;
    std::int64_t columns = 1;
    std::int64_t firstY = y;
    std::int64_t rows = 1;
    if (tileH) {
        tileSpan(x, image.width, sector->x, sector->width, firstX, columns);
    }
    if (tileV) {
        tileSpan(y, image.height, sector->y, sector->height, firstY, rows);
    }
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < columns; ++c) {
            drawAt(firstX + c * image.width, firstY + r * image.height);
        }
    }
}

void CView::fillImageSlot(CSector* sector, std::int32_t slot, const CColor* color, std::uint32_t index)
{
    CIntRect clip;
    if (sector->target == nullptr || !slotClip(*sector, slot, true, clip)) {
        return;
    }
    if (m_isDrawnDisabled && m_colorSet != nullptr) {
        // A drawing thread reads the set as the UI thread prepared it.
        if (!CViewColorSet::isDrawingThread()) {
            m_colorSet->update();
        }
        color = m_colorSet->getDisabledColor();
    }
    if (color == nullptr) {
        return;
    }
    sector->target->fillRect(clip, *color, index, getEffectiveDrawOpacity());
}

void CView::invertImageSlot(CSector* sector, std::int32_t slot)
{
    CIntRect clip;
    if (sector->target == nullptr || !slotClip(*sector, slot, false, clip)) {
        return;
    }
    sector->target->xorRect(clip, 255, 255, 255, 64);
}

void CView::setupPolylineDraw(CPolylineDraw& draw, bool thin, bool graph, bool fill, bool opacityGradient,
                              double gradientEnds, double gradientPeak, double baseline) const
{
    if (draw.count < 2) {
        draw.operation = nullptr;
        return;
    }
    draw.opacity *= getEffectiveDrawOpacity();
    if (thin && graph && fill) {
        const CRectD& total = getArea() != nullptr ? getArea()->totalRect() : m_totalRect;
        draw.operation = &CLinearBitmap::fillGraph;
        draw.gradientHeight = total.height;
        draw.gradientTop = total.y;
        draw.gradientEnds = gradientEnds;
        draw.gradientPeak = gradientPeak;
        draw.baseline = baseline;
        draw.opacityGradient = opacityGradient;
    } else if (thin) {
        draw.operation = graph ? &CLinearBitmap::drawThinGraph : &CLinearBitmap::drawThinPolyline;
    } else if (draw.brush == nullptr) {
        draw.operation = nullptr;
    } else {
        draw.operation = graph ? &CLinearBitmap::drawBrushGraph : &CLinearBitmap::drawBrushPolyline;
    }
}

void CView::runPolylineDraw(CSector* sector, const CPolylineDraw& draw) const
{
    if (sector == nullptr || sector->target == nullptr || draw.operation == nullptr) {
        return;
    }
    (sector->target->*draw.operation)(draw, -sector->x, -sector->y, sector->clipRect);
}

void CView::drawAxisLine(CSector* sector, std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by,
                         const CColor& color, std::uint32_t index, double opacity) const
{
    if (sector == nullptr || sector->target == nullptr) {
        return;
    }
    const std::int32_t o15 = scaledToO15(opacity * 32768.0 * color.opacity());
    if (o15 < kO15Invisible) {
        return;
    }
    const std::uint8_t* value = color.entry(index);
    // Window px to the sector's pixels, in 64 bits so that far-off points cannot wrap.
    const CIntRect& clip = sector->clipRect;
    const std::int64_t x0 = static_cast<std::int64_t>(ax) - sector->x;
    const std::int64_t y0 = static_cast<std::int64_t>(ay) - sector->y;
    const std::int64_t x1 = static_cast<std::int64_t>(bx) - sector->x;
    const std::int64_t y1 = static_cast<std::int64_t>(by) - sector->y;
    const std::int64_t clipRight = static_cast<std::int64_t>(clip.x) + clip.width;
    const std::int64_t clipBottom = static_cast<std::int64_t>(clip.y) + clip.height;
    if (x0 == x1) {
        const std::int64_t top = std::max<std::int64_t>(std::min(y0, y1), clip.y);
        const std::int64_t bottom = std::min<std::int64_t>(std::max(y0, y1), clipBottom - 1);
        if (x0 >= clip.x && x0 < clipRight && top <= bottom) {
            sector->target->drawVLine(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(top),
                                      static_cast<std::int32_t>(bottom), value[0], value[1], value[2], o15);
        }
        return;
    }
    const std::int64_t left = std::max<std::int64_t>(std::min(x0, x1), clip.x);
    const std::int64_t right = std::min<std::int64_t>(std::max(x0, x1), clipRight - 1);
    if (y0 >= clip.y && y0 < clipBottom && left <= right) {
        sector->target->drawHLine(static_cast<std::int32_t>(left), static_cast<std::int32_t>(right),
                                  static_cast<std::int32_t>(y0), value[0], value[1], value[2], o15);
    }
}

void CView::paint(CView* view, CSector* sector)
{
    CLinearBitmap* const original = sector->target;
    if (original == nullptr) {
        return;
    }
    const CIntRect clip = sector->clipRect;
    const double opacity = view->getEffectiveOpacity();
    const CViewStateSet* states = view->getStates();
    CViewColorSet* colors = view->m_isColorSetShared ? nullptr : view->m_colorSet;
    CViewColorSet::DrawScope scope;
    const auto drawState = [&](const CViewLook& look) {
        if (colors != nullptr) {
            scope.select(colors, colors->findState(look.colorState));
        }
        view->draw(sector);
    };

    if (opacity < 0.99) {
        sector->opacityScratch.copyRectFrom(*original, clip);
        sector->target = &sector->opacityScratch;
    }
    CLinearBitmap* const base = sector->target;
    if (states != nullptr && states->lookMorphRunning != 0) {
        const double f = states->morphFactor;
        sector->oldStateScratch.copyRectFrom(*base, clip);
        sector->target = &sector->oldStateScratch;
        sector->imageSetRange = states->currentLook.imageSetRange;
        if (1.0 - f > 0.01) {
            drawState(states->currentLook);
            base->blendRectFrom(sector->oldStateScratch, clip, 1.0 - f);
        }
        sector->newStateScratch.copyRectFrom(*base, clip);
        sector->target = &sector->newStateScratch;
        sector->imageSetRange = states->targetLook.imageSetRange;
        if (f > 0.01) {
            drawState(states->targetLook);
            base->blendRectFrom(sector->newStateScratch, clip, f);
        }
    } else {
        static const CViewLook plainLook;
        const CViewLook& look = states != nullptr ? states->currentLook : plainLook;
        sector->imageSetRange = look.imageSetRange;
        drawState(look);
    }
    sector->target = original;
    if (view->m_isDebugArea) {
        view->invertImageSlot(sector, 1);
    }
    if (opacity < 0.99) {
        original->blendRectFrom(sector->opacityScratch, clip, opacity);
    }
}

void CView::setImageSlotRect(std::int32_t index, const CRectD& rect)
{
    if (index < 2 || index >= m_imageSlots.count()) {
        return;
    }
    CImageSlot* slot = m_imageSlots[index];
    CIntRect r = snapRect(rect);
    r.x += snapEdge(m_totalRect.x);
    r.y += snapEdge(m_totalRect.y);
    slot->fullRect = r;
    slot->rect = r;
    slot->clipToParent();
}

void CView::clearImageSlot(std::int32_t index)
{
    if (index < 2 || index >= m_imageSlots.count()) {
        return;
    }
    CImageSlot* slot = m_imageSlots[index];
    slot->fullRect = CIntRect{};
    slot->rect = CIntRect{};
    slot->clipToParent();
}

} // namespace kep
