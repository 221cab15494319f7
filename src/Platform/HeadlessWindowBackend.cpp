/*
 * Simulates a window system in memory: each view is a record with an off-screen surface, and
 * screens, pointer, buttons, key holder, file panels and opened URLs are values that callers set
 * and read back. Display requests gather in a view's dirty rectangle until a call posted on the
 * main loop turns them into one Paint event. Injected input passes through EventTranslator and
 * reaches the listener at once. Listeners may destroy views or the back-end during a call, so the
 * state is shared, and posted calls hold it weakly and look views up again by id.
 */
#include "Platform/HeadlessWindowBackend.h"

#include "Platform/Clock.h"
#include "Platform/EventTranslator.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace kep::platform {

// Must be owned by a shared_ptr, as the back-end's constructor does, because posted calls take
// weak pointers to it and do nothing once it is gone. A pointer from find stays valid until that
// view is erased, which a listener can cause, so look the view up again after deliver.
struct HeadlessWindowBackend::State : std::enable_shared_from_this<State> {
    struct View {
        WindowRecord record;
        WindowEventListener* listener = nullptr;
        std::unique_ptr<HeadlessPresentTarget> target;
        EventTranslator translator;
        Rect dirty;               // requested, not yet painted; points of the view
        bool paintPosted = false; // a paint call waits on the loop
        std::optional<double> refusedWidth;
    };

    explicit State(MainLoop& mainLoop) : loop(mainLoop) {}

    MainLoop& loop;
    std::vector<Screen> screenList{Screen{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1.0}};
    std::size_t mainIndex = 0;
    Point pointer;
    std::uint32_t held = 0;
    Modifiers mods;
    int hideCalls = 0;
    int showCalls = 0;
    bool cursorHidden = false;
    bool warpsRefused = false;
    std::vector<Point> warpList;
    std::map<ViewId, View> views;
    std::vector<ViewId> order; // own windows ordered in, front-most first
    std::map<ParentHandle, Point> parentOrigins;
    // Ids start at 1, which leaves 0 for a refused createView and for no key holder. A destroyed
    // view's id is not given out again.
    ViewId nextView = 1;
    ViewId keyHolder = 0;
    std::uint64_t nextPanel = 1;
    std::deque<FilePanelAnswer> panelAnswers;
    std::vector<FilePanelRequest> panelRequests;
    std::set<std::uint64_t> openPanels; // shown, not answered or closed yet
    std::vector<std::string> urls;
    std::optional<HelperFailure> urlFailure;

    View* find(ViewId id)
    {
        auto it = views.find(id);
        return it == views.end() ? nullptr : &it->second;
    }
    const View* find(ViewId id) const
    {
        auto it = views.find(id);
        return it == views.end() ? nullptr : &it->second;
    }
    // A released view stays in the map until destroyView, so find can still read its size and
    // record; code that sends events or paints goes through here instead.
    View* findAlive(ViewId id)
    {
        View* view = find(id);
        return view != nullptr && !view->record.released ? view : nullptr;
    }

    static bool isEmbedded(const View& view) { return view.record.parent != 0; }

    // The scale of the screen holding most of the rectangle; the main screen's when none does.
    double scaleFor(const Rect& frame) const
    {
        std::optional<std::size_t> index = screenHoldingMost(screenList, frame);
        if (!index && mainIndex < screenList.size()) {
            index = mainIndex;
        }
        return index ? screenList[*index].backingScale : 1.0;
    }

    // An embedded view's stored frame has its corner at 0, 0, and its place comes from
    // setParentOrigin, or 0, 0 if none was set. With an origin of 100, 50, a 400 x 300 view gives
    // 100, 50, 400, 300.
    Rect screenFrame(const View& view) const
    {
        if (!isEmbedded(view)) {
            return view.record.frame;
        }
        auto it = parentOrigins.find(view.record.parent);
        const Point origin = it == parentOrigins.end() ? Point{} : it->second;
        return Rect{origin.x, origin.y, view.record.frame.width, view.record.frame.height};
    }

    // Replaces the surface after a change of size or scale: its pixels and logged calls are lost,
    // and a pointer got earlier from surface() is no longer valid.
    static void makeTarget(View& view)
    {
        const double scale = view.record.backingScale;
        view.target = std::make_unique<HeadlessPresentTarget>(toDevicePixels(view.record.frame.width, scale),
                                                              toDevicePixels(view.record.frame.height, scale));
    }

    // Delivers an event to the view's listener. Nothing of the state is referenced while the
    // listener runs: it may destroy views or the back-end.
    void deliver(ViewId id, const WindowEvent& event)
    {
        View* view = findAlive(id);
        if (view == nullptr || view->listener == nullptr) {
            return;
        }
        WindowEventListener* listener = view->listener;
        // Holds the state only until this call returns. A caller that touches the state after
        // deliver needs its own shared pointer, as applyScale and release have.
        std::shared_ptr<State> keepAlive = shared_from_this();
        listener->windowEvent(event);
    }

    void schedulePaint(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr || !view->record.visible || view->paintPosted || view->dirty.isEmpty()) {
            return;
        }
        view->paintPosted = true;
        loop.post([weak = weak_from_this(), id] {
            if (std::shared_ptr<State> state = weak.lock()) {
                state->paint(id);
            }
        });
    }

    void paint(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr) {
            return;
        }
        // Cleared, like dirty below, before the event goes out, so a listener that asks for
        // display while it paints gets a new paint on the loop instead of losing the request.
        view->paintPosted = false;
        if (!view->record.visible) {
            return; // the requests wait until the window shows again
        }
        const Rect bounds{0, 0, view->record.frame.width, view->record.frame.height};
        // Cuts requests that reach past the view: in a view 400 wide, x 380 with width 50 becomes
        // width 20. One wholly outside sends no event and is not counted.
        const Rect rect = view->dirty.intersected(bounds);
        view->dirty = Rect{};
        if (rect.isEmpty()) {
            return;
        }
        ++view->record.paintCount;
        deliver(id, EventTranslator::paint(rect));
    }

    void needsDisplayInFull(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr) {
            return;
        }
        view->dirty = Rect{0, 0, view->record.frame.width, view->record.frame.height};
        schedulePaint(id);
    }

    void setVisible(ViewId id, bool visible)
    {
        View* view = find(id);
        if (view == nullptr || isEmbedded(*view)) {
            return;
        }
        // Taken out first, so ordering in a visible window moves it to the front without a second
        // entry. Only a change from hidden to visible asks for a full paint.
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        if (visible) {
            order.insert(order.begin(), id);
        }
        const bool wasVisible = view->record.visible;
        view->record.visible = visible;
        if (visible && !wasVisible) {
            needsDisplayInFull(id);
        }
    }

    // Applies a new frame (size changes need display in full); returns whether the screen's scale
    // differs from the view's now.
    bool applyFrame(ViewId id, const Rect& frame)
    {
        View* view = find(id);
        if (view == nullptr) {
            return false;
        }
        const bool resized = frame.width != view->record.frame.width || frame.height != view->record.frame.height;
        view->record.frame = frame;
        if (resized) {
            // Built at the old scale here; when the result is true, the caller follows with
            // applyScale, which builds the surface again.
            makeTarget(*view);
            needsDisplayInFull(id);
        }
        // An embedded view reports no difference: its scale is set at creation and changes only
        // through changeBackingScale.
        return !isEmbedded(*view) && scaleFor(frame) != view->record.backingScale;
    }

    void applyScale(ViewId id, double scale, bool notifyNow)
    {
        View* view = findAlive(id);
        // Written as a negation so that NaN is refused together with zero and negative scales.
        if (view == nullptr || !(scale > 0.0)) {
            return;
        }
        view->record.backingScale = scale;
        makeTarget(*view);
        view->dirty = Rect{0, 0, view->record.frame.width, view->record.frame.height};
        if (notifyNow) {
            std::shared_ptr<State> keepAlive = shared_from_this();
            deliver(id, WindowEvent(WindowEvent::Kind::UpdatePixelSize));
            schedulePaint(id);
            return;
        }
        // The caller is inside one of its own calls to us: it hears of the change on a later turn.
        loop.post([weak = weak_from_this(), id] {
            if (std::shared_ptr<State> state = weak.lock()) {
                state->deliver(id, WindowEvent(WindowEvent::Kind::UpdatePixelSize));
                state->schedulePaint(id);
            }
        });
    }

    // The view is let go from outside: hidden, "close-window", and no event after that.
    void release(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr) {
            return;
        }
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        view->record.visible = false;
        std::shared_ptr<State> keepAlive = shared_from_this();
        // The view must count as alive until the event is out, since deliver skips released views.
        // The second lookup is needed because the listener may destroy the view while handling the
        // event.
        deliver(id, WindowEvent(WindowEvent::Kind::CloseWindow));
        if (View* after = find(id)) {
            after->record.released = true;
        }
    }

    // Position, modifiers and time are filled in from the state and the clock, whatever raw held
    // before. The view's own translator may make no event of the input, and then the listener
    // hears nothing.
    void injectMouse(ViewId id, RawMouseEvent raw)
    {
        View* view = findAlive(id);
        if (view == nullptr) {
            return;
        }
        raw.position = pointer;
        raw.modifiers = mods;
        raw.timeNanos = monotonicNanos();
        std::optional<WindowEvent> event = view->translator.mouse(raw);
        if (event) {
            deliver(id, *event);
        }
    }
};

HeadlessWindowBackend::HeadlessWindowBackend(MainLoop& loop) : state_(std::make_shared<State>(loop)) {}

HeadlessWindowBackend::~HeadlessWindowBackend() = default;

HeadlessWindowBackend& HeadlessWindowBackend::shared()
{
    static HeadlessWindowBackend backend;
    return backend;
}

std::vector<Screen> HeadlessWindowBackend::screens() const
{
    return state_->screenList;
}

std::optional<std::size_t> HeadlessWindowBackend::mainScreen() const
{
    if (state_->mainIndex < state_->screenList.size()) {
        return state_->mainIndex;
    }
    return std::nullopt;
}

Point HeadlessWindowBackend::pointerPosition() const
{
    return state_->pointer;
}

std::uint32_t HeadlessWindowBackend::pressedButtons() const
{
    return state_->held;
}

Modifiers HeadlessWindowBackend::modifiers() const
{
    return state_->mods;
}

void HeadlessWindowBackend::hideCursor()
{
    ++state_->hideCalls;
    state_->cursorHidden = true;
}

void HeadlessWindowBackend::showCursor()
{
    ++state_->showCalls;
    state_->cursorHidden = false;
}

// A refused warp is listed too but leaves the pointer where it was. Warping feeds no mouse event
// to a view.
void HeadlessWindowBackend::warpPointer(Point position)
{
    if (!state_->warpsRefused) {
        state_->pointer = position;
    }
    state_->warpList.push_back(position);
}

ViewId HeadlessWindowBackend::createView(const ViewOptions& options, WindowEventListener* listener)
{
    if (!(options.frame.width >= 0.0) || !(options.frame.height >= 0.0)) {
        return 0;
    }
    const ViewId id = state_->nextView++;
    State::View& view = state_->views[id];
    view.listener = listener;
    view.record.parent = options.parent;
    view.record.kind = options.kind;
    view.record.owner = options.parent != 0 ? 0 : options.owner;
    view.record.frame = options.parent != 0 ? Rect{0, 0, options.frame.width, options.frame.height} : options.frame;
    view.record.acceptsDrops = options.acceptsDrops;
    // Must come after parent and frame are set, which screenFrame reads, and before makeTarget,
    // which needs the scale.
    view.record.backingScale = state_->scaleFor(state_->screenFrame(view));
    State::makeTarget(view);
    if (options.parent != 0) {
        view.record.visible = true; // an embedded view shows with its host window
        // Only posts the paint, so the listener is not called before the caller has the id. An own
        // window stays hidden and unpainted until orderFront.
        state_->needsDisplayInFull(id);
    }
    return id;
}

void HeadlessWindowBackend::destroyView(ViewId view)
{
    // Erasing ends events at once: calls already posted for this id find no view and return. The
    // listener gets no CloseWindow from here.
    if (state_->views.erase(view) == 0) {
        return;
    }
    auto& order = state_->order;
    order.erase(std::remove(order.begin(), order.end(), view), order.end());
}

bool HeadlessWindowBackend::isViewAlive(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr && !found->record.released;
}

Size HeadlessWindowBackend::viewSize(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr ? Size{found->record.frame.width, found->record.frame.height} : Size{};
}

void HeadlessWindowBackend::setViewSize(ViewId view, Size size)
{
    const State::View* found = state_->find(view);
    if (found == nullptr || !(size.width >= 0.0) || !(size.height >= 0.0)) {
        return;
    }
    Rect frame = found->record.frame;
    frame.width = size.width;
    frame.height = size.height;
    if (state_->applyFrame(view, frame)) {
        state_->applyScale(view, state_->scaleFor(frame), false);
    }
}

Point HeadlessWindowBackend::viewScreenTopLeft(ViewId view) const
{
    const State::View* found = state_->find(view);
    if (found == nullptr) {
        return Point{};
    }
    const Rect frame = state_->screenFrame(*found);
    return Point{frame.x, frame.y};
}

double HeadlessWindowBackend::backingScale(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr ? found->record.backingScale : 1.0;
}

Rect HeadlessWindowBackend::windowFrame(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr ? state_->screenFrame(*found) : Rect{};
}

void HeadlessWindowBackend::setWindowFrame(ViewId view, const Rect& frame)
{
    const State::View* found = state_->find(view);
    if (found == nullptr || !(frame.width >= 0.0) || !(frame.height >= 0.0)) {
        return;
    }
    // The position is ignored, as an embedded view stands where its parent is. The call is
    // virtual, so a derived back-end's own handling of size changes runs too.
    if (State::isEmbedded(*found)) {
        setViewSize(view, Size{frame.width, frame.height});
        return;
    }
    Rect applied = frame;
    // Only the width is held back: for a 400 x 300 window that refuses 500, a frame of 500 x 350
    // gives 400 x 350 at the new position. setViewSize and userResizeWindow do not check this.
    if (found->refusedWidth && frame.width == *found->refusedWidth) {
        applied.width = found->record.frame.width;
    }
    if (state_->applyFrame(view, applied)) {
        state_->applyScale(view, state_->scaleFor(applied), false);
    }
}

void HeadlessWindowBackend::orderFront(ViewId view)
{
    const State::View* found = state_->findAlive(view);
    if (found != nullptr && !found->record.closed) {
        state_->find(view)->record.miniaturized = false;
        state_->setVisible(view, true);
    }
}

void HeadlessWindowBackend::orderOut(ViewId view)
{
    state_->setVisible(view, false);
}

void HeadlessWindowBackend::miniaturize(ViewId view)
{
    State::View* found = state_->find(view);
    if (found == nullptr || State::isEmbedded(*found)) {
        return;
    }
    found->record.miniaturized = true;
    state_->setVisible(view, false);
}

void HeadlessWindowBackend::closeWindow(ViewId view)
{
    State::View* found = state_->findAlive(view);
    if (found == nullptr || State::isEmbedded(*found) || found->record.closed) {
        return;
    }
    // Set at once, so a second closeWindow is ignored and orderFront no longer shows the window.
    // The hiding is immediate, but CloseWindow waits for a later turn, because the caller may be
    // inside its own code and the listener may destroy the view.
    found->record.closed = true;
    state_->setVisible(view, false);
    state_->loop.post([weak = state_->weak_from_this(), view] {
        if (std::shared_ptr<State> state = weak.lock()) {
            state->release(view);
        }
    });
}

void HeadlessWindowBackend::setNeedsDisplay(ViewId view, const Rect& rect)
{
    State::View* found = state_->findAlive(view);
    if (found == nullptr || rect.isEmpty()) {
        return;
    }
    found->dirty = found->dirty.united(rect);
    state_->schedulePaint(view);
}

PresentTarget* HeadlessWindowBackend::presentTarget(ViewId view)
{
    return surface(view);
}

void HeadlessWindowBackend::makeKey(ViewId view)
{
    if (state_->findAlive(view) != nullptr) {
        state_->keyHolder = view;
    }
}

void HeadlessWindowBackend::releaseKey(ViewId view)
{
    // Only the current holder can give the key up, so a late call from a view that has lost it
    // does not take it from the new holder.
    if (view != 0 && state_->keyHolder == view) {
        state_->keyHolder = 0;
    }
}

ViewId HeadlessWindowBackend::keyView() const
{
    return state_->keyHolder;
}

std::uint64_t HeadlessWindowBackend::showFilePanel(const FilePanelRequest& request, FilePanelCallback callback)
{
    const std::uint64_t id = state_->nextPanel++;
    state_->panelRequests.push_back(request);
    FilePanelAnswer answer;
    // The answer is fixed when the panel is shown, so answers queued later go to later panels.
    // With none queued, the callback gets a default FilePanelAnswer.
    if (!state_->panelAnswers.empty()) {
        answer = std::move(state_->panelAnswers.front());
        state_->panelAnswers.pop_front();
    }
    state_->openPanels.insert(id);
    state_->loop.post(
        [weak = state_->weak_from_this(), id, answer = std::move(answer), callback = std::move(callback)] {
            std::shared_ptr<State> state = weak.lock();
            // Erasing the id tells whether the panel is still open: after closeFilePanel nothing
            // is left to erase and the callback does not run. The id goes before the callback, so
            // openFilePanelCount called from there no longer includes this panel.
            if (state && state->openPanels.erase(id) != 0 && callback) {
                callback(answer);
            }
        });
    return id;
}

void HeadlessWindowBackend::closeFilePanel(std::uint64_t id)
{
    state_->openPanels.erase(id);
}

std::size_t HeadlessWindowBackend::openFilePanelCount() const
{
    return state_->openPanels.size();
}

UrlOpenResult HeadlessWindowBackend::openUrl(const std::string& url)
{
    // The failure holds for later calls until setUrlOpenFailure is given nullopt, and a failed URL
    // is not listed in openedUrls.
    if (state_->urlFailure) {
        return UrlOpenResult{false, state_->urlFailure};
    }
    state_->urls.push_back(url);
    return UrlOpenResult{true, std::nullopt};
}

void HeadlessWindowBackend::setUrlOpenFailure(std::optional<HelperFailure> failure)
{
    state_->urlFailure = std::move(failure);
}

// Existing views keep their scale and hear nothing until an own window next moves or resizes. A
// main index past the end of the list makes mainScreen return nullopt.
void HeadlessWindowBackend::setScreens(std::vector<Screen> screens, std::size_t main)
{
    state_->screenList = std::move(screens);
    state_->mainIndex = main;
}

void HeadlessWindowBackend::setPointerPosition(Point position)
{
    state_->pointer = position;
}

void HeadlessWindowBackend::setPressedButtons(std::uint32_t mask)
{
    state_->held = mask;
}

void HeadlessWindowBackend::setModifiers(Modifiers modifiers)
{
    state_->mods = modifiers;
}

int HeadlessWindowBackend::hideCursorCalls() const
{
    return state_->hideCalls;
}

int HeadlessWindowBackend::showCursorCalls() const
{
    return state_->showCalls;
}

bool HeadlessWindowBackend::isCursorHidden() const
{
    return state_->cursorHidden;
}

const std::vector<Point>& HeadlessWindowBackend::warps() const
{
    return state_->warpList;
}

void HeadlessWindowBackend::refuseWarps(bool refuse)
{
    state_->warpsRefused = refuse;
}

std::optional<HeadlessWindowBackend::WindowRecord> HeadlessWindowBackend::window(ViewId view) const
{
    const State::View* found = state_->find(view);
    if (found == nullptr) {
        return std::nullopt;
    }
    WindowRecord record = found->record;
    record.frame = state_->screenFrame(*found);
    return record;
}

std::vector<ViewId> HeadlessWindowBackend::windowOrder() const
{
    return state_->order;
}

void HeadlessWindowBackend::setParentOrigin(ParentHandle parent, Point topLeft)
{
    // Changes the reported place of the views under this parent but not their scale, which
    // createView took from the origin known then. Set the origin before creating the view if its
    // screen matters.
    state_->parentOrigins[parent] = topLeft;
}

void HeadlessWindowBackend::userMoveWindow(ViewId view, Point topLeft)
{
    const State::View* found = state_->find(view);
    if (found == nullptr || State::isEmbedded(*found)) {
        return;
    }
    Rect frame = found->record.frame;
    frame.x = topLeft.x;
    frame.y = topLeft.y;
    // Take a screen 1920 wide at scale 1 with a scale 2 screen to its right: a 400 wide window
    // moved to x 1800 has 120 points on the first and 280 on the second, so scale 2 applies. The
    // listener hears of it before this call returns, as the move does not come from the view's own
    // code.
    if (state_->applyFrame(view, frame)) {
        state_->applyScale(view, state_->scaleFor(frame), true);
    }
}

void HeadlessWindowBackend::userResizeWindow(ViewId view, Size size)
{
    const State::View* found = state_->find(view);
    if (found == nullptr || State::isEmbedded(*found) || !(size.width >= 0.0) || !(size.height >= 0.0)) {
        return;
    }
    Rect frame = found->record.frame;
    frame.width = size.width;
    frame.height = size.height;
    if (state_->applyFrame(view, frame)) {
        state_->applyScale(view, state_->scaleFor(frame), true);
    }
}

void HeadlessWindowBackend::refuseWidth(ViewId view, double width)
{
    if (State::View* found = state_->find(view)) {
        found->refusedWidth = width;
    }
}

void HeadlessWindowBackend::changeBackingScale(ViewId view, double scale)
{
    state_->applyScale(view, scale, true);
}

HeadlessPresentTarget* HeadlessWindowBackend::surface(ViewId view)
{
    State::View* found = state_->find(view);
    return found != nullptr ? found->target.get() : nullptr;
}

void HeadlessWindowBackend::pressButton(ViewId view, MouseButton button)
{
    RawMouseEvent raw;
    raw.action = RawMouseEvent::Action::Press;
    raw.button = button;
    // Taken before the bit is set, so the translator sees the buttons as they were: with none held
    // the first press carries 0, and a second button carries the first one's bit.
    raw.buttonsBefore = state_->held;
    state_->held |= buttonBit(button);
    state_->injectMouse(view, raw);
}

void HeadlessWindowBackend::releaseButton(ViewId view, MouseButton button)
{
    RawMouseEvent raw;
    raw.action = RawMouseEvent::Action::Release;
    raw.button = button;
    raw.buttonsBefore = state_->held;
    // The raw event still has this button in buttonsBefore, but the mask is updated before the
    // listener runs, so pressedButtons called from there no longer shows it.
    state_->held &= ~buttonBit(button);
    state_->injectMouse(view, raw);
}

void HeadlessWindowBackend::movePointer(ViewId view, Point position)
{
    state_->pointer = position;
    RawMouseEvent raw;
    raw.action = RawMouseEvent::Action::Move;
    raw.buttonsBefore = state_->held;
    state_->injectMouse(view, raw);
}

void HeadlessWindowBackend::scrollWheel(ViewId view, double deltaY)
{
    RawMouseEvent raw;
    raw.action = RawMouseEvent::Action::Wheel;
    raw.buttonsBefore = state_->held;
    raw.wheelDeltaY = deltaY;
    state_->injectMouse(view, raw);
}

void HeadlessWindowBackend::pointerExits(ViewId view)
{
    if (State::View* found = state_->findAlive(view)) {
        state_->deliver(view, found->translator.mouseExit());
    }
}

void HeadlessWindowBackend::pointerEnters(ViewId view)
{
    if (State::View* found = state_->findAlive(view)) {
        found->translator.mouseEnter();
    }
}

// The key arrives at view, but the event goes to the key holder, which may be another view. False
// leaves the key to the host; true means it was taken, even on the Drop route or when the
// translator makes no event of it.
bool HeadlessWindowBackend::keyDown(ViewId view, NamedKey key, char32_t character)
{
    if (state_->findAlive(view) == nullptr) {
        return false;
    }
    const ViewId holder = state_->keyHolder;
    // destroyView and release leave keyHolder as it is, so the id can be nonzero while its view is
    // gone or released; the route depends on both facts.
    switch (EventTranslator::routeKey(holder != 0, state_->findAlive(holder) != nullptr)) {
    case EventTranslator::KeyRoute::Host:
        return false;
    case EventTranslator::KeyRoute::Drop:
        return true;
    case EventTranslator::KeyRoute::Deliver:
        break;
    }
    if (std::optional<WindowEvent> event = EventTranslator::key(RawKeyEvent{key, character, state_->mods})) {
        state_->deliver(holder, *event);
    }
    return true;
}

bool HeadlessWindowBackend::keyUp(ViewId view)
{
    // No event reports releases: with a holder of ours the release is swallowed.
    return state_->findAlive(view) != nullptr && state_->keyHolder != 0;
}

void HeadlessWindowBackend::focusLost(ViewId view)
{
    // Only sends the event; keyHolder stays as it is until releaseKey or another makeKey.
    state_->deliver(view, WindowEvent(WindowEvent::Kind::FocusLost));
}

bool HeadlessWindowBackend::dropFiles(ViewId view, const std::vector<std::string>& paths)
{
    const State::View* found = state_->findAlive(view);
    if (found == nullptr || !found->record.acceptsDrops || paths.empty()) {
        return false;
    }
    // The drop point is the pointer as last set, so place the pointer before the call. The result
    // is true even if the view has no listener.
    state_->deliver(view, EventTranslator::dropFiles(paths, state_->pointer));
    return true;
}

void HeadlessWindowBackend::releaseView(ViewId view)
{
    state_->release(view);
}

void HeadlessWindowBackend::queueFilePanelAnswer(FilePanelAnswer answer)
{
    state_->panelAnswers.push_back(std::move(answer));
}

const std::vector<FilePanelRequest>& HeadlessWindowBackend::filePanelRequests() const
{
    return state_->panelRequests;
}

const std::vector<std::string>& HeadlessWindowBackend::openedUrls() const
{
    return state_->urls;
}

} // namespace kep::platform
