#include "UI/CWindowRenderer.h"

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CConsole.h"
#include "Core/CObjectEventBridge.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceClientConnector.h"
#include "Platform/Clock.h"
#include "UI/CIntervalTimer.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowBackendLink.h"
#include "UI/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kep {

namespace {

constexpr const char* kSourcePath = "UI/CWindowRenderer";
constexpr double kEpsilon = 2.2204461e-16;
// Owner chains deeper than this are taken as broken (a window cannot own itself).
constexpr int kMaxOwnerDepth = 64;

double roundHalfAway(double x) noexcept
{
    return x < 0.0 ? -std::floor(0.5 - x) : std::floor(x + 0.5);
}

} // namespace

void CWindowRenderer::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CWindowRenderer::attrIsRetinaMode>("is-retina-mode");
    info.addAttr<&CWindowRenderer::attrXY>("x");
    info.addAttr<&CWindowRenderer::attrXY>("y");
    info.addEvent<&CWindowRenderer::onActivateWindow>("activate-window");
    info.addEvent<&CWindowRenderer::onAutoClickTimer>("auto-click-timer");
    info.addEvent<&CWindowRenderer::onChangeKeyFocus>("change-key-focus");
    info.addEvent<&CWindowRenderer::onCloseApp>("close-app");
    info.addEvent<&CWindowRenderer::onCloseWindow>("close-window");
    info.addEvent<&CWindowRenderer::onConstrainWindow>("constrain-window");
    info.addEvent<&CWindowRenderer::onContentReady>("content-ready");
    info.addEvent<&CWindowRenderer::onDeactivateTimer>("deactivate-timer");
    info.addEvent<&CWindowRenderer::onDeactivateWindow>("deactivate-window");
    info.addEvent<&CWindowRenderer::onDropFiles>("drop-files");
    info.addEvent<&CWindowRenderer::onFocusLost>("focus-lost");
    info.addEvent<&CWindowRenderer::onKeyPress>("key-press");
    info.addEvent<&CWindowRenderer::onKeyRelease>("key-release");
    info.addEvent<&CWindowRenderer::onMinimizeWindow>("minimize-window");
    info.addEvent<&CWindowRenderer::onMouseButton>("mouse-button");
    info.addEvent<&CWindowRenderer::onMouseExit>("mouse-exit");
    info.addEvent<&CWindowRenderer::onMouseMove>("mouse-move");
    info.addEvent<&CWindowRenderer::onMouseWheel>("mouse-wheel");
    info.addEvent<&CWindowRenderer::onMouseXbutton>("mouse-xbutton");
    info.addEvent<&CWindowRenderer::onMoveMouseCursor>("move-mouse-cursor");
    info.addEvent<&CWindowRenderer::onPaint>("paint");
    info.addEvent<&CWindowRenderer::onPerformCloseWindow>("perform-close-window");
    info.addEvent<&CWindowRenderer::onPopupChanged>("popup-changed");
    info.addEvent<&CWindowRenderer::onPopupClose>("popup-close");
    info.addEvent<&CWindowRenderer::onPopupPositionTimer>("popup-position-timer");
    info.addEvent<&CWindowRenderer::onRenderTimer>("render-timer");
    info.addEvent<&CWindowRenderer::onResetAutoClick>("reset-auto-click");
    info.addEvent<&CWindowRenderer::onUpdateActualPosTimer>("update-actual-pos-timer");
    info.addEvent<&CWindowRenderer::onUpdatePixelSize>("update-pixel-size");
    info.addEvent<&CWindowRenderer::onUpdateWindowBounds>("update-window-bounds");
    info.addEvent<&CWindowRenderer::onUpdateWindowOrigin>("update-window-origin");
    info.addEvent<&CWindowRenderer::onUpdateWindowScale>("update-window-scale");
    info.addEvent<&CWindowRenderer::onWrapAroundMouseCursor>("wrap-around-mouse-cursor");
}

CError* CWindowRenderer::fail(CError* err, std::int32_t line) const
{
    return makeError(err, kSourcePath, line, getFullName());
}

CWindowSharedData* CWindowRenderer::getSharedData() const
{
    return dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
}

double CWindowRenderer::getDisplayScale() const noexcept
{
    const CViewArea* area = m_rootView != nullptr ? m_rootView->getArea() : nullptr;
    return area != nullptr && area->scale() != nullptr ? area->scale()->pixelScale : 1.0;
}

double CWindowRenderer::getWindowScale() const noexcept
{
    const CViewArea* area = m_rootView != nullptr ? m_rootView->getArea() : nullptr;
    return area != nullptr && area->scale() != nullptr ? area->scale()->windowScale : 1.0;
}

double CWindowRenderer::readUIScale()
{
    const CString text = CAppData::loadString(CAppData::localStore(), CString("ui-scale"), CString("1.0"));
    const CString narrow = CString::initNarrowCopy(text);
    char* end = nullptr;
    const double scale = std::strtod(narrow.data8(), &end);
    if (end == narrow.data8() || *end != '\0' || !std::isfinite(scale) || scale <= 0.0) {
        return 1.0;
    }
    return scale;
}

// ---- object phases --------------------------------------------------------------------------------

CError* CWindowRenderer::init()
{
    if (CError* err = CObject::init()) {
        return fail(err, __LINE__);
    }
    char line[1024];
    const double seconds = static_cast<double>(platform::monotonicNanos()) * 1e-9;
    std::snprintf(line, sizeof line, "Open window on: %.4f s", seconds);
    printWithFullName(line);
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        printWithFullName("Unable to find object 'ui.window-shared-data'");
    }
    m_isMainWindow = getAttrBool("is-main-window");
    m_rootView = dynamic_cast<CView*>(getParent());
    if (m_rootView == nullptr) {
        return makeError(nullptr, kSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_init_NoRootView Unable to find root view.");
    }
    if (CError* err = m_rootView->setAttributeLiteral(CString("window"), getFullName(), true)) {
        return fail(err, __LINE__);
    }
    if (CError* err = updateScale(true)) {
        return fail(err, __LINE__);
    }
    m_sectorMap = m_rootView->getSectorMap();
    if (m_sectorMap == nullptr) {
        return makeError(nullptr, kSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_init_NoSectorMap Unable to find sector map.");
    }
    if (shared != nullptr) {
        if (CError* err = shared->registerWindow(this)) {
            return fail(err, __LINE__);
        }
    }
    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    if (getThreadContext(thread, bridge) == nullptr || thread != std::this_thread::get_id()) {
        return makeError(nullptr, kSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");
    }
    m_windowX = m_rootView->getAttrInt("window-x");
    m_windowY = m_rootView->getAttrInt("window-y");
    if (CError* err = setAttrDouble(CString("x"), m_windowX, false)) {
        return fail(err, __LINE__);
    }
    if (CError* err = setAttrDouble(CString("y"), m_windowY, false)) {
        return fail(err, __LINE__);
    }
    m_x = m_windowX;
    m_y = m_windowY;
    m_isHelperWindow = m_rootView->getAttrBool("is-helper-window");
    m_isPopupWindow = m_rootView->getAttrBool("is-popup-window");
    if (m_isPopupWindow && shared != nullptr) {
        const CString& openerPath = m_rootView->getAttrString("opener");
        shared->setActivePopup(openerPath.isEmpty() ? nullptr : findObject(openerPath), this);
    }
    m_isPositionStored = m_rootView->getAttrBool("is-window-position-stored");
    m_isPositionStoredGlobally = m_rootView->getAttrBool("is-window-position-stored-globally");
    if (m_isMainWindow) {
        // Messages the audio side queued before the editor opened arrive with the first frame.
        auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client")));
        if (client != nullptr && client->getClientConnector() != nullptr) {
            if (CError* err = client->getClientConnector()->poll()) {
                return fail(err, __LINE__);
            }
        }
    }
    return nullptr;
}

CError* CWindowRenderer::initTemplateChilds()
{
    if (CError* err = CObject::initTemplateChilds()) {
        return fail(err, __LINE__);
    }
    if (m_isMainWindow) {
        if (CWindowSharedData* shared = getSharedData()) {
            shared->setMainWindow(this);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return fail(err, __LINE__);
    }
    m_autoClickTimer = nullptr;
    m_deactivateTimer = nullptr;
    if (m_rootView != nullptr && m_rootView->getAttrDouble("auto-click-timeout") > 0.0) {
        if (CError* err = findObjectChecked(m_autoClickTimer, CString(".auto-click-timer"))) {
            return fail(err, __LINE__);
        }
    }
    if (m_isPopupWindow) {
        if (CError* err = findObjectChecked(m_deactivateTimer, CString(".deactivate-timer"))) {
            return fail(err, __LINE__);
        }
    }
    if (CError* err = findObjectChecked(m_renderTimer, CString(".render-timer"))) {
        return fail(err, __LINE__);
    }
    if (CError* err = findObjectChecked(m_updateActualPosTimer, CString(".update-actual-pos-timer"))) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

void CWindowRenderer::detach()
{
    storeWindowPosition();
    // The window's entry in its top-level window's popup list goes with it.
    const CString tag = m_rootView != nullptr ? m_rootView->getAttrString("window-tag") : CString();
    if (!tag.isEmpty()) {
        if (CView* top = m_rootView->getTopLevelRootView()) {
            top->removePopupWindow(tag);
        }
    }
    if (CWindowSharedData* shared = getSharedData()) {
        if (CError* err = shared->unregisterWindow(this)) {
            logErrors(err);
            freeError(err);
        }
    }
    // Whatever kind of window this is, the keyboard slot must not name it once it is gone.
    CWindowSharedData::releaseKeyboard(this);
    if (m_contentView != 0) {
        CWindowBackendLink::backendOf(*this).destroyView(m_contentView);
        m_contentView = 0;
    }
    m_isShown = false;
    CObject::detach();
}

// ---- scale and position ---------------------------------------------------------------------------

CError* CWindowRenderer::updateScale(bool isInit)
{
    double visual = getRoot()->getAttrDouble("VisualScale");
    if (!(std::fabs(visual) > std::fabs(visual) * kEpsilon) || !std::isfinite(visual)) {
        visual = readUIScale();
    }
    double backing = 1.0;
    if (!isInit && m_contentView != 0) {
        backing = CWindowBackendLink::backendOf(*this).backingScale(m_contentView);
        if (!(backing > 0.01) || !std::isfinite(backing)) {
            backing = 1.0;
        }
    }
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* main = shared != nullptr ? shared->getMainWindow() : nullptr;
    if (main == nullptr && m_isMainWindow) {
        main = this;
    }
    const double display = main != nullptr && main->getAttrBool("is-retina-mode") ? 2.0 : backing;
    const double window = visual * display;
    CViewArea* area = m_rootView != nullptr ? m_rootView->getArea() : nullptr;
    if (area == nullptr || area->scale() == nullptr) {
        return nullptr;
    }
    CWindowScale* record = area->scale();
    if (!isInit && display == record->pixelScale && window == record->windowScale) {
        return nullptr;
    }
    record->pixelScale = display;
    record->pixelScaleInv = 1.0 / display;
    record->windowScale = window;
    record->windowScaleInv = 1.0 / window;
    area->setScale(window, display);
    if (isInit) {
        return nullptr;
    }
    if (CError* err = restoreWindowPosition()) {
        return fail(err, __LINE__);
    }
    if (CError* err = m_rootView->updateLayout()) {
        return fail(err, __LINE__);
    }
    if (CError* err = updateWindowGeometry()) {
        return fail(err, __LINE__);
    }
    m_rootView->invalidate();
    return nullptr;
}

CError* CWindowRenderer::attrIsRetinaMode(const CAttrValue& value)
{
    CWindowSharedData* shared = getSharedData();
    if (shared != nullptr && shared->getMainWindow() == this) {
        const std::int32_t flag = value.getBool(false) ? 1 : 0;
        // A copy: a window's scale change may register or close windows.
        const CStringList windows(shared->getWindowList());
        for (std::int32_t i = 0; i < windows.count(); ++i) {
            auto* other = dynamic_cast<CWindowRenderer*>(findObject(*windows[i]));
            if (other == nullptr || other == this) {
                continue;
            }
            if (CError* err = other->setAttrInt(CString("is-retina-mode"), flag, true)) {
                return fail(err, __LINE__);
            }
        }
    }
    if (CError* err = updateScale(false)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::attrXY(const CAttrValue&)
{
    m_x = getAttrInt("x");
    m_y = getAttrInt("y");
    if (CError* err = updateWindowGeometry()) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::updateActualPos(bool quiet)
{
    if (m_contentView != 0) {
        platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
        if (backend.isViewAlive(m_contentView)) {
            const platform::Point p = backend.viewScreenTopLeft(m_contentView);
            m_actualX = p.x;
            m_actualY = p.y;
            if (!quiet) {
                m_x = m_actualX;
                m_y = m_actualY;
            }
        }
    }
    if (quiet) {
        return nullptr;
    }
    const struct {
        const char* name;
        double value;
    } attrs[] = {{"actual-x", m_actualX}, {"actual-y", m_actualY}, {"x", m_x}, {"y", m_y}};
    for (const auto& a : attrs) {
        if (CError* err = setAttrDouble(CString(a.name), a.value, false)) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CRectD CWindowRenderer::getScreenContentRect()
{
    freeError(updateActualPos(true));
    const CViewArea* area = m_rootView != nullptr ? m_rootView->getArea() : nullptr;
    const double b = getDisplayScale();
    if (area == nullptr) {
        return CRectD{m_actualX, m_actualY, 0.0, 0.0};
    }
    return CRectD{m_actualX, m_actualY, area->totalRect().width / b, area->totalRect().height / b};
}

CWindowRenderer* CWindowRenderer::getOwnerWindow() const
{
    auto* ownerView = m_rootView != nullptr ? dynamic_cast<CView*>(m_rootView->getParent()) : nullptr;
    return ownerView != nullptr ? ownerView->getWindowRenderer() : nullptr;
}

CWindowRenderer* CWindowRenderer::getTopWindow()
{
    CWindowRenderer* top = this;
    for (int depth = 0; depth < kMaxOwnerDepth; ++depth) {
        CWindowRenderer* owner = top->getOwnerWindow();
        if (owner == nullptr || owner == top) {
            break;
        }
        top = owner;
    }
    return top;
}

CError* CWindowRenderer::updateWindowGeometry()
{
    return nullptr;
}

CError* CWindowRenderer::moveWindow()
{
    return nullptr;
}

// ---- position memory ------------------------------------------------------------------------------

CAppData* CWindowRenderer::positionStore() const
{
    return m_isPositionStoredGlobally ? static_cast<CAppData*>(CAppData::globalStore())
                                      : static_cast<CAppData*>(CAppData::localStore());
}

CString CWindowRenderer::positionKey() const
{
    CString key("winpos-");
    if (CWindowRenderer* owner = getOwnerWindow(); owner != nullptr && owner->m_rootView != nullptr) {
        key.append(owner->m_rootView->getAttrString("window-position-id"));
        key.appendText("-");
    }
    key.append(m_rootView->getAttrString("window-position-id"));
    return key;
}

void CWindowRenderer::storeWindowPosition()
{
    if (!m_isPositionStored || !m_hadMouseMove || m_rootView == nullptr) {
        return;
    }
    const CString key = positionKey();
    if (CError* err = updateActualPos(true)) {
        logErrors(err);
        freeError(err);
    }
    double px = m_actualX;
    double py = m_actualY;
    if (CWindowRenderer* owner = getOwnerWindow()) {
        if (CError* err = owner->updateActualPos(true)) {
            logErrors(err);
            freeError(err);
        }
        const double factor = owner->getDisplayScale() / owner->getWindowScale();
        px = (px - owner->m_actualX) * factor;
        py = (py - owner->m_actualY) * factor;
    }
    char value[64];
    std::snprintf(value, sizeof value, "%.0f %.0f", roundHalfAway(px), roundHalfAway(py));
    CAppData* store = positionStore();
    CAppData::saveString(store, key, CString(value), this);
}

CError* CWindowRenderer::restoreWindowPosition()
{
    if (!m_isPositionStored || m_rootView == nullptr || !m_rootView->getAttrBool("is-window-position-storing-enabled")) {
        return nullptr;
    }
    CWindowRenderer* owner = getOwnerWindow();
    if (owner != nullptr && owner->m_rootView != nullptr &&
        owner->m_rootView->getAttrString("window-position-id").isEmpty()) {
        printWithFullName("Parent window position ID is empty.");
        return nullptr;
    }
    if (m_rootView->getAttrString("window-position-id").isEmpty()) {
        return makeError(nullptr, kSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");
    }
    CAppData* store = positionStore();
    const CString value = CAppData::loadString(store, positionKey(), CString());
    if (value.isEmpty()) {
        return nullptr;
    }
    platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    const std::vector<platform::Screen> screens = backend.screens();
    platform::Rect screen;
    platform::Point base;
    if (owner != nullptr) {
        if (CError* err = owner->updateActualPos(true)) {
            logErrors(err);
            freeError(err);
        }
        base = platform::Point{owner->m_actualX, owner->m_actualY};
        const auto found = platform::screenContaining(screens, base);
        if (!found) {
            return nullptr;
        }
        screen = screens[*found].visibleFrame;
    }
    CStringList parts;
    value.split(parts, U' ', true, true);
    if (parts.count() != 2) {
        return nullptr;
    }
    double px = static_cast<double>(std::strtol(CString::initNarrowCopy(*parts[0]).data8(), nullptr, 10));
    double py = static_cast<double>(std::strtol(CString::initNarrowCopy(*parts[1]).data8(), nullptr, 10));
    // Out-of-range numbers read as 0, as any part that is not a 32-bit number.
    if (std::fabs(px) > 2147483647.0) {
        px = 0.0;
    }
    if (std::fabs(py) > 2147483647.0) {
        py = 0.0;
    }
    if (owner != nullptr) {
        const double factor = owner->getWindowScale() / owner->getDisplayScale();
        px = px * factor + base.x;
        py = py * factor + base.y;
    } else {
        const auto found = platform::screenContaining(screens, platform::Point{px, py});
        if (!found) {
            return nullptr;
        }
        screen = screens[*found].visibleFrame;
    }
    const CViewArea* area = m_rootView->getArea();
    const double b = getDisplayScale();
    const double w = area != nullptr ? area->totalRect().width / b : 0.0;
    const double h = area != nullptr ? area->totalRect().height / b : 0.0;
    const double x = std::max(screen.x, std::min(px, screen.x + screen.width - w));
    const double y = std::max(screen.y, std::min(py, screen.y + screen.height - h));
    if (CError* err = setAttrDouble(CString("x"), x, false)) {
        return fail(err, __LINE__);
    }
    if (CError* err = setAttrDouble(CString("y"), y, true)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// ---- popups and closing ---------------------------------------------------------------------------

CError* CWindowRenderer::onActivateWindow()
{
    CWindowSharedData* shared = getSharedData();
    CView* popupRoot = shared != nullptr ? shared->getActivePopupRootView() : nullptr;
    CWindowRenderer* popup = shared != nullptr ? shared->getActivePopup() : nullptr;
    if (popupRoot == nullptr || popup == nullptr || m_rootView == nullptr) {
        return nullptr;
    }
    const CString& own = m_rootView->getFullName();
    if (m_rootView == popupRoot || own.startsWith(CString::initConcat(popupRoot->getFullName(), "."))) {
        if (CError* err = popup->setAttrInt(CString("popup-deactivated"), 0, true)) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onDeactivateWindow()
{
    CWindowSharedData* shared = getSharedData();
    if (shared != nullptr && shared->getActivePopup() == this) {
        if (CError* err = setAttrInt(CString("popup-deactivated"), 1, true)) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onDeactivateTimer()
{
    if (getAttrBool("popup-deactivated")) {
        if (CError* err = runEvent(CString("close-window"))) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onPopupChanged(CAttrMap& args)
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    const CAttrValue* openerValue = args.get(CString("opener"));
    const CAttrValue* popupValue = args.get(CString("popup"));
    CObject* opener = nullptr;
    if (openerValue != nullptr && !openerValue->getString().isEmpty()) {
        opener = findObject(openerValue->getString());
    }
    CWindowRenderer* popup = nullptr;
    if (popupValue != nullptr && !popupValue->getString().isEmpty()) {
        if (CObject* popupView = findObject(popupValue->getString())) {
            const CString& window = popupView->getAttrString("window");
            popup = window.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(window));
        }
    }
    shared->setActivePopup(opener, popup);
    return nullptr;
}

CError* CWindowRenderer::onPopupClose()
{
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* popup = shared != nullptr ? shared->getActivePopup() : nullptr;
    if (popup != nullptr) {
        if (CError* err = popup->runEvent(CString("close-window"))) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onPopupPositionTimer()
{
    CObject* ownerObject = nullptr;
    if (m_isPopupWindow) {
        CWindowSharedData* shared = getSharedData();
        if (shared != nullptr && !shared->getOpenerPath().isEmpty()) {
            ownerObject = findObject(shared->getOpenerPath());
        }
    } else if (m_isHelperWindow && m_rootView != nullptr) {
        ownerObject = m_rootView->getParent();
    }
    auto* ownerView = dynamic_cast<CView*>(ownerObject);
    CWindowRenderer* owner = ownerView != nullptr ? ownerView->getWindowRenderer() : nullptr;
    if (owner == nullptr || !owner->m_isShown || owner->m_contentView == 0) {
        return nullptr;
    }
    const platform::Rect frame = CWindowBackendLink::backendOf(*this).windowFrame(owner->m_contentView);
    if (m_ownerLastX == 0.0 && m_ownerLastY == 0.0) {
        m_ownerLastX = frame.x;
        m_ownerLastY = frame.y;
    }
    if (frame.x == m_ownerLastX && frame.y == m_ownerLastY) {
        return nullptr;
    }
    if (m_isHelperWindow) {
        if (CError* err = owner->runEvent(CString("focus-lost"))) {
            return fail(err, __LINE__);
        }
    }
    if (CError* err = runEvent(CString("close-window"))) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onCloseWindow()
{
    CWindowSharedData* shared = getSharedData();
    if (shared == nullptr) {
        return nullptr;
    }
    if (CError* err = shared->requestCloseWindow(this)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onPerformCloseWindow()
{
    platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    if (m_isShown && !m_isEmbedded && m_contentView != 0) {
        backend.orderOut(m_contentView);
    }
    CWindowSharedData* shared = getSharedData();
    CError* closedError = nullptr;
    if (m_isPopupWindow && shared != nullptr) {
        if (!shared->getOpenerPath().isEmpty()) {
            if (CObject* opener = findObject(shared->getOpenerPath())) {
                closedError = opener->runEvent(CString("popup-closed"));
            }
        }
        // Cleared also when the opener failed: an invisible popup would go on catching clicks.
        shared->setActivePopup(nullptr, nullptr);
    }
    CWindowSharedData::releaseKeyboard(this);
    if (m_contentView != 0) {
        backend.destroyView(m_contentView);
        m_contentView = 0;
        if (shared != nullptr) {
            shared->showCursorForced();
        }
    }
    m_isShown = false;
    if (m_rootView != nullptr) {
        m_rootView->releaseBridged();
    }
    return closedError != nullptr ? fail(closedError, __LINE__) : nullptr;
}

CError* CWindowRenderer::onCloseApp()
{
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* main = shared != nullptr ? shared->getMainWindow() : nullptr;
    if (main == nullptr || main->m_isEmbedded || main->m_rootView == nullptr) {
        return nullptr;
    }
    if (CError* err = main->m_rootView->runEvent(CString("close-window"))) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onMinimizeWindow()
{
    if (m_contentView != 0 && !m_isEmbedded) {
        CWindowBackendLink::backendOf(*this).miniaturize(m_contentView);
    }
    return nullptr;
}

// ---- position and scale events --------------------------------------------------------------------

CError* CWindowRenderer::onUpdateActualPosTimer()
{
    return updateActualPos(true);
}

CError* CWindowRenderer::onUpdateWindowOrigin()
{
    if (CError* err = updateActualPos(false)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onUpdatePixelSize()
{
    m_isFirstPaintPending = true;
    if (CError* err = updateScale(false)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& args)
{
    if (CError* err = updateWindowGeometry()) {
        return fail(err, __LINE__);
    }
    if (args.getBool(CString("is-winsize"))) {
        if (CError* err = moveWindow()) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap& args)
{
    const CAttrValue* mode = args.get(CString("mode"));
    const std::int32_t m = mode != nullptr ? mode->getInt(-1) : -1;
    if (m == 1) {
        storeWindowPosition();
        return nullptr;
    }
    if (m == 2) {
        if (CError* err = updateScale(false)) {
            return fail(err, __LINE__);
        }
        return nullptr;
    }
    return makeError(nullptr, kSourcePath, __LINE__, getFullName(),
                     "@kepstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.");
}

CError* CWindowRenderer::onConstrainWindow()
{
    if (CError* err = moveWindow()) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// ---- filled in by the render loop, the native window and the input layers -------------------------

CError* CWindowRenderer::onAutoClickTimer()
{
    return nullptr;
}

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap&)
{
    return nullptr;
}

CError* CWindowRenderer::onContentReady()
{
    return nullptr;
}

CError* CWindowRenderer::onDropFiles(CAttrMap&)
{
    return nullptr;
}

CError* CWindowRenderer::onFocusLost()
{
    return nullptr;
}

CError* CWindowRenderer::onKeyPress(CAttrMap&)
{
    return nullptr;
}

CError* CWindowRenderer::onKeyRelease(CAttrMap&)
{
    return nullptr;
}

CError* CWindowRenderer::onMouseButton(CAttrMap&)
{
    return nullptr;
}

CError* CWindowRenderer::onMouseExit()
{
    m_isPointerInside = false;
    return nullptr;
}

CError* CWindowRenderer::onMouseMove(CAttrMap&)
{
    m_hadMouseMove = true;
    m_isPointerInside = true;
    return nullptr;
}

CError* CWindowRenderer::onMouseWheel(CAttrMap&)
{
    return nullptr;
}

bool CWindowRenderer::runMouseWheel(bool down)
{
    CAttrMap args;
    args.setInt("delta", down ? -1 : 1);
    if (CWindowSharedData* shared = getSharedData()) {
        const CHIDInfo& hid = shared->getHIDInfo();
        args.setDouble("x", hid.x);
        args.setDouble("y", hid.y);
        args.setInt("is-button-l", hid.isButtonL);
        args.setInt("is-button-r", hid.isButtonR);
        args.setInt("is-alt", hid.isAlt);
        args.setInt("is-ctrl", hid.isCtrl);
        args.setInt("is-shift", hid.isShift);
    }
    if (CError* err = runEvent(CString("mouse-wheel"), args)) {
        logErrors(err);
        freeError(err);
    }
    return true;
}

CError* CWindowRenderer::onMouseXbutton(CAttrMap&)
{
    return nullptr;
}

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& args)
{
    CWindowBackendLink::backendOf(*this).warpPointer(platform::Point{args.getDouble("x"), args.getDouble("y")});
    return nullptr;
}

CError* CWindowRenderer::onPaint(CAttrMap&)
{
    return nullptr;
}

CError* CWindowRenderer::onRenderTimer()
{
    return nullptr;
}

CError* CWindowRenderer::onResetAutoClick()
{
    return nullptr;
}

CError* CWindowRenderer::onWrapAroundMouseCursor()
{
    return nullptr;
}

// ---- sector painting helper -----------------------------------------------------------------------

void CWindowRenderer::subtractRect(const CIntRect& a, const CIntRect& b, CArray<CIntRect, 4>& out)
{
    const std::int64_t ax1 = std::int64_t(a.x) + a.width;
    const std::int64_t ay1 = std::int64_t(a.y) + a.height;
    const std::int64_t bx1 = std::int64_t(b.x) + b.width;
    const std::int64_t by1 = std::int64_t(b.y) + b.height;
    if (ax1 <= b.x || ay1 <= b.y || bx1 <= a.x || by1 <= a.y) {
        out.add(a);
        return;
    }
    const std::int32_t left = std::max(a.x, b.x);
    const std::int32_t right = static_cast<std::int32_t>(std::min(ax1, bx1));
    const std::int32_t top = std::max(a.y, b.y);
    const std::int32_t bottom = static_cast<std::int32_t>(std::min(ay1, by1));
    if (a.x < b.x) {
        out.add(CIntRect{a.x, a.y, left - a.x, a.height});
    }
    if (ax1 > bx1) {
        out.add(CIntRect{right, a.y, static_cast<std::int32_t>(ax1 - right), a.height});
    }
    if (a.y < b.y) {
        out.add(CIntRect{left, a.y, right - left, top - a.y});
    }
    if (ay1 > by1) {
        out.add(CIntRect{left, bottom, right - left, static_cast<std::int32_t>(ay1 - bottom)});
    }
}

} // namespace kep
