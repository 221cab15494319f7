#include "UI/CWindowSharedData.h"

#include "Core/CConsole.h"
#include "Platform/Clock.h"
#include "Platform/RecursiveMutex.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CWindowBackendLink.h"
#include "UI/CWindowRenderer.h"

#include <cstdio>
#include <mutex>

namespace kep {

namespace {

constexpr const char* kSourcePath = "UI/CWindowSharedData";

// The keyboard window of the process and its guard. Constant-initialised, so it works from any
// static initialiser; never destroyed before the last window.
platform::RecursiveMutex& keyboardMutex()
{
    static platform::RecursiveMutex mutex;
    return mutex;
}
CWindowRenderer* keyboardWindow = nullptr;

// The full name of the window's root view followed by "." for inside tests.
bool isAtOrInside(const CView* view, const CView* outer)
{
    if (view == nullptr || outer == nullptr) {
        return false;
    }
    if (view == outer) {
        return true;
    }
    const CString& name = view->getFullName();
    const CString prefix = CString::initConcat(outer->getFullName(), ".");
    return name.startsWith(prefix);
}

} // namespace

CWindowSharedData::~CWindowSharedData() = default;

CError* CWindowSharedData::registerTimer(CUpdateTimer* timer)
{
    const std::int32_t ms = timer->getInterval();
    CUpdateTimerGroup* group = getTimerGroup(ms);
    if (group == nullptr) {
        CAttrMap extra;
        extra.setInt("interval", ms);
        CError* err = createChild(group, CString("ui:update-timer-group"), CString("group-timer"), true, &extra);
        if (err != nullptr) {
            // A group that failed its phases is not kept: its period would never tick.
            if (group != nullptr) {
                group->destroy();
            }
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
        m_timerGroups.findOrInsert(ms)->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::unregisterTimer(CUpdateTimer* timer)
{
    auto* node = m_timerGroups.find(timer->getInterval());
    if (node == nullptr) {
        return;
    }
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->getMemberCount() > 0) {
        return;
    }
    m_timerGroups.eraseNode(node);
    if (group->isTicking()) {
        group->releaseAfterTick();
    } else {
        group->destroy();
    }
}

CUpdateTimerGroup* CWindowSharedData::getTimerGroup(std::int32_t ms) const
{
    const auto* node = m_timerGroups.find(ms);
    return node != nullptr ? node->value : nullptr;
}

void CWindowSharedData::removeChild(CObject* child)
{
    for (auto* node = m_timerGroups.first(); node != nullptr; node = decltype(m_timerGroups)::next(node)) {
        if (node->value == child) {
            m_timerGroups.eraseNode(node);
            break;
        }
    }
    CObject::removeChild(child);
}

CError* CWindowSharedData::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    updateClock();
    return nullptr;
}

double CWindowSharedData::updateClock()
{
    m_clock = static_cast<double>(platform::monotonicNanos() - platform::moduleStartNanos()) * 1e-9;
    return m_clock;
}

CWindowRenderer* CWindowSharedData::rendererAt(const CString& path) const
{
    return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(path));
}

// ---- windows --------------------------------------------------------------------------------------

CError* CWindowSharedData::registerWindow(CWindowRenderer* window)
{
    m_windows.addOwned(CStringList::makeItem(window->getFullName()));
    if (CError* err = updateModalState()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CWindowSharedData::unregisterWindow(CWindowRenderer* window)
{
    const CString& name = window->getFullName();
    for (std::int32_t i = 0; i < m_windows.count(); ++i) {
        if (*m_windows[i] == name) {
            m_windows.removeAt(i);
            break;
        }
    }
    if (CError* err = updateModalState()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    // A stand-alone application would end with its main window; inside a host the editor never
    // ends the process, whatever kind of window it had.
    if (!m_mainWindowPath.isEmpty() && m_mainWindowPath == name) {
        m_mainWindowPath = CString();
    }
    return nullptr;
}

CError* CWindowSharedData::updateModalState()
{
    CArray<CWindowRenderer*, 8> windows;
    for (std::int32_t i = 0; i < m_windows.count(); ++i) {
        CWindowRenderer* window = nullptr;
        if (CError* err = findObjectChecked(window, *m_windows[i])) {
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
        windows.add(window);
    }
    std::int32_t modal = -1;
    for (std::int32_t i = 0; i < windows.count(); ++i) {
        const CView* root = windows[i]->getRootView();
        if (root != nullptr && root->getAttrBool("is-modal-window")) {
            modal = i;
        }
    }
    const CView* modalRoot = modal >= 0 ? windows[modal]->getRootView() : nullptr;
    const CString blocked("is-blocked");
    for (std::int32_t i = 0; i < windows.count(); ++i) {
        CView* root = windows[i]->getRootView();
        if (root == nullptr) {
            continue;
        }
        const bool free = modal < 0 || i == modal || isAtOrInside(root, modalRoot);
        if (CError* err = root->setAttrInt(blocked, free ? 0 : 1, true)) {
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
    }
    if (modal >= 0) {
        if (CError* err = updateTopHover(nullptr)) {
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

void CWindowSharedData::setMainWindow(CWindowRenderer* window)
{
    m_mainWindowPath = window != nullptr ? window->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getMainWindow() const
{
    return rendererAt(m_mainWindowPath);
}

void CWindowSharedData::setActivePopup(CObject* opener, CWindowRenderer* popup)
{
    m_openerPath = opener != nullptr ? opener->getFullName() : CString();
    m_activePopupPath = popup != nullptr ? popup->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getActivePopup() const
{
    return rendererAt(m_activePopupPath);
}

CView* CWindowSharedData::getActivePopupRootView() const
{
    CWindowRenderer* popup = getActivePopup();
    return popup != nullptr ? popup->getRootView() : nullptr;
}

void CWindowSharedData::setCaptureWindow(CWindowRenderer* window)
{
    m_captureWindowPath = window != nullptr ? window->getFullName() : CString();
}

// ---- hit test -------------------------------------------------------------------------------------

CView* CWindowSharedData::hitTest(CWindowRenderer* window, bool hintMode, bool skipClickThrough)
{
    const double px = m_hid.x;
    const double py = m_hid.y;
    const auto inside = [px, py](const CRectD& r) {
        return r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height;
    };
    CWindowRenderer* chosen = nullptr;
    CRectD rect;
    if (CWindowRenderer* popup = getActivePopup()) {
        const CRectD popupRect = popup->getScreenContentRect();
        if (inside(popupRect)) {
            chosen = popup;
            rect = popupRect;
        }
    }
    if (chosen == nullptr) {
        if (window == nullptr || window->getRootView() == nullptr || window->getRootView()->getAttrBool("is-blocked")) {
            return nullptr;
        }
        chosen = window;
        rect = window->getScreenContentRect();
    }
    CView* root = chosen->getRootView();
    CSectorMap* map = chosen->getSectorMap();
    if (root == nullptr || map == nullptr || root->getArea() == nullptr) {
        return nullptr;
    }
    const double b = chosen->getDisplayScale();
    const CViewArea* area = root->getArea();
    const double left = area->cellValue(CViewArea::innerBorderLeft) / b;
    const double top = area->cellValue(CViewArea::innerBorderTop) / b;
    const double right = area->cellValue(CViewArea::innerBorderRight) / b;
    const double bottom = area->cellValue(CViewArea::innerBorderBottom) / b;
    if (!(px > rect.x + left && py > rect.y + top && px < rect.x + rect.width - right &&
          py < rect.y + rect.height - bottom)) {
        return nullptr;
    }
    return map->hitTest(hintMode, skipClickThrough, (px - rect.x) * b, (py - rect.y) * b);
}

CError* CWindowSharedData::updateTopHover(CView*)
{
    return nullptr;
}

// ---- closing --------------------------------------------------------------------------------------

CError* CWindowSharedData::getCloseOrder(CWindowRenderer* window, CStringList& out)
{
    out.clear();
    const CView* root = window->getRootView();
    CArray<CWindowRenderer*, 8> windows;
    for (std::int32_t i = m_windows.count() - 1; i >= 0; --i) {
        CWindowRenderer* w = nullptr;
        if (CError* err = findObjectChecked(w, *m_windows[i])) {
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
        windows.add(w);
    }
    for (const bool modalPass : {true, false}) {
        for (CWindowRenderer* w : windows) {
            const CView* r = w->getRootView();
            if (isAtOrInside(r, root) && r->getAttrBool("is-modal-window") == modalPass) {
                out.addOwned(CStringList::makeItem(w->getFullName()));
            }
        }
    }
    return nullptr;
}

CError* CWindowSharedData::requestCloseWindow(CWindowRenderer* window)
{
    CStringList order;
    if (CError* err = getCloseOrder(window, order)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    // Each window tears itself down; the root views go later through their parents, so the rest
    // of the list still resolves.
    for (std::int32_t i = 0; i < order.count(); ++i) {
        CWindowRenderer* w = rendererAt(*order[i]);
        if (w == nullptr) {
            continue;
        }
        if (CError* err = w->runEvent(CString("perform-close-window"))) {
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// ---- cursor ---------------------------------------------------------------------------------------

void CWindowSharedData::showCursor(bool show)
{
    if (show) {
        if (m_hid.hideCount <= 0) {
            printWithFullName("ERROR: Number of cursor hide/show calls mismatch");
        }
        --m_hid.hideCount;
    } else {
        ++m_hid.hideCount;
    }
    platform::WindowBackend& backend = CWindowBackendLink::backendOf(*this);
    if (m_hid.hideCount == 0 && m_hid.isCursorHidden != 0) {
        backend.showCursor();
        m_hid.isCursorHidden = 0;
    } else if (m_hid.hideCount > 0 && m_hid.isCursorHidden == 0) {
        backend.hideCursor();
        m_hid.isCursorHidden = 1;
    }
}

void CWindowSharedData::showCursorForced()
{
    if (m_hid.hideCount <= 0) {
        return;
    }
    printWithFullName("Cursor is hidden in showCursorForced()");
    CWindowBackendLink::backendOf(*this).showCursor();
    m_hid.hideCount = 0;
    m_hid.isCursorHidden = 0;
}

// ---- keyboard window ------------------------------------------------------------------------------

void CWindowSharedData::grabKeyboard(CWindowRenderer* window)
{
    std::lock_guard<platform::RecursiveMutex> guard(keyboardMutex());
    if (keyboardWindow == window) {
        return;
    }
    if (keyboardWindow != nullptr) {
        releaseKeyboard(keyboardWindow);
    }
    keyboardWindow = window;
    if (window != nullptr && window->getContentView() != 0) {
        CWindowBackendLink::backendOf(*window).makeKey(window->getContentView());
    }
}

void CWindowSharedData::releaseKeyboard(CWindowRenderer* window)
{
    std::lock_guard<platform::RecursiveMutex> guard(keyboardMutex());
    if (window == nullptr || keyboardWindow != window) {
        return;
    }
    keyboardWindow = nullptr;
    // The back-end keeps its holder until told, also after the view is destroyed.
    if (window->getContentView() != 0) {
        CWindowBackendLink::backendOf(*window).releaseKey(window->getContentView());
    }
}

CWindowRenderer* CWindowSharedData::getKeyboardWindow()
{
    std::lock_guard<platform::RecursiveMutex> guard(keyboardMutex());
    return keyboardWindow;
}

} // namespace kep
