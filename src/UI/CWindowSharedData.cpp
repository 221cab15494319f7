/*
 * Keeps what a set of windows shares: scaled image copies, interval timers, the window list, modal
 * and popup state, keyboard focus, hover and cursor. Windows and views are mostly held as full
 * names and looked up at each use, so a destroyed one reads as null. Layer draws are queued first,
 * then prepareImages() scales the layers, with worker threads when the work is large enough. A
 * pointer position goes through hitTest(), and the focus and hover methods store the new state
 * before they run events, so handlers may call back in.
 */
#include "UI/CWindowSharedData.h"

#include "Core/CConsole.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/RoundHalfAway.h"
#include "Other/CImageLayerData.h"
#include "Platform/Clock.h"
#include "Platform/RecursiveMutex.h"
#include "UI/CSectorMap.h"
#include "UI/CTextView.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CWindowBackendLink.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

namespace kep {

namespace {

constexpr const char* kCWindowSharedDataSourcePath = "UI/CWindowSharedData";

// The keyboard window of the process and its guard. Constant-initialised, so it works from any
// static initialiser; never destroyed before the last window.
platform::RecursiveMutex& keyboardMutex()
{
    // Recursive because grabKeyboard() calls releaseKeyboard() while it already holds the lock.
    static platform::RecursiveMutex mutex;
    return mutex;
}
// A plain pointer, read and written under keyboardMutex(). It does not keep the window alive, so
// the window has to give it up through releaseKeyboard() before it is destroyed.
CWindowRenderer* keyboardWindow = nullptr;

// The full name of the window's root view followed by "." for inside tests.
bool isViewAtOrInside(const CView* view, const CView* outer)
{
    if (view == nullptr || outer == nullptr) {
        return false;
    }
    if (view == outer) {
        return true;
    }
    const CString& name = view->getFullName();
    // The dot keeps out siblings with a longer name: "win.a1" starts with "win.a" but not with
    // "win.a.".
    const CString prefix = CString::initConcat(outer->getFullName(), ".");
    return name.startsWith(prefix);
}

} // namespace

// The groups are made with new in queueLayerDraw() and are owned by this object.
CWindowSharedData::~CWindowSharedData()
{
    for (CScaleGroup* group : m_scaleGroups) {
        delete group;
    }
}

// ---- scaled image preparation ---------------------------------------------------------------------

CLayerDraw* CWindowSharedData::takeLayerDraw()
{
    // An empty free list makes the array grow by one page. Otherwise a record from an earlier
    // round is used again and nothing is allocated.
    if (m_freeDraws == nullptr) {
        const std::int32_t first = m_layerDraws.capacity();
        m_layerDraws.setCount(first + CPagedArray<CLayerDraw>::kPageItems);
        // The new page joins the free list in index order.
        for (std::int32_t i = m_layerDraws.capacity() - 1; i >= first; --i) {
            CLayerDraw* record = new (&m_layerDraws[i]) CLayerDraw();
            record->next = m_freeDraws;
            m_freeDraws = record;
        }
    }
    CLayerDraw* draw = m_freeDraws;
    m_freeDraws = draw->next;
    // Records are pushed at the head of the used list, so the first one taken stays its tail.
    // prepareImages() needs that tail to give the whole list back in one step.
    draw->next = m_usedHead;
    m_usedHead = draw;
    if (m_usedTail == nullptr) {
        m_usedTail = draw;
    }
    return draw;
}

// The record is set up at once if the layer is encoded or its copy at this scale is cached.
// Otherwise it waits in the group until prepareImages() has made the copy.
void CWindowSharedData::queueLayerDraw(CLayerDraw* draw, CImageLayerData* layer, const CColor* color,
                                       bool plainOpacity, double opacity, double scale)
{
    if (layer->isEncoded) {
        // An encoded layer is its own copy at every scale.
        draw->setup(layer, color, plainOpacity, opacity);
        return;
    }
    CScaleGroup* group = nullptr;
    for (CScaleGroup* g : m_scaleGroups) {
        // Every scale that is not a number shares one group, as the layers share one copy for it.
        if (g->scale == scale || (std::isnan(g->scale) && std::isnan(scale))) {
            group = g;
            break;
        }
    }
    if (group == nullptr) {
        // One group for each scale, kept with its cache after the images are prepared, so a later
        // request at the same scale can find its copy.
        group = new CScaleGroup();
        group->scale = scale;
        m_scaleGroups.add(group);
    }
    if (const auto* cached = group->cache.find(layer)) {
        draw->setup(cached->value, color, plainOpacity, opacity);
        return;
    }
    // Stored in the record because setup() runs later, in runPrepareJob(). The color is kept as a
    // pointer, so what it points to must still exist then.
    draw->color = color;
    draw->plainOpacity = plainOpacity;
    draw->requestedOpacity = opacity;
    // Draws of the same layer at the same scale share one entry, so the layer is scaled once for
    // all of them.
    group->pending.findOrInsert(layer)->value.add(draw);

    // Widened before the multiplication, as the product of two large 32-bit sizes may not fit 32
    // bits: 50000 * 50000 is 2.5e9.
    const std::int64_t own = static_cast<std::int64_t>(layer->width) * layer->height;
    // At the layer's own scale only the pixel count is added, with no cost for bytes read or
    // written.
    if (scale == layer->scale) {
        group->workA += own;
        return;
    }
    const CScaledGeometry geometry = layer->getScaledGeometry(scale);
    std::int64_t copy = 0;
    if (geometry.width > 0 && geometry.height > 0 && geometry.width <= kMaxScaledCopySize &&
        geometry.height <= kMaxScaledCopySize) {
        copy = geometry.width * geometry.height; // a copy beyond the limits is made empty
    }
    group->workA += copy;
    // Takes the larger of source and copy. A 100 x 100 layer with 4 bytes per pixel scaled to 50 x
    // 50 adds 2500 to workA and 10000 * 4 = 40000 to workB.
    group->workB += std::max(own, copy) * layer->bytesPerPixel;
}

// Handles one waiting layer, and may run on several threads for the same group. The lock covers
// the group's maps but not the scaling. Returns true if other layers were waiting when this one
// was taken.
bool CWindowSharedData::runPrepareJob(CScaleGroup* group)
{
    m_prepareLock.lock();
    auto* entry = group->pending.first();
    if (entry == nullptr) {
        m_prepareLock.unlock();
        return false;
    }
    // Counted before the entry is removed, so it includes this layer; more than 1 means that
    // others are left.
    const std::int32_t waiting = group->pending.count();
    CImageLayerData* layer = const_cast<CImageLayerData*>(entry->key);
    // Copied out, because erasing the node ends the entry and its list.
    const CArray<CLayerDraw*, 4> draws(entry->value);
    group->pending.eraseNode(entry);
    m_prepareLock.unlock();

    // Runs without the lock so that threads can scale different layers at the same time. The entry
    // is already out of the map, so no second thread takes the same one.
    CImageLayerData* copy = layer->getScaled(group->scale);

    m_prepareLock.lock();
    group->cache.findOrInsert(layer)->value = copy;
    m_prepareLock.unlock();

    for (CLayerDraw* draw : draws) {
        // Needs no lock: the records in this list belonged to the entry that this call removed.
        draw->setup(copy, draw->color, draw->plainOpacity, draw->requestedOpacity);
    }
    // Another thread may take the remaining layers in the meantime. The next call then finds the
    // map empty and returns false.
    return waiting > 1;
}

// The same loop as on the calling thread. Both end when the group has nothing left to take.
CError* CWindowSharedData::CPrepareThread::run()
{
    while (m_owner->runPrepareJob(m_group)) {
    }
    return nullptr;
}

void CWindowSharedData::prepareImages(std::int32_t maxThreads)
{
    m_lastPrepareThreads = 0;
    for (CScaleGroup* group : m_scaleGroups) {
        const std::int32_t waiting = group->pending.count();
        if (waiting == 0) {
            continue;
        }
        // 35 per output pixel and 14 per byte read or written; one extra thread per 800000 units.
        const double units = (static_cast<double>(group->workA) * 35.0 + static_cast<double>(group->workB) * 14.0) * 1.25e-6;
        // Reset here so that the next round measures only its own work.
        group->workA = 0;
        group->workB = 0;
        // The cap keeps the value within the integer range. With workA 2500 and workB 40000 the
        // sum is (87500 + 560000) * 1.25e-6 = 0.81, which rounds to one extra thread.
        std::int64_t threads = roundToInt64(std::min(units, 1e9));
        // The calling thread takes layers too, so at most one thread fewer than the waiting layers
        // is added. With 5 wanted, 4 allowed and 3 waiting it is 2; a single layer gets none.
        threads = std::min<std::int64_t>({threads, maxThreads, waiting - 1});
        // Keeps the highest number chosen for a group in this call, with a negative result counted
        // as 0.
        m_lastPrepareThreads = std::max(m_lastPrepareThreads, static_cast<std::int32_t>(std::max<std::int64_t>(threads, 0)));
        if (threads < 1) {
            // Little work, a single layer or no threads allowed: everything is done on the calling
            // thread.
            while (runPrepareJob(group)) {
            }
            continue;
        }
        CWorkerThreadPool pool;
        for (std::int64_t i = 0; i < threads; ++i) {
            if (CError* err = pool.addTask(new CPrepareThread(this, group))) {
                // The other threads and this one still serve the whole group.
                logErrors(err);
                freeError(err);
            }
        }
        // Goes by the pool's own count, so a task that could not be added is not started.
        for (std::int32_t i = 0; i < pool.getThreadCount(); ++i) {
            pool.getThread(i)->startTask();
        }
        // The calling thread works along instead of idly waiting.
        while (runPrepareJob(group)) {
        }
        // Must come before the pool leaves its scope and before the next group, because the tasks
        // still use this group. Only after it are all its draws set up.
        if (CError* err = pool.waitAll(true)) {
            logErrors(err);
            freeError(err);
        }
    }
    if (m_usedHead != nullptr) {
        // Joins the used list to the front of the free list through its tail, without walking it.
        // Only links change, so a record keeps its contents until takeLayerDraw() hands it out
        // again.
        m_usedTail->next = m_freeDraws;
        m_freeDraws = m_usedHead;
        m_usedHead = nullptr;
        m_usedTail = nullptr;
    }
}

// Timers with the same interval share one group, made when the first of them registers. The group
// enters the map only after its creation succeeded.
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
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
        m_timerGroups.findOrInsert(ms)->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::unregisterTimer(CUpdateTimer* timer)
{
    // The group is found by the timer's present interval, so a timer has to be unregistered before
    // its interval changes.
    auto* node = m_timerGroups.find(timer->getInterval());
    if (node == nullptr) {
        return;
    }
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->getMemberCount() > 0) {
        return;
    }
    // Taken out of the map before it goes, so a timer registered meanwhile with this interval gets
    // a new group instead of the dying one.
    m_timerGroups.eraseNode(node);
    if (group->isTicking()) {
        // This call may come from a timer that the group is just running. Destroying the group now
        // would end it under its own loop, so it goes after the tick.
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

// A group may also be removed as a child by another way than unregisterTimer(). Its map entry is
// dropped here so that getTimerGroup() cannot return a dead pointer.
void CWindowSharedData::removeChild(CObject* child)
{
    for (auto* node = m_timerGroups.first(); node != nullptr; node = decltype(m_timerGroups)::next(node)) {
        if (node->value == child) {
            // The loop must stop after this, because the node it would step on from is gone.
            m_timerGroups.eraseNode(node);
            break;
        }
    }
    CObject::removeChild(child);
}

CError* CWindowSharedData::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    m_closer.init(this, CString(".window-closer"));
    m_closer.setLogMissing(true);
    m_opener.init(this, CString(".window-opener"));
    m_opener.setLogMissing(true);
    // Sets the clock once, so that getClock() has a real value before the first regular update.
    updateClock();
    return nullptr;
}

double CWindowSharedData::currentClock() noexcept
{
    // The difference is taken in integers and only then converted, which keeps the small steps
    // exact. 2500000000 nanoseconds after the module's start give 2.5 seconds.
    return static_cast<double>(platform::monotonicNanos() - platform::moduleStartNanos()) * 1e-9;
}

double CWindowSharedData::updateClock()
{
    setClock(currentClock());
    return m_clock;
}

CWindowRenderer* CWindowSharedData::rendererAt(const CString& path) const
{
    // Gives null for an empty path, for a window that has gone and for an object that is not a
    // window.
    return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(path));
}

// ---- windows --------------------------------------------------------------------------------------

CError* CWindowSharedData::registerWindow(CWindowRenderer* window)
{
    // New windows go to the end, and getModalWindow() and getCloseOrder() rely on this by walking
    // the list backwards to meet the newest first.
    m_windows.addOwned(CStringList::makeItem(window->getFullName()));
    if (CError* err = updateModalState()) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateViewable()) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CWindowSharedData::updateViewable()
{
    // With no window registered the state counts as viewable; otherwise one viewable window is
    // enough and ends the loop.
    bool viewable = m_windows.isEmpty();
    for (std::int32_t i = 0; !viewable && i < m_windows.count(); ++i) {
        const CWindowRenderer* window = rendererAt(*m_windows[i]);
        viewable = window != nullptr && window->isViewable();
    }
    if (viewable == m_isAnyWindowViewable) {
        return nullptr;
    }
    // Stored before the event is sent, so a handler that leads back here finds no change and sends
    // nothing twice.
    m_isAnyWindowViewable = viewable;
    CAttrMap args;
    args.setInt("is-viewable", viewable ? 1 : 0);
    if (CError* err = sendEvent(CString("viewable-changed"), args, false)) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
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
    // The window is out of the list by now. If it was the modal one, this is the step that frees
    // the windows it blocked.
    if (CError* err = updateModalState()) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateViewable()) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    // A stand-alone application would end with its main window; inside a host the editor never
    // ends the process, whatever kind of window it had.
    if (!m_mainWindowPath.isEmpty() && m_mainWindowPath == name) {
        m_mainWindowPath = CString();
    }
    return nullptr;
}

// Sets "is-blocked" on each registered window's root from the present list. The windows are
// collected first, so a name that cannot be found fails the call before any root is changed.
CError* CWindowSharedData::updateModalState()
{
    CArray<CWindowRenderer*, 8> windows;
    for (std::int32_t i = 0; i < m_windows.count(); ++i) {
        CWindowRenderer* window = nullptr;
        if (CError* err = findObjectChecked(window, *m_windows[i])) {
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
        windows.add(window);
    }
    const CWindowRenderer* modal = getModalWindow();
    const CView* modalRoot = modal != nullptr ? modal->getRootView() : nullptr;
    const CString blocked("is-blocked");
    for (std::int32_t i = 0; i < windows.count(); ++i) {
        CView* root = windows[i]->getRootView();
        if (root == nullptr) {
            continue;
        }
        // Windows below the modal one stay usable. With the modal root "app.msg", the root
        // "app.msg.list" is free and "app.main" is blocked.
        const bool free = modal == nullptr || windows[i] == modal || isViewAtOrInside(root, modalRoot);
        // The 0 is written as well, which is how windows become usable again after the modal one
        // has closed.
        if (CError* err = root->setAttrInt(blocked, free ? 0 : 1, true)) {
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
    }
    if (modal != nullptr) {
        // Views that are hovered now may lie in a window that has just been blocked and would get
        // no exit from the pointer. The hover and hint are therefore cleared here.
        if (CError* err = setHoverView(nullptr, nullptr)) {
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
        if (CError* err = updateTopHover(nullptr)) {
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CWindowRenderer* CWindowSharedData::getModalWindow() const
{
    // Walks from the newest window back, so of several modal windows the latest one decides.
    for (std::int32_t i = m_windows.count() - 1; i >= 0; --i) {
        CWindowRenderer* window = rendererAt(*m_windows[i]);
        if (window != nullptr && window->getRootView() != nullptr &&
            window->getRootView()->getAttrBool("is-modal-window")) {
            return window;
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
    // Opener and popup are set as a pair, and null clears the name. The input handlers use the
    // opener to tell a press on it from a press elsewhere outside the popup.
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
        // The left and top edges belong to the rectangle and the right and bottom ones do not, so
        // of two adjoining windows only one holds a point on their common edge.
        return r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height;
    };
    CWindowRenderer* chosen = nullptr;
    CRectD rect;
    // An open popup goes first, whichever window received the event, because it may lie over that
    // window.
    if (CWindowRenderer* popup = getActivePopup()) {
        const CRectD popupRect = popup->getScreenContentRect();
        if (inside(popupRect)) {
            chosen = popup;
            rect = popupRect;
        }
    }
    if (chosen == nullptr) {
        // A blocked window gives no hit, so its views get neither hover nor clicks from here. The
        // popup chosen above is not subject to this test.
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
    // The pointer's window pixel; a pointer on the window's first column or row stands exactly at
    // its edge.
    const double x = (px - rect.x) * b;
    // Points on the screen become pixels of the window: with the window at 100, a scale of 2 and
    // the pointer at 130.5 the result is 61.
    const double y = (py - rect.y) * b;
    const double width = rect.width * b;
    const double height = rect.height * b;
    // Written as a negated test so that a value that is not a number also ends here.
    if (!(x >= 0.0 && x < width && y >= 0.0 && y < height)) {
        return nullptr;
    }
    const double left = area->cellValue(CViewArea::innerBorderLeft);
    const double top = area->cellValue(CViewArea::innerBorderTop);
    const double right = width - area->cellValue(CViewArea::innerBorderRight);
    const double bottom = height - area->cellValue(CViewArea::innerBorderBottom);
    // Inside the frame the sector map answers directly. With a width of 400 and borders of 4, this
    // is x from 4 up to but not including 396.
    if (x >= left && x < right && y >= top && y < bottom) {
        return map->hitTest(hintMode, skipClickThrough, x, y);
    }
    // Also keeps the clamps below valid: left + 0.25 is not above right - 0.75 only if the content
    // is at least one pixel wide, and the same goes for its height.
    if (!(right - left >= 1.0 && bottom - top >= 1.0)) {
        return nullptr; // no content inside the frame
    }
    // The window's frame around a list is the list's: beside a row a click chooses the row, as a
    // click on its text does, and beside the scroll bar it is the scroll bar's, where a band that
    // hit nothing closed a popup without a choice. The view at the content's pixel next to the
    // pointer decides (a quarter pixel in, as the sector map rounds).
    const double insideX = std::clamp(x, left + 0.25, right - 0.75);
    // For content from 4 to 396, a pointer at 1 is moved to 4.25 and one at 398 to 395.25; a
    // pointer already between these limits keeps its value on that axis.
    const double insideY = std::clamp(y, top + 0.25, bottom - 0.75);
    CView* beside = map->hitTest(false, skipClickThrough, insideX, insideY);
    const CTextView* list = nullptr;
    for (CView* v = beside; v != nullptr && list == nullptr; v = v->getParentView()) {
        list = dynamic_cast<const CTextView*>(v);
    }
    // Beside other views the frame hits nothing. Only the nearest text view at or above the found
    // one counts, and only if its paragraphs can be selected.
    if (list == nullptr || !list->isParagraphSelectable()) {
        return nullptr;
    }
    // The list is looked for without hint mode, so a hint request needs a second test at the same
    // point.
    return hintMode ? map->hitTest(true, skipClickThrough, insideX, insideY) : beside;
}

// ---- focus, hover and hints ----------------------------------------------------------------------

namespace {

// A linear search by exact name, also used for the view names of the hover chain. Gives the first
// match or -1.
std::int32_t indexOfWindowName(const CStringList& list, const CString& name)
{
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (*list[i] == name) {
            return i;
        }
    }
    return -1;
}

} // namespace

// A view is disabled if it or one of its placement parents is, so disabling a container covers
// everything inside. Null counts as enabled.
bool CWindowSharedData::isViewDisabled(const CView* view)
{
    for (const CViewBasePlacement* v = view; v != nullptr; v = v->getParentPlacement()) {
        if (v->isDisabled()) {
            return true;
        }
    }
    return false;
}

CView* CWindowSharedData::viewAt(const CString& path) const
{
    return path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
}

CView* CWindowSharedData::getKeyFocusView() const
{
    return viewAt(m_keyFocusViewPath);
}

// Changes the focus in a fixed order: the old window gives up the keyboard, the new names are
// stored, the new window takes the keyboard, then "blur" and "focus" run. A handler that asks for
// the focus view therefore gets the new one.
CError* CWindowSharedData::setKeyFocusView(CView* view, bool isTab)
{
    CView* old = viewAt(m_keyFocusViewPath);
    // A stored name whose view has gone reads as null, so passing null then changes nothing and
    // sends nothing.
    if (view == old) {
        return nullptr;
    }
    CWindowRenderer* oldWindow = old != nullptr ? old->getWindowRenderer() : nullptr;
    CWindowRenderer* newWindow = view != nullptr ? view->getWindowRenderer() : nullptr;

    // A closed focus window gets no "blur" and keeps its hands off the keyboard slot.
    bool blur = false;
    if (!m_keyFocusWindowPath.isEmpty() && indexOfWindowName(m_windows, m_keyFocusWindowPath) >= 0 && old != nullptr) {
        releaseKeyboard(oldWindow);
        // A disabled view is not told, though its window has given up the keyboard all the same.
        blur = !isViewDisabled(old);
    }
    bool focus = false;
    if (view != nullptr && view->isFocusable() && !isViewDisabled(view)) {
        m_keyFocusViewPath = view->getFullName();
        if (newWindow != nullptr) {
            grabKeyboard(newWindow);
        }
        focus = true;
    } else {
        // A view that takes no keys or is disabled leaves no focus view at all; the old one does
        // not keep the focus.
        m_keyFocusViewPath = CString();
    }
    // Records the new view's window even if the view itself was refused the focus.
    m_keyFocusWindowPath = newWindow != nullptr ? newWindow->getFullName() : CString();

    if (blur) {
        if (view != nullptr) {
            // The mark watches the new view while the old one's handler runs, because "focus" must
            // not be sent to a destroyed view.
            CViewBaseState::CAliveMark mark(*view);
            if (CError* err = old->runEvent(CString("blur"))) {
                return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
            }
            // A "blur" handler that destroyed the new focus view leaves nobody to tell.
            focus = focus && mark.alive();
        } else if (CError* err = old->runEvent(CString("blur"))) {
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
    }
    if (focus) {
        CAttrMap args;
        args.setInt("is-tab", isTab ? 1 : 0);
        if (CError* err = view->runEvent(CString("focus"), args)) {
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CWindowSharedData::setHoverView(CView* view, CWindowRenderer* window)
{
    CView* old = viewAt(m_hoverViewPath);
    if (view == old) {
        return nullptr;
    }
    // Stored first, since setHintView() finds the view again through this name.
    m_hoverViewPath = view != nullptr ? view->getFullName() : CString();
    if (view != nullptr && window == nullptr) {
        window = view->getWindowRenderer();
    }
    if (window == nullptr) {
        // With neither view nor window given, the last hover window is used, so that a hint still
        // shown there is cleared. If that has gone too, there is nothing to update.
        window = rendererAt(m_hoverWindowPath);
        if (window == nullptr) {
            return nullptr;
        }
    }
    m_hoverWindowPath = window->getFullName();
    if (CError* err = setHintView()) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Writes the hint of the hovered view, or of its nearest ancestor that has one, as the title of
// the window's status object.
CError* CWindowSharedData::setHintView()
{
    CWindowRenderer* window = rendererAt(m_hoverWindowPath);
    CView* root = window != nullptr ? window->getRootView() : nullptr;
    if (root == nullptr) {
        return nullptr;
    }
    CString statusPath(".");
    // The attribute is searched from the root view with a dot in front: a value of "status" is
    // looked up as ".status".
    statusPath.append(root->getAttrString("window-status-path"));
    CObject* status = root->findObject(statusPath);
    if (status == nullptr) {
        return makeError(nullptr, kCWindowSharedDataSourcePath, __LINE__, getFullName(),
                         "@kepstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object.");
    }
    CString hint;
    // The walk ends at the first hint that is not empty. If none is found or no view is hovered,
    // the empty text removes the old title.
    for (const CView* v = viewAt(m_hoverViewPath); v != nullptr; v = v->getParentView()) {
        const CString& own = v->getAttrString("hint");
        if (!own.isEmpty()) {
            hint = own;
            break;
        }
    }
    // The hint is finished text (its references were expanded when the view got it).
    if (CError* err = status->setAttributeLiteral(CString("title"), hint, true)) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Moves the hover to this view and its ancestors. A handler run from here may ask for another
// change; that request is only noted and carried out after the running one, so two rounds of
// events never mix.
CError* CWindowSharedData::updateTopHover(CView* view)
{
    if (m_isTopHoverBusy) {
        m_isTopHoverPending = true;
        // A later request replaces an earlier one, so only the newest position is carried out.
        m_pendingTopHoverPath = view != nullptr ? view->getFullName() : CString();
        return nullptr;
    }
    const std::int32_t n = m_hoverChain.count();
    if (view == nullptr && n == 0) {
        return nullptr;
    }
    // The first name in the chain is the innermost view. If it is still the same, the chain is
    // taken as unchanged.
    if (n > 0 && view != nullptr && findObject(*m_hoverChain[0]) == view) {
        return nullptr;
    }
    m_isTopHoverBusy = true;
    CError* err = runTopHover(view);
    // Cleared on every path: a failing handler must not end hover tracking for the editor's life.
    m_isTopHoverBusy = false;
    if (m_isTopHoverPending) {
        m_isTopHoverPending = false;
        // Copied because the nested call may store a new pending name in the member. If the noted
        // view has gone, null is passed and the hover ends.
        const CString pending(m_pendingTopHoverPath);
        if (CError* next = updateTopHover(viewAt(pending))) {
            if (err == nullptr) {
                return makeError(next, kCWindowSharedDataSourcePath, __LINE__, getFullName());
            }
            // The first error is the one returned, so the second is logged and freed here.
            logErrors(next);
            freeError(next);
        }
    }
    return err != nullptr ? makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName()) : nullptr;
}

// Compares the old chain with the new one, innermost view first, and runs the events. Going from c
// in b in a to d in b in a runs: exit c, enter d, "mouse-top-exit" on b and a, "mouse-exit-top" on
// c, "mouse-enter-top" on d.
CError* CWindowSharedData::runTopHover(CView* view)
{
    // Views are held by name and looked up before each event: a handler may destroy views.
    const CString top = view != nullptr ? view->getFullName() : CString();
    const CString oldTop = m_hoverChain.count() > 0 ? *m_hoverChain[0] : CString();
    CStringList old(m_hoverChain);
    CStringList chain;
    CStringList entered;
    CStringList exited;
    for (CView* v = view; v != nullptr; v = v->getParentView()) {
        const CString& name = v->getFullName();
        chain.add(name);
        // A view in both chains leaves the old list and gets no enter event. What remains in the
        // old list at the end has been left.
        if (const std::int32_t i = indexOfWindowName(old, name); i >= 0) {
            old.removeAt(i);
        } else if (!isViewDisabled(v)) {
            // A disabled view joins the chain but gets no "mouse-enter".
            entered.add(name);
        }
    }
    for (const CString* name : old) {
        const CObject* o = findObject(*name);
        if (o == nullptr) {
            continue;
        }
        // An old name that leads to a view about to be entered means no change for it, so it gets
        // neither event.
        if (const std::int32_t i = indexOfWindowName(entered, o->getFullName()); i >= 0) {
            entered.removeAt(i);
        } else {
            exited.add(*name);
        }
    }
    // Stored before the events, so a failing handler, which ends the rest of the round, still
    // leaves the new chain in place.
    m_hoverChain = chain;

    const auto run = [this](const CString& name, const char* event) -> CError* {
        // The name may find nothing if an earlier handler destroyed the view; its event is then
        // skipped without an error.
        if (CObject* o = name.isEmpty() ? nullptr : findObject(name)) {
            return o->runEvent(CString(event));
        }
        return nullptr;
    };
    for (const CString* name : exited) {
        if (CError* err = run(*name, "mouse-exit")) {
            return err;
        }
    }
    for (const CString* name : entered) {
        if (CError* err = run(*name, "mouse-enter")) {
            return err;
        }
    }
    for (const CString* name : chain) {
        // Each enabled or disabled ancestor in the new chain is told that it is not the top, also
        // if it was not the top before.
        if (*name != top) {
            if (CError* err = run(*name, "mouse-top-exit")) {
                return err;
            }
        }
    }
    if (oldTop != top) {
        if (CError* err = run(oldTop, "mouse-exit-top")) {
            return err;
        }
        if (CError* err = run(top, "mouse-enter-top")) {
            return err;
        }
    }
    return nullptr;
}

// ---- closing --------------------------------------------------------------------------------------

CError* CWindowSharedData::getCloseOrder(CWindowRenderer* window, CStringList& out)
{
    out.clear();
    const CView* root = window->getRootView();
    CArray<CWindowRenderer*, 8> windows;
    // Newest windows first, so a window opened from another comes before the one it was opened
    // from.
    for (std::int32_t i = m_windows.count() - 1; i >= 0; --i) {
        CWindowRenderer* w = nullptr;
        if (CError* err = findObjectChecked(w, *m_windows[i])) {
            return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
        }
        windows.add(w);
    }
    // Modal windows go in a first pass. With main, tool and a modal ask opened in that order, tool
    // and ask lying inside main, the result is ask, tool, main.
    for (const bool modalPass : {true, false}) {
        for (CWindowRenderer* w : windows) {
            const CView* r = w->getRootView();
            // A window without a root view fails the inside test, so the attribute is not read
            // through a null pointer.
            if (isViewAtOrInside(r, root) && r->getAttrBool("is-modal-window") == modalPass) {
                out.addOwned(CStringList::makeItem(w->getFullName()));
            }
        }
    }
    return nullptr;
}

// Closes nothing itself: it hands the windows to the closer in their order and starts the queue.
CError* CWindowSharedData::requestCloseWindow(CWindowRenderer* window)
{
    CStringList order;
    if (CError* err = getCloseOrder(window, order)) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    CWindowCloser* closer = m_closer.get();
    if (closer == nullptr) {
        return makeError(nullptr, kCWindowSharedDataSourcePath, __LINE__, getFullName(),
                         CString("@kepstr_CWindowSharedData_requestCloseWindow_NoCloser No window closer."));
    }
    const std::int32_t id = closer->newQueue(window->getFullName());
    for (std::int32_t i = 0; i < order.count(); ++i) {
        // Found again by name. The root view used next exists, because getCloseOrder() lists only
        // windows that have one.
        if (CWindowRenderer* w = rendererAt(*order[i])) {
            closer->addWindow(id, w->getRootView()->getFullName());
        }
    }
    if (CError* err = closer->queueClose(id)) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Only queues the request. A null result means that the opener has accepted it, not that the
// window is open already.
CError* CWindowSharedData::openWindow(const CString& ownerPath, const CString& templateTag, const CString& childName,
                                      const CAttrMap& attributes, const CString& waitPath, bool doShowError)
{
    CWindowOpener* opener = m_opener.get();
    if (opener == nullptr) {
        return makeError(nullptr, kCWindowSharedDataSourcePath, __LINE__, getFullName(),
                         CString("@kepstr_CWindowSharedData_openWindow_NoOpener No window opener."));
    }
    if (CError* err = opener->queueOpen(ownerPath, templateTag, childName, attributes, waitPath, doShowError)) {
        return makeError(err, kCWindowSharedDataSourcePath, __LINE__, getFullName());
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
    // Calls to hide and show nest, and the back-end is told only when the outermost pair begins or
    // ends. Hide, hide, show, show gives counts of 1, 2, 1, 0: the first call hides the cursor and
    // the last one shows it.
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
    // Does nothing while no hide is outstanding, so it can be called when it is not known whether
    // the cursor is hidden.
    if (m_hid.hideCount <= 0) {
        return;
    }
    printWithFullName("Cursor is hidden in showCursorForced()");
    CWindowBackendLink::backendOf(*this).showCursor();
    // Drops all outstanding hides at once, whatever their number.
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
        // The old holder is told first, so that its back-end view has given up the keys before
        // another one asks for them.
        releaseKeyboard(keyboardWindow);
    }
    keyboardWindow = window;
    // A null window only empties the slot. A window without a content view is recorded, but the
    // back-end is not asked for the keyboard.
    if (window != nullptr && window->getContentView() != 0) {
        CWindowBackendLink::backendOf(*window).makeKey(window->getContentView());
    }
}

void CWindowSharedData::releaseKeyboard(CWindowRenderer* window)
{
    std::lock_guard<platform::RecursiveMutex> guard(keyboardMutex());
    // Only the present holder can empty the slot. A late release from a window that has already
    // lost the keyboard must not take it from the new one.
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
    // The lock covers reading the pointer, not the use the caller makes of it; the window may go
    // once this has returned.
    std::lock_guard<platform::RecursiveMutex> guard(keyboardMutex());
    return keyboardWindow;
}

} // namespace kep
