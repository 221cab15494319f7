/*
 * Runs the native window of one root view: makes and destroys it, keeps its place and scale, and
 * paints it sector by sector. Back-end events enter through windowEvent and run as named events:
 * "content-ready" shows the window, each render tick does the layout and asks for dirty areas to
 * be painted, and "paint" renders the dirty sectors, with worker threads when that pays, and
 * copies them to the screen. Areas are measured in pixels, window positions in the back-end's
 * units, with the display scale between them. The render timer sleeps when nothing is due, so new
 * work has to call wakeRenderLoop.
 */
#include "UI/CWindowRenderer.h"

#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceClientConnector.h"
#include "Platform/Clock.h"
#include "Platform/SystemInfo.h"
#include "UI/CExprNetwork.h"
#include "UI/CFileDialog.h"
#include "UI/CImageSlot.h"
#include "UI/CIntervalTimer.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowBackendLink.h"
#include "UI/CWindowRendererThread.h"
#include "UI/CWindowSharedData.h"
#include "UI/UIScale.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kep {

namespace {

constexpr const char* kCWindowRendererSourcePath = "UI/CWindowRenderer";
// Owner chains deeper than this are taken as broken (a window cannot own itself).
constexpr int kMaxOwnerDepth = 64;
// While nothing else ticks, a popup looks this often whether its owner window moved (the window
// system tells no embedded view that the host's window moved), so an idle editor with a popup
// open wakes its host's loop four times a second instead of at every frame.
constexpr std::uint64_t kOwnerCheckNanos = 250'000'000;

} // namespace

void CWindowRenderer::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CWindowRenderer::attrIsRetinaMode>("is-retina-mode");
    info.addAttr<&CWindowRenderer::attrXY>("x");
    info.addAttr<&CWindowRenderer::attrXY>("y");
    info.addEvent<&CWindowRenderer::onActivateWindow>("activate-window");
    // A timer's event has the same name as the timer child: showWindow listens to the "tick" of a
    // child with the child's own name as the event, so the two must be renamed together.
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
    info.addEvent<&CWindowRenderer::onUpdateViewable>("update-viewable");
    info.addEvent<&CWindowRenderer::onUpdateWindowBounds>("update-window-bounds");
    info.addEvent<&CWindowRenderer::onUpdateWindowOrigin>("update-window-origin");
    info.addEvent<&CWindowRenderer::onUpdateWindowScale>("update-window-scale");
    info.addEvent<&CWindowRenderer::onWrapAroundMouseCursor>("wrap-around-mouse-cursor");
}

// Puts this window's name and the caller's place around err. The line is passed in because
// __LINE__ taken here would give the same place for every error.
CError* CWindowRenderer::fail(CError* err, std::int32_t line) const
{
    return makeError(err, kCWindowRendererSourcePath, line, getFullName());
}

// Looked up by name at each call and not kept. The result is null when the object is missing or of
// another class, so callers test it.
CWindowSharedData* CWindowRenderer::getSharedData() const
{
    return dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
}

// Pixels per back-end unit. Without an area or a scale record it is 1.0, so callers can divide by
// it.
double CWindowRenderer::getDisplayScale() const noexcept
{
    const CViewArea* area = m_rootView != nullptr ? m_rootView->getArea() : nullptr;
    return area != nullptr && area->scale() != nullptr ? area->scale()->pixelScale : 1.0;
}

// Display scale times the visual scale: a visual scale of 1.5 on a display of 2.0 gives 3.0.
// Dividing it by getDisplayScale leaves the visual scale alone.
double CWindowRenderer::getWindowScale() const noexcept
{
    const CViewArea* area = m_rootView != nullptr ? m_rootView->getArea() : nullptr;
    return area != nullptr && area->scale() != nullptr ? area->scale()->windowScale : 1.0;
}

double CWindowRenderer::readUIScale()
{
    return readStoredUIScale();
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
    // A missing shared object is only printed; the steps below that use it test for null and are
    // left out.
    if (shared == nullptr) {
        printWithFullName("Unable to find object 'ui.window-shared-data'");
    }
    m_isMainWindow = getAttrBool("is-main-window");
    m_rootView = dynamic_cast<CView*>(getParent());
    if (m_rootView == nullptr) {
        return makeError(nullptr, kCWindowRendererSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_init_NoRootView Unable to find root view.");
    }
    // The root view's "window" attribute is the way from a view to its renderer: onPopupChanged
    // and CWindowOpener read it to find this object.
    if (CError* err = m_rootView->setAttributeLiteral(CString("window"), getFullName(), true)) {
        return fail(err, __LINE__);
    }
    // Only fills in the scale record. There is no content view to ask for its backing scale yet,
    // and nothing laid out that would have to follow; the first paint asks again.
    if (CError* err = updateScale(true)) {
        return fail(err, __LINE__);
    }
    m_sectorMap = m_rootView->getSectorMap();
    if (m_sectorMap == nullptr) {
        return makeError(nullptr, kCWindowRendererSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_init_NoSectorMap Unable to find sector map.");
    }
    if (shared != nullptr) {
        if (CError* err = shared->registerWindow(this)) {
            return fail(err, __LINE__);
        }
    }
    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    // The window needs an event bridge that belongs to the calling thread, so init fails when
    // there is none or when it serves another thread.
    if (getThreadContext(thread, bridge) == nullptr || thread != std::this_thread::get_id()) {
        return makeError(nullptr, kCWindowRendererSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");
    }
    // window-x and window-y are the anchor from which createWindow works out each alignment. "x"
    // and "y" start there and are set without running attrXY, as there is no window to move yet.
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
        // A popup makes itself the active popup here, with a null opener when its root view names
        // none.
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
    // The main window makes itself known only in this phase, after init. updateScale allows for
    // the time before by taking a window with "is-main-window" as the main one when none is known.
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
    // The auto-click timer must exist only when auto-click is in use, and the deactivate timer
    // only for a popup; otherwise the pointers stay null and users test them. The render and
    // position timers are required for every window, and a missing one fails the phase.
    m_autoClickTimer = nullptr;
    m_deactivateTimer = nullptr;
    if (hasAutoClick()) {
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
    // The position is refreshed while the window renders anyway; a still window asks nobody.
    m_updateActualPosTimer->setPassive(true);
    return nullptr;
}

void CWindowRenderer::detach()
{
    // Comes first, because the position is read from the content view, which is destroyed further
    // down.
    storeWindowPosition();
    // The window's entry in its top-level window's popup list goes with it.
    const CString tag = m_rootView != nullptr ? m_rootView->getAttrString("window-tag") : CString();
    if (!tag.isEmpty()) {
        if (CView* top = m_rootView->getTopLevelRootView()) {
            top->removePopupWindow(tag);
        }
    }
    // detach returns no error, so a failed unregistering is logged and freed and the rest of the
    // teardown still runs.
    if (CWindowSharedData* shared = getSharedData()) {
        if (CError* err = shared->unregisterWindow(this)) {
            logErrors(err);
            freeError(err);
        }
    }
    // The timers keep their listeners, unlike in onPerformCloseWindow. The call does nothing for a
    // window that was never shown, which is why a left-over content view is destroyed separately
    // below.
    destroyNativeWindow(false);
    if (m_rootView != nullptr) {
        CFileDialog::instance().closeDialogsOf(*m_rootView);
    }
    // Whatever kind of window this is, the keyboard slot must not name it once it is gone.
    CWindowSharedData::releaseKeyboard(this);
    if (m_contentView != 0) { // a view that was never shown
        CWindowBackendLink::backendOf(*this).destroyView(m_contentView);
        m_contentView = 0;
    }
    CObject::detach();
}

// ---- scale and position ---------------------------------------------------------------------------

CError* CWindowRenderer::updateScale(bool isInit)
{
    // A "VisualScale" that is 0, infinite or not a number counts as unset, and the stored scale is
    // used.
    double visual = getRoot()->getAttrDouble("VisualScale");
    if (!std::isfinite(visual) || visual == 0.0) {
        visual = readUIScale();
    }
    double backing = 1.0;
    if (!isInit && m_contentView != 0) {
        backing = CWindowBackendLink::backendOf(*this).backingScale(m_contentView);
        // Written as a negation so that NaN fails it too. A scale of 0.01 or less is replaced by
        // 1.0, which keeps the inverse below finite.
        if (!(backing > 0.01) || !std::isfinite(backing)) {
            backing = 1.0;
        }
    }
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* main = shared != nullptr ? shared->getMainWindow() : nullptr;
    if (main == nullptr && m_isMainWindow) {
        main = this;
    }
    // Retina mode of the main window sets 2.0 for every window, whatever its own screen reports.
    // With a visual scale of 1.25 that gives a window scale of 2.5 and inverses of 0.5 and 0.4.
    const double display = main != nullptr && main->getAttrBool("is-retina-mode") ? 2.0 : backing;
    const double window = visual * display;
    CViewArea* area = m_rootView != nullptr ? m_rootView->getArea() : nullptr;
    if (area == nullptr || area->scale() == nullptr) {
        return nullptr;
    }
    CWindowScale* record = area->scale();
    // An unchanged scale ends here, so the first paint and repeated scale events cause no new
    // layout. At init the record is written in any case.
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
    // The order matters: the remembered offset is converted with the scale just recorded, and the
    // layout must give the area its new size before updateWindowGeometry derives the window frame
    // from it.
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
    // The main window passes the flag on to the other registered windows, whose own run of this
    // handler then updates their scale. They are not the main window, so the passing on ends with
    // them.
    if (shared != nullptr && shared->getMainWindow() == this) {
        const std::int32_t flag = value.getBool(false) ? 1 : 0;
        // A copy: a window's scale change may register or close windows.
        const CStringList windows(shared->getWindowList());
        for (std::int32_t i = 0; i < windows.count(); ++i) {
            // Looked up again for each name, since handling an earlier window may have closed this
            // one.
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

// One handler for both attributes, reading both. Code that changes the two together sets "x"
// without running it and "y" with it, so the window is placed once and not first at a mix of new x
// and old y.
CError* CWindowRenderer::attrXY(const CAttrValue&)
{
    m_x = getAttrInt("x");
    m_y = getAttrInt("y");
    if (CError* err = updateWindowGeometry()) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// With quiet only m_actualX and m_actualY are refreshed. Otherwise the measured place also becomes
// the wanted one and all four attributes are written. Without a live content view the last known
// values stand.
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
    // Written without running attrXY: the window is already there, and the handler would place it
    // again.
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
    // The area is in pixels and the position in back-end units, so the size is divided: 800 pixels
    // at a display scale of 2 are 400 units.
    return CRectD{m_actualX, m_actualY, area->totalRect().width / b, area->totalRect().height / b};
}

// The window holding the view that is the parent of this root view, or null for a window whose
// root has no parent view.
CWindowRenderer* CWindowRenderer::getOwnerWindow() const
{
    auto* ownerView = m_rootView != nullptr ? dynamic_cast<CView*>(m_rootView->getParent()) : nullptr;
    return ownerView != nullptr ? ownerView->getWindowRenderer() : nullptr;
}

CWindowRenderer* CWindowRenderer::getTopWindow()
{
    CWindowRenderer* top = this;
    // Follows the owners up to the window without one. The test for owner == top ends a window
    // that names itself, and the depth ends a longer ring.
    for (int depth = 0; depth < kMaxOwnerDepth; ++depth) {
        CWindowRenderer* owner = top->getOwnerWindow();
        if (owner == nullptr || owner == top) {
            break;
        }
        top = owner;
    }
    return top;
}

// ---- position memory ------------------------------------------------------------------------------

CAppData* CWindowRenderer::positionStore() const
{
    return CAppData::globalOrLocalStore(m_isPositionStoredGlobally);
}

// A window with id "mixer" owned by one with id "main" gets "winpos-main-mixer", and
// "winpos-mixer" without an owner. Storing and restoring both build the key here, so a change
// loses the positions already remembered. The root view must not be null.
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
    // Remembered only when the pointer has been over the window. onContentReady sends a
    // "mouse-move" of its own and puts the flag back for this reason.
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
        // The offset from the owner is stored without the visual scale, so it fits after that
        // scale changes. With the owner at 100, this window at 300 and scales of 2 (display) and 3
        // (window), 200 * 2 / 3 is stored as 133.
        const double factor = owner->getDisplayScale() / owner->getWindowScale();
        px = (px - owner->m_actualX) * factor;
        py = (py - owner->m_actualY) * factor;
    }
    char value[64];
    std::snprintf(value, sizeof value, "%.0f %.0f", roundHalfAwayFromZero(px), roundHalfAwayFromZero(py));
    CAppData* store = positionStore();
    CAppData::saveString(store, key, CString(value), this);
}

CError* CWindowRenderer::restoreWindowPosition()
{
    if (!m_isPositionStored || m_rootView == nullptr || !m_rootView->getAttrBool("is-window-position-storing-enabled")) {
        return nullptr;
    }
    CWindowRenderer* owner = getOwnerWindow();
    // The owner's id is part of the key. When it is empty the window just stays where it was
    // placed, while an empty id of the window itself, below, is an error.
    if (owner != nullptr && owner->m_rootView != nullptr &&
        owner->m_rootView->getAttrString("window-position-id").isEmpty()) {
        printWithFullName("Parent window position ID is empty.");
        return nullptr;
    }
    if (m_rootView->getAttrString("window-position-id").isEmpty()) {
        return makeError(nullptr, kCWindowRendererSourcePath, __LINE__, getFullName(),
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
        // An owned window is kept on the screen that holds its owner's top left corner. When no
        // screen holds it, the position is left alone.
        base = platform::Point{owner->m_actualX, owner->m_actualY};
        const auto found = platform::screenContaining(screens, base);
        if (!found) {
            return nullptr;
        }
        screen = screens[*found].visibleFrame;
    }
    CStringList parts;
    // Expects the two numbers written by storeWindowPosition with a blank between; with another
    // number of parts the value is ignored.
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
        // Undoes the factor of storeWindowPosition with the scales of now: a stored 133 at a
        // visual scale of 1.5 and an owner at 100 gives 133 * 1.5 + 100 = 299.5.
        const double factor = owner->getWindowScale() / owner->getDisplayScale();
        px = px * factor + base.x;
        py = py * factor + base.y;
    } else {
        // Without an owner the stored numbers are screen coordinates. If no screen holds that
        // point any more, as after a monitor was unplugged, they are not used.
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
    // Keeps the whole window on the screen: on one from 0 to 1920, a window 400 wide wanted at
    // 1800 goes to 1520. The max is applied last, so a window wider than the screen starts at its
    // left edge and not before it.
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
    // The user came back to a window that a message blocks, or to the message, through the window
    // manager without a click: the message comes to the front with the keyboard, as on a press.
    CWindowRenderer* modal = shared != nullptr ? shared->getModalWindow() : nullptr;
    if (modal != nullptr && (modal == this || isBlocked())) {
        if (CError* err = modal->bringToFront()) {
            return fail(err, __LINE__);
        }
    }
    CView* popupRoot = shared != nullptr ? shared->getActivePopupRootView() : nullptr;
    CWindowRenderer* popup = shared != nullptr ? shared->getActivePopup() : nullptr;
    if (popupRoot == nullptr || popup == nullptr || m_rootView == nullptr) {
        return nullptr;
    }
    const CString& own = m_rootView->getFullName();
    // True for the popup itself and for windows inside it. The added dot keeps a sibling whose
    // name merely begins with the popup's name from matching.
    if (m_rootView == popupRoot || own.startsWith(CString::initConcat(popupRoot->getFullName(), "."))) {
        // Takes back the mark of onDeactivateWindow before the deactivate timer acts on it, so
        // going from the popup to a window inside it does not close the popup.
        if (CError* err = popup->setAttrInt(CString("popup-deactivated"), 0, true)) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::onDeactivateWindow()
{
    CWindowSharedData* shared = getSharedData();
    // The popup is not closed at once, since the activation that follows may go to a window inside
    // it. It is marked and its timer woken; onDeactivateTimer closes it if the mark is still there
    // at the tick.
    if (shared != nullptr && shared->getActivePopup() == this) {
        if (CError* err = setAttrInt(CString("popup-deactivated"), 1, true)) {
            return fail(err, __LINE__);
        }
        if (m_deactivateTimer != nullptr) {
            m_deactivateTimer->setAsleep(false);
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
    } else if (auto* timer = dynamic_cast<CUpdateTimer*>(findChild(CString("deactivate-timer")))) {
        // Nothing to close until the popup is deactivated, which wakes the timer (a window that is
        // not the active popup is never deactivated).
        timer->setAsleep(true);
    }
    return nullptr;
}

// "opener" and "popup" are full names of views; the popup's renderer is found through the view's
// "window" attribute. What is missing, empty or not found becomes null, so an event without a
// popup clears the active one.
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

// Closes the active popup of the whole program, whichever window the event was sent to.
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
    // A popup follows the view that opened it, taken from the shared data; a helper window follows
    // the view its root hangs under. Other windows have no owner here and the method does nothing
    // for them.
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
    // The next look comes with the window's next frame, or after a rest at the latest.
    if (auto* timer = dynamic_cast<CUpdateTimer*>(findChild(CString("popup-position-timer")))) {
        timer->setAsleep(true, platform::monotonicNanos() + kOwnerCheckNanos);
    }
    if (owner == nullptr || !owner->m_isShown || owner->m_contentView == 0) {
        return nullptr;
    }
    const platform::Rect frame = CWindowBackendLink::backendOf(*this).windowFrame(owner->m_contentView);
    // While both values are 0 the current frame is taken as the starting point, so the first look
    // records the owner's place and does not close the window.
    if (m_ownerLastX == 0.0 && m_ownerLastY == 0.0) {
        m_ownerLastX = frame.x;
        m_ownerLastY = frame.y;
    }
    if (frame.x == m_ownerLastX && frame.y == m_ownerLastY) {
        return nullptr;
    }
    // The owner of a helper window is told before the close, while the helper is still there.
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
    // Only asks for the close. The native window goes in onPerformCloseWindow, which runs when the
    // request has been agreed to.
    if (CError* err = shared->requestCloseWindow(this)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::onPerformCloseWindow()
{
    platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    // The keyboard goes back while the window still has the system's focus, to the window that had
    // it before: a window taken off the screen first leaves the focus to the system (the root
    // window, or a window manager's choice).
    if (!m_isHelperWindow) {
        CWindowSharedData::releaseKeyboard(this);
    }
    if (m_isShown && !m_isEmbedded && m_contentView != 0) {
        backend.orderOut(m_contentView);
    }
    CWindowSharedData* shared = getSharedData();
    CError* closedError = nullptr;
    if (m_isPopupWindow && shared != nullptr) {
        // The opener is told before the active popup is cleared, because its path is read from
        // that entry. Its error is kept until the end, so the window is taken down all the same.
        if (!shared->getOpenerPath().isEmpty()) {
            if (CObject* opener = findObject(shared->getOpenerPath())) {
                closedError = opener->runEvent(CString("popup-closed"));
            }
        }
        // Cleared also when the opener failed: an invisible popup would go on catching clicks.
        shared->setActivePopup(nullptr, nullptr);
    }
    // The timers are let go as well: this object can outlive its native window, and their ticks
    // must not reach it any more.
    destroyNativeWindow(true);
    if (m_rootView != nullptr) {
        // A file dialog of the window goes with it: its choice could reach nobody.
        CFileDialog::instance().closeDialogsOf(*m_rootView);
        m_rootView->releaseBridged();
    }
    return closedError != nullptr ? fail(closedError, __LINE__) : nullptr;
}

CError* CWindowRenderer::onCloseApp()
{
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* main = shared != nullptr ? shared->getMainWindow() : nullptr;
    // An embedded main window is left to its host; only a main window of its own can be closed
    // this way. The request goes to the root view, not to the renderer.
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
    // Refreshes the measured place only; "x", "y" and the attributes stay as they are.
    return updateActualPos(true);
}

CError* CWindowRenderer::onUpdateWindowOrigin()
{
    // The window has been moved from outside, so the measured place becomes the wanted one.
    // Otherwise the next geometry update would work with the old place.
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

CError* CWindowRenderer::onUpdateViewable(CAttrMap& args)
{
    const bool viewable = args.getBool(CString("is-viewable"), true);
    if (viewable == m_isViewable) {
        return nullptr;
    }
    // Set before the calls below, because wakeRenderLoop does nothing and goToSleep gives no wake
    // time while this is false.
    m_isViewable = viewable;
    CWindowSharedData* shared = getSharedData();
    if (viewable) {
        wakeRenderLoop();
    } else {
        goToSleep(shared);
    }
    if (shared != nullptr) {
        if (CError* err = shared->updateViewable()) {
            return fail(err, __LINE__);
        }
        // Shown again (the host's window restored, say) while a message blocks the editor: the
        // message comes to the front with the keyboard, which went elsewhere while it was hidden.
        CWindowRenderer* modal = viewable ? shared->getModalWindow() : nullptr;
        if (modal != nullptr) {
            if (CError* err = modal->bringToFront()) {
                return fail(err, __LINE__);
            }
        }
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
    // The two modes belong around a change of scale. Mode 1 stores the position while the old
    // scale still holds; mode 2 applies the new scale, and updateScale then restores the position
    // with it. A missing mode reads as -1 and is an error.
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
    return makeError(nullptr, kCWindowRendererSourcePath, __LINE__, getFullName(),
                     "@kepstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.");
}

CError* CWindowRenderer::onConstrainWindow()
{
    if (CError* err = moveWindow()) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// (The input handlers are in CWindowRendererInput.cpp.)

// ---- native window --------------------------------------------------------------------------------

namespace {

// The root area's size in pixels; zero without one.
CRectD rootAreaRect(const CView* root)
{
    const CViewArea* area = root != nullptr ? root->getArea() : nullptr;
    return area != nullptr ? area->totalRect() : CRectD{};
}

bool isValidAlignment(const CString& a)
{
    // A name added here needs its own case in createWindow: without one the window stays at its
    // anchor, as with "bottom".
    for (const char* valid : {"bottom", "bottom-center", "bottom-local-center", "center", "center-overlay", "left",
                              "right", "cursor"}) {
        if (a == valid) {
            return true;
        }
    }
    return false;
}

CRectD toRectD(const platform::Rect& r)
{
    return CRectD{r.x, r.y, r.width, r.height};
}

} // namespace

// The way in for back-end events. The caller gets no error back, so the chain ends here, logged
// and freed.
void CWindowRenderer::windowEvent(const platform::WindowEvent& event)
{
    CAttrMap args;
    CWindowBackendLink::toArgs(event, args);
    const std::string name(event.name());
    if (CError* err = runEvent(CString(name.c_str()), args)) {
        logErrors(err);
        freeError(err);
    }
}

CError* CWindowRenderer::onContentReady()
{
    if (CError* err = showWindow()) {
        return fail(err, __LINE__);
    }
    if (!m_isShown) {
        return nullptr; // no size yet: the next "content-ready" shows the window
    }
    orderFront();
    if (CError* err = moveWindow()) {
        return fail(err, __LINE__);
    }
    if (CWindowSharedData* shared = getSharedData()) {
        // Hover states are right from the first frame on. This move is ours, not the user's: it
        // does not make the window one the pointer has been over (whose position is remembered).
        CAttrMap args;
        args.setDouble("x", shared->getHIDInfo().x);
        args.setDouble("y", shared->getHIDInfo().y);
        const bool hadMouseMove = m_hadMouseMove;
        CError* err = runEvent(CString("mouse-move"), args);
        m_hadMouseMove = hadMouseMove;
        if (err != nullptr) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

// Leaves an embedded view alone: the window around it belongs to the host.
void CWindowRenderer::orderFront()
{
    if (m_isShown && !m_isEmbedded && m_contentView != 0) {
        CWindowBackendLink::backendOf(*this).orderFront(m_contentView);
    }
}

CError* CWindowRenderer::bringToFront()
{
    CWindowSharedData* shared = getSharedData();
    if (shared != nullptr && m_isShown && m_rootView != nullptr && m_rootView->getAttrBool("is-modal-window") &&
        m_rootView->isFocusable()) {
        // The keyboard may have gone to another program meanwhile, which took it from the message.
        CView* focus = shared->getKeyFocusView();
        // The focus is moved only when it lies outside this window, so a field inside the message
        // keeps it.
        if (focus == nullptr || focus->getWindowRenderer() != this) {
            if (CError* err = shared->setKeyFocusView(m_rootView, false)) {
                return fail(err, __LINE__);
            }
        }
    }
    orderFront();
    return nullptr;
}

// Writes the place without running attrXY. That handler calls updateWindowGeometry, which can come
// back here through createWindow, and the two would call each other without end.
CError* CWindowRenderer::storePosition()
{
    if (CError* err = setAttrDouble(CString("x"), m_x, false)) {
        return fail(err, __LINE__);
    }
    if (CError* err = setAttrDouble(CString("y"), m_y, false)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CError* CWindowRenderer::showWindow()
{
    const CRectD size = rootAreaRect(m_rootView);
    // Too early in the start-up or no size of at least one pixel yet: no error, as a later
    // "content-ready" tries again. The negated comparisons also turn away NaN.
    if (getInitState() < 3 || !(size.width >= 1.0) || !(size.height >= 1.0)) {
        return nullptr;
    }
    if (m_isShown) {
        if (CError* err = updateWindowGeometry()) {
            return fail(err, __LINE__);
        }
        return nullptr;
    }
    if (m_isPopupWindow) {
        // A popup takes the keyboard focus away from every view.
        if (CWindowSharedData* shared = getSharedData()) {
            if (CError* err = shared->setKeyFocusView(nullptr, false)) {
                return fail(err, __LINE__);
            }
        }
    }
    // Alignment first, then the remembered position over it. The sector map and m_appliedFrame
    // follow, because createNativeWindow makes the view with that frame.
    if (CError* err = createWindow()) {
        return fail(err, __LINE__);
    }
    if (CError* err = restoreWindowPosition()) {
        return fail(err, __LINE__);
    }
    m_sectorMap->build(m_rootView, size.width, size.height, getDisplayScale());
    m_appliedFrame = computeWindowSize();
    if (CError* err = createNativeWindow()) {
        return fail(err, __LINE__);
    }
    // The data gives every window an auto-click timer; only a positive timeout puts it to use, and
    // an unused one must not run its handler, which would click whatever the pointer rests on.
    for (const char* timer : {"auto-click-timer", "deactivate-timer", "render-timer", "update-actual-pos-timer"}) {
        CObject* child = findChild(CString(timer));
        if (child != nullptr && (child->getName() != CString("auto-click-timer") || hasAutoClick())) {
            listenObject(child->getFullName(), CString("tick"), CString(timer));
        }
    }
    // Set only now that the native window exists and the timers are connected. Until then
    // updateWindowGeometry stops before it touches the back-end.
    m_isShown = true;
    // A popup list takes the keys while it shows, so that Escape closes it (the keys come through
    // the window that owns it); closing the window gives them back.
    if (m_isPopupWindow && !m_isHelperWindow) {
        CWindowSharedData::grabKeyboard(this);
    }
    // A modal window whose root takes the keyboard (a message) holds it from the start: the windows
    // behind it take no keys while it shows, so a field there would hold it for nothing.
    if (m_rootView->getAttrBool("is-modal-window") && m_rootView->isFocusable()) {
        if (CWindowSharedData* shared = getSharedData()) {
            if (CError* err = shared->setKeyFocusView(m_rootView, false)) {
                return fail(err, __LINE__);
            }
        }
    }
    return nullptr;
}

CError* CWindowRenderer::createWindow()
{
    const CRectD own = rootAreaRect(m_rootView);
    if (!(own.width >= 1.0) || !(own.height >= 1.0)) {
        return nullptr;
    }
    // Reached again from updateWindowGeometry when the alignment is automatic, so the check also
    // catches a name that was changed while the window shows.
    const CString& alignment = m_rootView->getAttrString("window-alignment");
    if (!isValidAlignment(alignment)) {
        return makeError(nullptr, kCWindowRendererSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'", alignment);
    }
    // Starts from the anchor at every call, so repeated calls do not add up their offsets.
    m_x = m_windowX;
    m_y = m_windowY;
    const double b = getDisplayScale();
    if (alignment == "cursor") {
        if (CWindowSharedData* shared = getSharedData()) {
            m_x = shared->getHIDInfo().x + 5.0;
            m_y = shared->getHIDInfo().y + 3.0;
        }
        if (CError* err = storePosition()) {
            return fail(err, __LINE__);
        }
        return nullptr;
    }
    if (alignment != "bottom") {
        auto* opener = dynamic_cast<CView*>(findObject(m_rootView->getAttrString("opener")));
        if (opener != nullptr && opener->getArea() != nullptr) {
            const CRectD o = opener->getArea()->totalRect();
            const CRectD ow = rootAreaRect(opener->getRootView());
            const CWindowRenderer* openerWindow = opener->getWindowRenderer();
            const double openerScale = openerWindow != nullptr ? openerWindow->getWindowScale() : 1.0;
            // Two kinds of length are kept apart: the fromOpener values are in pixels of the
            // opener's window, the own values in pixels of this one, and the windows may differ in
            // scale.
            double fromOpenerX = 0.0, ownX = 0.0, fromOpenerY = 0.0, ownY = 0.0;
            if (alignment == "bottom-center") {
                fromOpenerX = ow.width / 2 - o.x;
                ownX = -own.width / 2;
            } else if (alignment == "bottom-local-center") {
                fromOpenerX = o.width / 2;
                ownX = -own.width / 2;
            } else if (alignment == "center") {
                fromOpenerX = ow.width / 2 - o.x;
                ownX = -own.width / 2;
                fromOpenerY = ow.height / 2 - (o.y + o.height);
                ownY = -own.height / 2;
            } else if (alignment == "center-overlay") {
                fromOpenerX = o.width / 2;
                ownX = -own.width / 2;
                fromOpenerY = o.height / 2;
                ownY = -own.height / 2;
            } else if (alignment == "left") {
                // Counted from the opener's left bottom corner, where the anchor is taken to be:
                // going back by o.x and up by o.y + o.height reaches the corner of the opener's
                // window, and the own width puts this window to its left.
                fromOpenerX = -o.x;
                ownX = -own.width;
                fromOpenerY = -(o.y + o.height);
            } else if (alignment == "right") {
                fromOpenerX = ow.width - o.x;
                fromOpenerY = -(o.y + o.height);
            }
            // Brings the opener's part into this window's pixels before the own part is added; the
            // division by b then gives back-end units. For "center" with ow.width 1000, o.x 200,
            // own.width 400, a ratio of 1 and b of 2, dx is 500 - 200 - 200 = 100 and the window
            // goes 50 units to the right of its anchor.
            const double ratio = getWindowScale() / openerScale;
            const double dx = fromOpenerX * ratio + ownX;
            const double dy = fromOpenerY * ratio + ownY;
            if (dx != 0.0) {
                m_x = m_windowX + dx / b;
                if (CError* err = setAttrDouble(CString("x"), m_x, false)) {
                    return fail(err, __LINE__);
                }
            }
            if (dy != 0.0) {
                m_y = m_windowY + dy / b;
                if (CError* err = setAttrDouble(CString("y"), m_y, false)) {
                    return fail(err, __LINE__);
                }
            }
        }
    }
    // The x before any move to the other side. placeBesideOpener measures from this and not from
    // m_x, so a window that went to the left can come back.
    m_openerAlignedX = m_x;
    if (CError* err = alignToOpener()) {
        return fail(err, __LINE__);
    }
    // A main window outside a host ignores the alignment and is centred: 1600 pixels at scale 2
    // are 800 units, and on a screen 1920 wide that gives x = 560.
    if (m_isMainWindow && !m_isEmbedded) {
        CRectD screen;
        getMainScreenRect(screen);
        m_x = screen.x + (screen.width - own.width / b) / 2;
        m_y = screen.y + (screen.height - own.height / b) / 2;
        if (CError* err = storePosition()) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::alignToOpener()
{
    const CString& alignment = m_rootView->getAttrString("window-alignment");
    // The right side has its own rule for popups and other windows alike. What follows is for
    // popups that open below their opener and may have to open above it.
    if (alignment == "right") {
        if (CError* err = placeBesideOpener()) {
            return fail(err, __LINE__);
        }
        return nullptr;
    }
    if (!m_isPopupWindow || (alignment != "bottom" && alignment != "bottom-local-center")) {
        return nullptr;
    }
    const double b = getDisplayScale();
    const CRectD own = rootAreaRect(m_rootView);
    const double w = own.width / b;
    const double h = own.height / b;
    if (w < 1.0 || h < 1.0) {
        return nullptr;
    }
    auto* opener = dynamic_cast<CView*>(findObject(m_rootView->getAttrString("opener")));
    CWindowRenderer* openerWindow = opener != nullptr ? opener->getWindowRenderer() : nullptr;
    CRectD screen;
    CRectD content;
    if (openerWindow == nullptr || opener->getArea() == nullptr || !openerWindow->getScreenRect(screen, content)) {
        return nullptr;
    }
    // A strip of 50 units is kept free at the bottom of the screen, and the same at the top in the
    // last test.
    const double limit = screen.y + screen.height - 50.0;
    bool moves = false;
    double candidate = 0.0;
    if (m_rootView->getAttrBool("is-manual-coords")) {
        // With coordinates given by hand the window is turned over at window-y: a list 300 high at
        // 900 on a screen 1080 high would end at 1200, past the limit of 1030, and goes to 600.
        if (m_windowY + h > limit) {
            candidate = m_windowY - h;
            moves = true;
        }
    } else {
        const CRectD o = opener->getArea()->totalRect();
        const double openerHeight = rootAreaRect(opener->getRootView()).height;
        // Height of the opener's top edge inside its window, in back-end units: divided by the
        // opener's window scale, then multiplied by this window's visual scale.
        const double top = o.y * (getWindowScale() / b) / openerWindow->getWindowScale();
        // Opens upwards when there is no room below, and also when the middle of the opener lies
        // in the lower half of its window.
        if (m_y + h > limit || o.y + o.height / 2 > openerHeight / 2) {
            candidate = content.y + top - h;
            moves = true;
        }
    }
    // When the upper place would come too near the top of the screen, the window stays below in
    // spite of the missing room.
    if (moves && candidate >= screen.y + 50.0) {
        m_y = candidate;
        if (CError* err = setAttrDouble(CString("y"), m_y, false)) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::placeBesideOpener()
{
    const double w = rootAreaRect(m_rootView).width / getDisplayScale();
    auto* opener = dynamic_cast<CView*>(findObject(m_rootView->getAttrString("opener")));
    CWindowRenderer* openerWindow = opener != nullptr ? opener->getWindowRenderer() : nullptr;
    CRectD screen;
    CRectD content;
    if (w < 1.0 || openerWindow == nullptr || !openerWindow->getScreenRect(screen, content) || screen.isEmpty()) {
        return nullptr;
    }
    // Where the screen ends the window would be pushed back over its opener's window (by moveWindow
    // or a window manager), which covers it and takes its clicks: it goes to the left, when there is
    // room there. Measured every time, as the window may grow after it opened.
    const bool fitsRight = m_openerAlignedX + w <= screen.x + screen.width;
    // On a screen from 0 to 1920, a window 300 wide aligned at 1700 would end at 2000. With the
    // opener's window starting at 1000 it goes to 700; with that window at 200 the left has no
    // room either, and it stays at 1700.
    const double x = fitsRight || content.x - w < screen.x ? m_openerAlignedX : content.x - w;
    if (nearlyEqual(x, m_x)) {
        return nullptr;
    }
    m_x = x;
    if (CError* err = setAttrDouble(CString("x"), m_x, false)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

CIntRect CWindowRenderer::computeWindowSize() const
{
    const CRectD own = rootAreaRect(m_rootView);
    const double b = getDisplayScale();
    CIntRect frame;
    // An embedded view gets no position, as the host places it; its frame then changes by size
    // alone. The size is the laid-out area in pixels divided by the display scale.
    if (!m_isEmbedded) {
        frame.x = roundToInt32(m_x);
        frame.y = roundToInt32(m_y);
    }
    frame.width = roundToInt32(own.width / b);
    frame.height = roundToInt32(own.height / b);
    return frame;
}

CError* CWindowRenderer::createNativeWindow()
{
    platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    // Only the main window can sit inside a host's window; with no host, and for every other
    // window, createOwnWindow makes one.
    const platform::ParentHandle host = m_isMainWindow ? CWindowBackendLink::parentWindowOf(*this) : 0;
    if (host != 0) {
        platform::ViewOptions options;
        options.parent = host;
        options.frame = platform::Rect{0, 0, double(m_appliedFrame.width), double(m_appliedFrame.height)};
        setContentView(backend.createView(options, this), true);
    } else {
        createOwnWindow();
    }
    if (m_contentView == 0) {
        return makeError(nullptr, kCWindowRendererSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindow_createNativeWindow_NoView Unable to create the native window.");
    }
    const CString& timerTag = getAttrString("timer-tag");
    if ((m_isPopupWindow || m_isHelperWindow) && !timerTag.isEmpty()) {
        CAttrMap extra;
        extra.setFromString("fps", CString("{*/^ fps}"));
        CObject* timer = nullptr;
        if (CError* err = createChild(timer, timerTag, CString("popup-position-timer"), false, &extra)) {
            return fail(err, __LINE__);
        }
        listenObject(timer->getFullName(), CString("tick"), CString("popup-position-timer"));
        // Run once at once, to record where the owner is while the popup still fits that place.
        if (CError* err = onPopupPositionTimer()) {
            return fail(err, __LINE__);
        }
    }
    return nullptr;
}

void CWindowRenderer::createOwnWindow()
{
    m_isEmbedded = false;
    platform::ViewOptions options;
    // The order decides for windows of several kinds: a modal popup becomes Modal, and a popup
    // that is also a helper becomes Popup.
    if (m_isMainWindow) {
        options.kind = platform::WindowKind::Main;
    } else if (m_rootView->getAttrBool("is-modal-window")) {
        options.kind = platform::WindowKind::Modal;
    } else if (m_isPopupWindow) {
        options.kind = platform::WindowKind::Popup;
    } else if (m_isHelperWindow) {
        options.kind = platform::WindowKind::Helper;
    } else {
        options.kind = platform::WindowKind::Floating;
    }
    // The window belongs to its owner window, which the back-end keeps it above (a message above
    // the window that asked for it, not above the host's window behind that one).
    if (!m_isMainWindow) {
        if (const CWindowRenderer* owner = getOwnerWindow()) {
            options.owner = owner->m_contentView;
        }
    }
    options.frame = platform::Rect{double(m_appliedFrame.x), double(m_appliedFrame.y), double(m_appliedFrame.width),
                                   double(m_appliedFrame.height)};
    setContentView(CWindowBackendLink::backendOf(*this).createView(options, this), false);
}

void CWindowRenderer::destroyNativeWindow(bool releaseTimers)
{
    // A second call does nothing, so detach can follow onPerformCloseWindow.
    if (!m_isShown) {
        return;
    }
    CWindowSharedData* shared = getSharedData();
    if (shared != nullptr) {
        shared->showCursorForced();
    }
    if (releaseTimers) {
        for (const char* timer : {"auto-click-timer", "deactivate-timer", "render-timer"}) {
            if (CObject* child = findChild(CString(timer))) {
                unlistenObject(child->getFullName(), CString("tick"));
            }
        }
        // With m_renderTimer null, goToSleep and wakeRenderLoop return at once, so late calls do
        // not reach a timer that is no longer listened to.
        m_autoClickTimer = nullptr;
        m_deactivateTimer = nullptr;
        m_renderTimer = nullptr;
    }
    if (!m_isHelperWindow) {
        CWindowSharedData::releaseKeyboard(this);
    }
    if (m_contentView != 0) {
        CWindowBackendLink::backendOf(*this).destroyView(m_contentView);
    }
    m_contentView = 0;
    m_isShown = false;
    m_isFramePending = false;
    // Back to the state before the first paint: if the window is shown again, its next paint runs
    // the first-paint steps.
    m_paintCount = 0;
    // A content view made later starts as one that can be seen.
    if (!m_isViewable) {
        m_isViewable = true;
        if (shared != nullptr) {
            if (CError* err = shared->updateViewable()) {
                logErrors(err);
                freeError(err);
            }
        }
    }
}

CError* CWindowRenderer::updateWindowGeometry()
{
    const CRectD own = rootAreaRect(m_rootView);
    if (getInitState() < 3 || !(own.width >= 1.0) || !(own.height >= 1.0)) {
        return nullptr;
    }
    const double b = getDisplayScale();
    // Rebuilt in any case, also for a window not shown yet, so that the sectors match the size and
    // scale that the painting below relies on.
    m_sectorMap->build(m_rootView, own.width, own.height, b);
    if (!m_isEmbedded) {
        auto* ownerView = dynamic_cast<CView*>(m_rootView->getParent());
        CWindowRenderer* owner = ownerView != nullptr ? ownerView->getWindowRenderer() : nullptr;
        // One of three rules sets the position: centred on the owner window, the full alignment
        // again, or just the check against the opener. An embedded view takes none of them.
        if (owner != nullptr && m_rootView->getAttrBool("is-window-centered-at-parent")) {
            if (CError* err = owner->updateActualPos(true)) {
                logErrors(err);
                freeError(err);
            }
            const CRectD ownerSize = rootAreaRect(owner->m_rootView);
            const double ob = owner->getDisplayScale();
            // Both widths are turned into units with their own window's scale first: an owner at
            // 100 that is 1000 wide and a window 400 wide give 100 + 300 = 400.
            m_x = owner->m_actualX + (ownerSize.width / ob - own.width / b) / 2;
            m_y = owner->m_actualY + (ownerSize.height / ob - own.height / b) / 2;
            if (CError* err = storePosition()) {
                return fail(err, __LINE__);
            }
        } else if (m_rootView->getAttrBool("is-window-alignment-auto")) {
            if (CError* err = createWindow()) {
                return fail(err, __LINE__);
            }
        } else if (CError* err = alignToOpener()) {
            return fail(err, __LINE__);
        }
    }
    if (!m_isShown) {
        return nullptr;
    }
    // Before the first paint there is no picture that could be shown at a wrong size, so the frame
    // is applied at once.
    if (m_paintCount == 0) {
        applyWindowFrame();
        return nullptr;
    }
    const CIntRect frame = computeWindowSize();
    if (frame == m_appliedFrame) {
        return nullptr;
    }
    // A mere move needs no new picture and does not wait for the render tick.
    if (frame.width == m_appliedFrame.width && frame.height == m_appliedFrame.height) {
        applyWindowFrame();
    } else {
        // The new size shows together with content painted for it, at the next render tick.
        m_isFramePending = true;
        wakeRenderLoop();
    }
    return nullptr;
}

CError* CWindowRenderer::moveWindow()
{
    CRectD s;
    CRectD c;
    // Without a screen both rectangles come back empty, and the size test below ends the method.
    if (m_isEmbedded || !getScreenRect(s, c)) {
        return nullptr;
    }
    if (!(c.width <= 0.8 * s.width && c.height <= 0.8 * s.height && c.width >= 1.0 && c.height >= 1.0)) {
        return nullptr; // large windows are never moved
    }
    // Up to two thirds of the window may lie off the screen to the left, right or bottom: one 300
    // wide may stick out by 200. Above the top edge nothing may. A window within these bounds
    // stays where the user put it.
    const double third2w = c.width * 2.0 / 3.0;
    const double third2h = c.height * 2.0 / 3.0;
    if (c.y >= s.y && (c.x + c.width) - (s.x + s.width) <= third2w && (c.y + c.height) - (s.y + s.height) <= third2h &&
        c.x - s.x >= -third2w) {
        return nullptr;
    }
    // Once moved, it is brought back whole and not just as far as the bounds above allow.
    const double nx = std::max(s.x, std::min(s.x + s.width - c.width, c.x));
    const double ny = std::max(s.y, std::min(s.y + s.height - c.height, c.y));
    if (nearlyEqual(nx, c.x) && nearlyEqual(ny, c.y)) {
        return nullptr;
    }
    if (CError* err = setAttrDouble(CString("x"), nx, false)) {
        return fail(err, __LINE__);
    }
    if (CError* err = setAttrDouble(CString("y"), ny, true)) {
        return fail(err, __LINE__);
    }
    return nullptr;
}

// False means that there is no content view. When the window lies on no screen the result is true
// with both rectangles empty, so a caller has to look at their size too.
bool CWindowRenderer::getScreenRect(CRectD& screen, CRectD& content) const
{
    if (m_contentView == 0) {
        return false;
    }
    const platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    const std::vector<platform::Screen> screens = backend.screens();
    const std::optional<std::size_t> index = screenHoldingMost(screens, backend.windowFrame(m_contentView));
    if (!index) {
        screen = CRectD{};
        content = CRectD{};
        return true;
    }
    screen = toRectD(screens[*index].visibleFrame);
    const platform::Point topLeft = backend.viewScreenTopLeft(m_contentView);
    const platform::Size size = backend.viewSize(m_contentView);
    content = CRectD{topLeft.x, topLeft.y, size.width, size.height};
    return true;
}

void CWindowRenderer::getMainScreenRect(CRectD& out) const
{
    const platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    const std::vector<platform::Screen> screens = backend.screens();
    const std::optional<std::size_t> main = backend.mainScreen();
    out = main && *main < screens.size() ? toRectD(screens[*main].visibleFrame) : CRectD{};
}

// Moves nothing in spite of its name: it gives the usable area of the screen that holds p. On
// false out is left as it was.
bool CWindowRenderer::clampToScreen(platform::Point p, CRectD& out) const
{
    const std::vector<platform::Screen> screens = CWindowBackendLink::backendOf(*this).screens();
    const std::optional<std::size_t> index = screenContaining(screens, p);
    if (!index) {
        return false;
    }
    out = toRectD(screens[*index].visibleFrame);
    return true;
}

void CWindowRenderer::applyWindowFrame()
{
    m_isFramePending = false;
    CIntRect frame = computeWindowSize();
    if (frame == m_appliedFrame) {
        return;
    }
    const bool sizeChanged = frame.width != m_appliedFrame.width || frame.height != m_appliedFrame.height;
    // Recorded before the content view is looked at, and never corrected by what the back-end
    // makes of it. It is the frame last asked for, which updateWindowGeometry compares with.
    m_appliedFrame = frame;
    if (m_contentView == 0) {
        return;
    }
    platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    const platform::Size size{double(frame.width), double(frame.height)};
    if (m_isEmbedded) {
        backend.setViewSize(m_contentView, size);
        // The new size needs a new picture, so the whole view is asked to be painted.
        if (sizeChanged) {
            backend.setNeedsDisplay(m_contentView, platform::Rect{0, 0, size.width, size.height});
        }
        return;
    }
    const platform::Rect wanted{double(frame.x), double(frame.y), size.width, size.height};
    backend.setWindowFrame(m_contentView, wanted);
    // Read back because the request may not have been followed: 800 wanted and 640 found leads to
    // a second request for 799.
    const double got = backend.windowFrame(m_contentView).width;
    if (!nearlyEqual(got, wanted.width)) {
        // A window manager that keeps the old width gives way to a width it has not seen.
        backend.setWindowFrame(m_contentView, platform::Rect{wanted.x, wanted.y, wanted.width - 1, wanted.height});
    }
}

// ---- render loop and sector painting ---------------------------------------------------------------

namespace {

// Forced number of rendering threads besides the UI thread (tests); -1: from the cost.
std::atomic<std::int32_t> forcedRenderThreads{-1};

std::int32_t sectorKeyColumn(std::int32_t key) noexcept
{
    // A key holds the row in its upper 16 bits and the column in its lower ones: 0x00030005 is
    // column 5 in row 3.
    return key & 0xffff;
}

std::int32_t sectorKeyRow(std::int32_t key) noexcept
{
    // The mask also removes the sign bits that the shift brings in for a negative key.
    return (key >> 16) & 0xffff;
}

// Both rectangles must have a size. An empty one at 0, 0 would stretch the result to the origin,
// so onPaint tests for that first.
CIntRect boundingBox(const CIntRect& a, const CIntRect& b) noexcept
{
    const std::int32_t x = std::min(a.x, b.x);
    const std::int32_t y = std::min(a.y, b.y);
    const std::int32_t r = std::max(a.x + a.width, b.x + b.width);
    const std::int32_t bottom = std::max(a.y + a.height, b.y + b.height);
    return CIntRect{x, y, r - x, bottom - y};
}

} // namespace

std::int32_t CWindowRenderer::extraThreadCount(std::int32_t cpus) noexcept
{
    // About a third of the processors, at most nine threads, less the UI thread: 1 processor gives
    // 0, 8 give ceil(2.96) - 1 = 2, and 32 give 8.
    const auto n = static_cast<std::int32_t>(std::ceil(static_cast<double>(std::max(cpus, 1)) * 0.37));
    return std::max(0, std::min(n, 9) - 1);
}

std::int32_t CWindowRenderer::renderThreadCount(std::int32_t extra, std::int64_t cost) noexcept
{
    // One thread for each 600,000 of cost, rounded: 200,000 gives 0, so the UI thread paints
    // alone, and 1,200,000 gives 2 when extra allows it.
    const double n = roundHalfAwayFromZero(static_cast<double>(cost) * 1.6666666666666667e-06);
    return static_cast<std::int32_t>(std::min<double>(extra, n));
}

void CWindowRenderer::forceRenderThreads(std::int32_t threads) noexcept
{
    forcedRenderThreads.store(threads, std::memory_order_relaxed);
}

CError* CWindowRenderer::onRenderTimer()
{
    CWindowSharedData* shared = getSharedData();
    if (shared != nullptr) {
        shared->updateClock();
    }
    if (m_paintCount == 0 || !m_isViewable) {
        // Nothing to do before the first paint, which wakes the timer, nor while nobody can see the
        // window: what changes meanwhile is drawn when it shows again.
        goToSleep(shared);
        return nullptr;
    }
    // Listeners move their animations first, so that the layout right after it sees the new values
    // and this tick can ask for their painting.
    if (CError* err = sendEvent(CString("render"), false)) {
        return fail(err, __LINE__);
    }
    if (CError* err = updateLayout()) {
        return fail(err, __LINE__);
    }
    // Returns before the timer could be put to sleep, so the next tick comes and looks at the
    // dirty sectors.
    if (m_isFramePending) {
        applyWindowFrame();
        return nullptr;
    }
    if (!m_sectorMap->dirtySectors().isEmpty()) {
        // Asked again at every tick until a paint clears the dirty state.
        invalidateRect(unionDirtyRects());
    }
    // Layout work, an animation or a paint wakes it again; an interval timer's next tick (a text
    // cursor's blink) at its time.
    std::uint64_t wakeAt = UINT64_MAX;
    if (isRenderLoopIdle(wakeAt)) {
        goToSleep(shared, wakeAt);
    } else {
        wakeRenderLoop();
    }
    return nullptr;
}

void CWindowRenderer::goToSleep(CWindowSharedData* shared, std::uint64_t wakeAt)
{
    if (m_renderTimer == nullptr) {
        return;
    }
    // While the window cannot be seen nothing is due: only becoming viewable wakes it.
    m_renderTimer->setAsleep(true, m_isViewable ? wakeAt : UINT64_MAX, !m_isViewable);
    if (shared != nullptr) {
        // onRenderTimer and onPaint bring the shared clock up to date. With this window asleep its
        // ticks no longer do, so the time it holds must not be taken as current.
        shared->markClockStale();
    }
}

// When true, wakeAt is the time of the earliest interval timer, or UINT64_MAX for none. When
// false, the caller must not use it, as it may come from only some of the listeners.
bool CWindowRenderer::isRenderLoopIdle(std::uint64_t& wakeAt) const
{
    wakeAt = UINT64_MAX;
    if (m_isFramePending || m_sectorMap == nullptr || !m_sectorMap->dirtySectors().isEmpty()) {
        return false;
    }
    const CExprNetwork* network =
        m_rootView != nullptr && m_rootView->getArea() != nullptr ? m_rootView->getArea()->network() : nullptr;
    // Anything left in one of the network's queues is layout or drawing work for the next tick.
    if (network != nullptr && (network->rebuildQueue() != nullptr || network->compactQueue() != nullptr ||
                               network->redrawQueue() != nullptr || network->applyQueue() != nullptr)) {
        return false;
    }
    if (getEventRegistry() == nullptr) {
        return true;
    }
    CArray<CObject*> listeners;
    getEventRegistry()->getListeners(getFullName(), CString("render"), listeners);
    const std::uint64_t now = platform::monotonicNanos();
    for (CObject* listener : listeners) {
        const auto* timer = dynamic_cast<const CIntervalTimer*>(listener);
        // A listener other than an interval timer is taken to need every frame, an animation for
        // example, and keeps the loop awake.
        if (timer == nullptr) {
            return false;
        }
        if (timer->needsRenderTicks()) {
            const std::uint64_t due = timer->nextTickNanos();
            // A timer already due needs the next tick, so there is no sleep. Of timers due in 300
            // and 500 ms, the one in 300 ms sets the wake time.
            if (due <= now) {
                return false;
            }
            wakeAt = std::min(wakeAt, due);
        }
    }
    return true;
}

void CWindowRenderer::wakeRenderLoop()
{
    // Does nothing while the window cannot be seen; onUpdateViewable calls it again when that
    // changes.
    if (m_renderTimer != nullptr && m_isViewable) {
        m_renderTimer->setAsleep(false);
    }
}

CError* CWindowRenderer::updateLayout()
{
    // Must come before the queue is taken, as laying out can put further areas into it.
    if (CError* err = m_rootView->updateLayout()) {
        return fail(err, __LINE__);
    }
    CExprNetwork* network = m_rootView->getArea() != nullptr ? m_rootView->getArea()->network() : nullptr;
    CAreaQueue* queue = network != nullptr ? network->takeRedrawQueue() : nullptr;
    if (queue == nullptr) {
        return nullptr;
    }
    for (CViewArea* area : queue->areas) {
        auto* view = dynamic_cast<CView*>(area->owner());
        if (view == nullptr) {
            continue;
        }
        // A view that is queued without rectangles of its own is redrawn whole; otherwise only its
        // rectangles make sectors dirty.
        if (view->isWholeDirty() || view->dirtyRects().isEmpty()) {
            m_sectorMap->invalidateRect(area->totalRect(), view);
        } else {
            for (const CRectD& rect : view->dirtyRects()) {
                m_sectorMap->invalidateRect(rect, view);
            }
        }
        view->clearDirty();
    }
    // Taking the queue made this method its owner.
    delete queue;
    return nullptr;
}

CIntRect CWindowRenderer::unionDirtyRects() const
{
    const CRectD& d = m_sectorMap->dirtyRect();
    if (d.isEmpty()) {
        return CIntRect{};
    }
    const double s = m_sectorMap->scale();
    // Widened to whole back-end units, so that invalidateRect loses no edge when it divides by the
    // scale: at scale 2, pixels 3 to 7 become 2 to 8, that is units 1 to 4.
    const auto x0 = roundToInt64(std::floor(d.x / s) * s);
    const auto y0 = roundToInt64(std::floor(d.y / s) * s);
    const auto x1 = roundToInt64(std::ceil((d.x + d.width) / s) * s);
    const auto y1 = roundToInt64(std::ceil((d.y + d.height) / s) * s);
    const CIntRect& bounds = m_sectorMap->windowExtent();
    // Cut to the window in 64 bits, and turned into 32-bit numbers only after that. A rectangle
    // wholly outside gives an empty result.
    const std::int64_t left = std::max<std::int64_t>(x0, bounds.x);
    const std::int64_t top = std::max<std::int64_t>(y0, bounds.y);
    const std::int64_t right = std::min<std::int64_t>(x1, std::int64_t(bounds.x) + bounds.width);
    const std::int64_t bottom = std::min<std::int64_t>(y1, std::int64_t(bounds.y) + bounds.height);
    if (right <= left || bottom <= top) {
        return CIntRect{};
    }
    return CIntRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                    static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

void CWindowRenderer::invalidateRect(const CIntRect& rect)
{
    const double inv = 1.0 / getDisplayScale();
    const double x = roundHalfAwayFromZero(rect.x * inv);
    const double y = roundHalfAwayFromZero(rect.y * inv);
    const double w = roundHalfAwayFromZero(rect.width * inv);
    const double h = roundHalfAwayFromZero(rect.height * inv);
    // Less than one unit in either direction asks for nothing; this also takes the empty rectangle
    // of unionDirtyRects.
    if (w < 1.0 || h < 1.0 || m_contentView == 0) {
        return;
    }
    CWindowBackendLink::backendOf(*this).setNeedsDisplay(m_contentView, platform::Rect{x, y, w, h});
}

CError* CWindowRenderer::onPaint(CAttrMap& args)
{
    const std::uint64_t t0 = platform::monotonicNanos();
    CWindowSharedData* shared = getSharedData();
    if (shared != nullptr) {
        shared->updateClock();
        shared->getHIDInfo().refX = m_x;
        shared->getHIDInfo().refY = m_y;
    }
    const bool first = m_paintCount == 0;
    ++m_paintCount;
    // What the paint brings (a first layout, animations it starts) is seen by the next tick.
    wakeRenderLoop();
    if (first) {
        // Now the content view can be asked for its real backing scale, which init could only take
        // as 1.0. The extra "render" lets animations set their first values before the first
        // layout.
        if (CError* err = updateScale(false)) {
            return fail(err, __LINE__);
        }
        if (CError* err = sendEvent(CString("render"), false)) {
            return fail(err, __LINE__);
        }
    }
    if (CError* err = updateLayout()) {
        return fail(err, __LINE__);
    }
    if (m_paintCount == 1) {
        // m_paintCount is already 1 when the first updateScale runs, so a new size was only marked
        // as pending there. It is applied here, before the sectors are painted, and not at the
        // next tick.
        applyWindowFrame();
    }

    CSectorMap& map = *m_sectorMap;
    CArray<CSector*, 16>& queue = map.renderQueue();
    queue.clear();
    map.pixelsToPaint() = 0;
    map.viewsToDraw() = 0;
    // Goes from the last sector to the first because renderSectorsLoop takes from the end of the
    // queue, so the first dirty sector is rendered first.
    for (auto* node = map.dirtySectors().last(); node != nullptr; node = std::remove_reference_t<decltype(map.dirtySectors())>::prev(node)) {
        const std::int32_t column = sectorKeyColumn(node->key);
        const std::int32_t row = sectorKeyRow(node->key);
        // A sector may have been marked before the map got fewer columns or rows; its key no
        // longer names one and is passed over.
        if (column >= map.columns() || row >= map.rows()) {
            continue;
        }
        CSector* sector = map.sectorAt(column, row);
        // Views are prepared here, on the UI thread and before any worker starts. The rendering
        // afterwards uses only the lists made by this call.
        collectDirtySectors(sector);
        if (!sector->drawViews.isEmpty()) {
            queue.add(sector);
            map.viewsToDraw() += sector->drawViews.count();
        }
    }
    // Cleared although nothing is rendered yet: renderQueued marks those again that it could not
    // do.
    map.dirtySectors().clear();

    if (!queue.isEmpty()) {
        const std::int32_t forced = forcedRenderThreads.load(std::memory_order_relaxed);
        // The count taken at start-up: asking the system costs a file read in every frame.
        const std::int32_t cpus = getCpuCount() > 0 ? getCpuCount() : platform::onlineCpuCount();
        const std::int32_t extra = extraThreadCount(cpus);
        if (shared != nullptr) {
            shared->prepareImages(forced >= 0 ? forced : extra);
        }
        // Each view drawn in a sector counts as much as 400 pixels: 50 views and 500,000 pixels
        // make 520,000, which is 0.87 of a thread's share and gives one worker.
        const std::int64_t cost = std::int64_t(map.viewsToDraw()) * 400 + map.pixelsToPaint();
        map.pixelsToPaint() = cost;
        const std::int32_t threads = forced >= 0 ? forced : renderThreadCount(extra, cost);
        if (CError* err = renderQueued(threads)) {
            return fail(err, __LINE__);
        }
    }

    // Copy to the screen: the requested rectangle widened by everything invalidated, so every
    // sector rendered here reaches the screen.
    const double b = getDisplayScale();
    // The rectangle comes in back-end units and is turned into pixels, in which the sectors are
    // measured.
    const double px = args.getDouble("x", 0.0) * b;
    const double py = args.getDouble("y", 0.0) * b;
    const double pw = args.getDouble("width", 0.0) * b;
    const double ph = args.getDouble("height", 0.0) * b;
    CIntRect r{roundToInt32(px), roundToInt32(py), roundToInt32(pw), roundToInt32(ph)};
    const CIntRect dirty = unionDirtyRects();
    if (dirty.width != 0 || dirty.height != 0) {
        r = (r.width != 0 || r.height != 0) ? boundingBox(r, dirty) : dirty;
    }
    // Cleared only after unionDirtyRects has read it, as the copy below covers that area.
    map.dirtyRect() = CRectD{};
    platform::PresentTarget* target =
        m_contentView != 0 ? CWindowBackendLink::backendOf(*this).presentTarget(m_contentView) : nullptr;
    // The ends start at -1 so that the loops below do nothing unless a range is filled in.
    std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    map.getSectorRange(CRectD{double(r.x), double(r.y), double(r.width), double(r.height)}, c0, c1, r0, r1);
    for (std::int32_t row = r0; row <= r1; ++row) {
        for (std::int32_t column = c0; column <= c1; ++column) {
            map.sectorAt(column, row)->bitmap.drawToView(target, r);
        }
    }

    if (m_paintCount == 1) {
        const std::uint64_t now = platform::monotonicNanos();
        char line[128];
        std::snprintf(line, sizeof line, "First render time: %.4f s @ %.4f s", double(now - t0) * 1e-9,
                      double(now - platform::moduleStartNanos()) * 1e-9);
        printWithFullName(line);
    }
    m_isFirstPaintPending = false;
    return nullptr;
}

CError* CWindowRenderer::renderQueued(std::int32_t threads)
{
    CSectorMap& map = *m_sectorMap;
    CError* failure = nullptr;
    // With no workers the UI thread does all sectors. Otherwise it renders beside them, so threads
    // + 1 take from the queue.
    if (threads < 1) {
        while (renderSectorsLoop()) {
        }
    } else {
        CWorkerThreadPool pool;
        for (std::int32_t i = 0; i < threads && failure == nullptr; ++i) {
            // If a task cannot be added, none is started: the sectors are still in the queue and
            // are marked dirty again below.
            if (CError* err = pool.addTask(new CWindowRendererThread(this))) {
                failure = makeError(err, kCWindowRendererSourcePath, __LINE__, getFullName());
            }
        }
        if (failure == nullptr) {
            pool.startAll();
            while (renderSectorsLoop()) {
            }
            // All workers must have ended before the code below goes through the queue and the
            // dirty sectors, which it does without the lock.
            if (CError* err = pool.waitAll(true)) {
                failure = makeError(err, kCWindowRendererSourcePath, __LINE__, getFullName());
            }
        }
        pool.releaseThreads();
    }
    // Sectors not rendered stay dirty with their rectangles, so the next paint does them.
    for (CSector* sector : map.renderQueue()) {
        map.dirtySectors().findOrInsert(sector->key())->value = true;
    }
    map.renderQueue().clear();
    return failure;
}

bool CWindowRenderer::renderSectorsLoop()
{
    CSectorMap& map = *m_sectorMap;
    CSector* sector = nullptr;
    std::int32_t n = 0;
    {
        // The lock covers only the taking of a sector. Each sector is given to one thread, which
        // then works on its bitmaps alone, so the painting itself needs no lock.
        platform::SpinLockGuard guard(m_renderQueueLock);
        n = map.renderQueue().count();
        if (n == 0) {
            return false;
        }
        sector = map.renderQueue()[n - 1];
        map.renderQueue().setCount(n - 1);
    }
    // The bitmap gets its size here, on the thread that renders it. A failed resize is logged and
    // the sector is still treated as rendered, so it is not tried again at every paint.
    if (sector->bitmap.width() != sector->extent.width || sector->bitmap.height() != sector->extent.height) {
        // Cleared, so that where no view draws the window shows black rather than old memory.
        if (CError* err = sector->bitmap.resize(sector->extent.width, sector->extent.height, true)) {
            logErrors(err);
            freeError(err);
        }
    }
    renderSector(sector);
    // Tells whether more sectors were left when this one was taken: with 3 queued it takes the
    // last and returns true, with 1 it returns false and saves the caller another turn.
    return n >= 2;
}

void CWindowRenderer::collectDirtySectors(CSector* sector)
{
    CSectorMap& map = *m_sectorMap;
    if (!sector->cachedViews.isEmpty()) {
        const CRectD& d = sector->dirtyRect;
        // The dirty area in the sector's own coordinates, rounded outwards: with the sector at
        // 256, a dirty strip from 300.4 to 320.4 becomes 44 to 65. Without a cached picture there
        // is nothing to restore around it, so the whole sector is painted.
        const auto lx0 = static_cast<std::int32_t>(std::floor(d.x)) - sector->x;
        const auto ly0 = static_cast<std::int32_t>(std::floor(d.y)) - sector->y;
        const auto lx1 = static_cast<std::int32_t>(std::ceil(d.x + d.width)) - sector->x;
        const auto ly1 = static_cast<std::int32_t>(std::ceil(d.y + d.height)) - sector->y;
        sector->clipRect = CIntRect::intersect(CIntRect{lx0, ly0, lx1 - lx0, ly1 - ly0}, sector->extent);
    } else {
        sector->clipRect = sector->extent;
    }
    // Three lists with one index: a view, the part of the sector it paints, and the part it surely
    // covers. They must be filled together, as renderSector reads them side by side.
    sector->drawViews.clear();
    sector->drawClips.clear();
    sector->drawOpaque.clear();
    for (auto& group : sector->views) {
        for (CView* view : group.value) {
            const CViewArea* area = view->getArea();
            // Leaves out what could not be seen. The last test also guards the reads of image
            // slots 0 and 1 below.
            if (area == nullptr || !area->isShown() || view->getEffectiveOpacity() < 0.005 ||
                !(area->totalRect().width > 0.1) || !(area->totalRect().height > 0.1) ||
                view->getImageSlotCount() < 2) {
                continue;
            }
            CIntRect region;
            if (!clipSlotToSector(*view->getImageSlot(0), *sector, region)) {
                continue;
            }
            if (view->getPreparedFrame() < m_paintCount) {
                // Once per frame, however many sectors the view crosses.
                view->setPreparedFrame(-1);
                bool disabled = false;
                // A view is drawn as disabled when it or any view above it is.
                for (const CView* v = view; v != nullptr && !disabled; v = v->getParentView()) {
                    disabled = v->isDisabled();
                }
                view->setDrawnDisabled(disabled);
                view->prepareColorStates();
                view->setPreparedToDraw(view->prepareDraw());
                view->setPreparedFrame(m_paintCount);
            }
            if (!view->isPreparedToDraw()) {
                continue;
            }
            CIntRect opaque;
            // Only a view that is almost fully opaque in every respect may hide what lies under
            // it. In doubt the rectangle stays empty, which costs some painting but leaves no
            // hole.
            if (!(view->getEffectiveOpacity() >= 0.99 && view->getEffectiveDrawOpacity() >= 0.99 &&
                  getSlotRectInSector(*view->getImageSlot(1), *sector, opaque) &&
                  view->getOpaqueness(CRectD{double(opaque.x + sector->x), double(opaque.y + sector->y),
                                             double(opaque.width), double(opaque.height)}) >= 0.99)) {
                opaque = CIntRect{};
            }
            // Counts the clipped part of each view, so places where views overlap count several
            // times, as they cost painting several times.
            map.pixelsToPaint() += std::int64_t(region.width) * region.height;
            sector->drawViews.add(view);
            sector->drawClips.add(region);
            sector->drawOpaque.add(opaque);
        }
    }
}

void CWindowRenderer::renderSector(CSector* sector)
{
    const CIntRect clip0 = sector->clipRect;
    sector->target = &sector->bitmap;
    bool cached = !sector->cachedViews.isEmpty();
    bool leading = cached;
    // cacheBitmap holds the picture of the still views below the first dynamic one. Restoring it
    // spares painting them: with A and B still, D dynamic and E still, the first run saves A and
    // B, and later runs paint only D and E.
    if (cached) {
        sector->bitmap.copyRectFrom(sector->cacheBitmap, clip0);
    }
    CArray<CIntRect, 4> visible;
    CArray<CIntRect, 4> rest;
    const std::int32_t count = sector->drawViews.count();
    for (std::int32_t i = 0; i < count; ++i) {
        CView* view = sector->drawViews[i];
        if (view->isDynamic()) {
            // Saved just before the first dynamic view is painted, so the cache never contains
            // one. The views that follow are painted over it at each run.
            if (!cached) {
                sector->cacheBitmap.copyFrom(sector->bitmap);
                cached = true;
            }
            sector->clipRect = sector->drawClips[i];
            CView::paint(view, sector);
            // From here on a view lies above something dynamic and has to be painted again even if
            // it is in the list of cached ones.
            leading = false;
            continue;
        }
        if (leading && m_sectorMap->isViewCached(sector, view)) {
            continue; // already in the restored picture
        }
        if (!cached) {
            // Entered also when later views hide it completely and nothing of it is painted: the
            // saved picture is right without it.
            sector->cachedViews.add(view);
        }
        visible.clear();
        visible.add(sector->drawClips[i]);
        // Stops at the next dynamic view, because the cache is saved before that one: a part left
        // out for the sake of a cover beyond it would be missing in the saved picture.
        for (std::int32_t j = i + 1; j < count && !sector->drawViews[j]->isDynamic(); ++j) {
            const CIntRect& opaque = sector->drawOpaque[j];
            if (opaque.width == 0 && opaque.height == 0) {
                continue;
            }
            rest.clear();
            for (const CIntRect& a : visible) {
                subtractRect(a, opaque, rest);
            }
            // The rest becomes the list to cut by the next cover, and the old list is reused for
            // the result.
            std::swap(visible, rest);
        }
        // What is left may be several pieces, each painted with its own clip. For a view that is
        // wholly covered the list is empty and it is not painted.
        for (const CIntRect& part : visible) {
            sector->clipRect = part;
            CView::paint(view, sector);
        }
    }
    // A sector without dynamic views never saved its picture on the way, so the finished one
    // becomes the cache.
    if (!cached && !sector->cachedViews.isEmpty()) {
        sector->cacheBitmap.copyFrom(sector->bitmap);
    }
    // Cleared only after the painting, so a sector left in the queue keeps its rectangle for the
    // next paint.
    sector->dirtyRect = CRectD{};
}

// ---- sector painting helper -----------------------------------------------------------------------

void CWindowRenderer::subtractRect(const CIntRect& a, const CIntRect& b, CArray<CIntRect, 4>& out)
{
    // The far edges are computed in 64 bits, as a position plus a width can go beyond 32 bits.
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
    // Up to four pieces that do not overlap: left and right in the full height of a, top and
    // bottom only as wide as the common part. A square of 100 less {20, 30, 50, 40} gives {0, 0,
    // 20, 100}, {70, 0, 30, 100}, {20, 0, 50, 30} and {20, 70, 50, 30}. If b covers a, nothing is
    // added.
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
