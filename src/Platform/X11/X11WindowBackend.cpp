#include "Platform/X11/X11WindowBackend.h"

#include "Platform/Clock.h"
#include "Platform/DesktopServices.h"
#include "Platform/EventTranslator.h"
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Input.h"
#include "Platform/WakeTimer.h"
#include "Platform/X11/X11PresentTarget.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kep::platform {

namespace {

constexpr long kXembedMapped = 1;
constexpr std::int32_t kMaxSide = 32767; // X's coordinates and sizes are 16-bit

int toInt(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    // Clamped before rounding: lround of a value beyond long is undefined.
    return static_cast<int>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// X windows have at least one pixel on each side; the view keeps its own size record.
unsigned int toExtent(double value)
{
    return static_cast<unsigned int>(std::clamp(toInt(value), 1, int(kMaxSide)));
}

// The values of window's 32-bit property (of type; AnyPropertyType: of any type), at most count of
// them; none when the window has no such property.
std::optional<std::vector<long>> longsProperty(Display* display, Window window, Atom property, Atom type,
                                               long count)
{
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &format, &items, &after,
                           &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::vector<long>> values;
    if (actualType != None) {
        values.emplace();
        if (format == 32 && data != nullptr) {
            // Xlib hands 32-bit properties over as longs.
            const auto* longs = reinterpret_cast<const long*>(data);
            values->assign(longs, longs + items);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

} // namespace

struct X11WindowBackend::State : std::enable_shared_from_this<State> {
    struct View {
        ViewId id = 0;
        Window window = 0;
        ParentHandle parent = 0; // embedded: the host's window
        WindowKind kind = WindowKind::Main;
        ViewId owner = 0;
        Rect frame;                 // own windows: screen frame; embedded: only the size counts
        bool visible = false;
        bool closed = false;        // closeWindow ran
        bool released = false;      // "close-window" was sent
        bool gone = false;          // the window was destroyed by someone else (the host)
        bool reparented = false;    // a window manager frames the window
        WindowEventListener* listener = nullptr;
        std::unique_ptr<X11PresentTarget> target;
        EventTranslator translator;
        XIC inputContext = nullptr;
        Rect dirty;
        bool paintPosted = false;
        bool keysSelected = false;
        bool urgent = false; // asks for attention (it wants the focus the user has elsewhere)
        // The window and every window above it are mapped, as last read; paints wait until it is.
        bool viewable = true;
        // What the listener was last told ("update-viewable"); a new view is taken as seen.
        bool toldViewable = true;
        // The windows above the view's window up to the root's child, nearest first: watched for
        // being mapped, unmapped and moved elsewhere.
        std::vector<Window> above;

        bool embedded() const { return parent != 0; }
        bool alive() const { return !released && !gone; }
    };

    State(MainLoop& mainLoop, std::unique_ptr<X11Connection> conn, bool shm)
        : loop(mainLoop), connection(std::move(conn)), display(static_cast<Display*>(connection->display())),
          root(connection->rootWindow()), sharedMemory(shm)
    {
    }

    MainLoop& loop;
    std::unique_ptr<X11Connection> connection;
    Display* display;
    Window root;
    bool sharedMemory;
    bool closed = false; // the back-end object went away; events still queued are dropped
    XIM inputMethod = nullptr;
    bool hasXfixes = false;
    bool hasRandr = false;
    bool cursorHidden = false;
    unsigned long warpSerial = 0;
    bool warped = false;
    std::uint32_t sideButtons = 0;
    unsigned long lastEventTime = 0;
    std::map<ViewId, View> views;
    std::map<Window, ViewId> byWindow;
    // Windows of views that someone else destroyed (the host's window went, and ours with it), and
    // their graphics contexts (made for a window that was already gone, they fail as well).
    std::set<unsigned long> goneResources;
    // Windows of others above our views (the host's), with the number of views that watch each;
    // and every such window ever watched, whose errors are expected once its owner destroys it.
    std::map<Window, int> watched;
    std::set<unsigned long> foreignWindows;
    // A window above a view, or a view's own window, was mapped, unmapped or moved elsewhere.
    bool viewabilityStale = false;
    ViewId nextView = 1;
    ViewId keyHolder = 0;
    Window focusBeforeUs = None;
    // Where the system's keyboard focus is, for this editor: one of our windows, the host's window
    // that holds our embedded view (its top level, with what is inside it), nobody's in particular
    // (none, or following the pointer), or another program's.
    enum class FocusPlace { Ours, Host, Nobody, Elsewhere };
    Window lastFocus = None; // as last read, with its place
    FocusPlace lastPlace = FocusPlace::Nobody;
    bool focusStale = false;  // a focus event came: the focus is read again after the queue
    Window focusSetByUs = None; // where we put the focus last: its arrival there is no user's move
    // A press reached one of our windows since someone else last moved the focus: the user is with
    // us, wherever the focus is (with no window manager, a click moves no focus).
    bool pressedOurs = false;
    // Clicks anywhere (XInput 2 raw presses on the root), heard while a popup holds the keyboard:
    // one that reaches none of our windows is a click elsewhere, which closes the popup as a menu
    // closes. The times of the raw presses not yet matched, and of the last presses on our windows.
    int xiOpcode = -1;
    bool rawPressesSelected = false;
    std::vector<Time> rawPresses;
    std::vector<Time> ownPresses;
    static constexpr std::size_t kOwnPressesKept = 16;
    bool clickedElsewhere = false; // since the keyboard last changed hands
    std::unique_ptr<X11Clipboard> clipboard;
    std::unique_ptr<DesktopServices> desktop;
    // A file panel whose dialog must be made transient for parent once a window manager shows it
    // (watchPanels), with the manager's clients already found to belong to someone else.
    struct PanelWatch {
        std::uint64_t panel = 0;
        Window parent = 0;
        std::set<Window> others;
    };
    std::vector<PanelWatch> panelWatches;
    MainLoop::TimerId panelTimer = 0;
    static constexpr std::uint64_t kPanelWatchNanos = 50'000'000;
    std::function<void(Size)> contentResized;
    int wakeFd = -1;
    WakeTimer clock;
    std::function<void()> afterTurn;

    // Rounds of one turn: a timer posts its "tick", the tick posts the paint it asks for.
    static constexpr int kTurnRounds = 4;
    // The clock runs on a slightly different time base than the main loop's timers: waking this
    // much later keeps it from waking before the timer is due, which would only cost a second
    // wake-up.
    static constexpr std::uint64_t kClockSlackNanos = 200'000;

    void turn()
    {
        loop.pump();
        for (int round = 1; round < kTurnRounds && !closed && loop.hasWorkNow(); ++round) {
            loop.pump();
        }
        processEvents();
        if (afterTurn && !closed) {
            afterTurn();
        }
        schedule();
    }
    // The clock rings when the loop next has work; it stays quiet while there is none. Setting it
    // also takes back a ring that came, so every turn ends here.
    void schedule()
    {
        const std::uint64_t due = loop.nextWorkDue(true);
        if (due == std::numeric_limits<std::uint64_t>::max()) {
            clock.disarm();
            return;
        }
        const std::uint64_t now = monotonicNanos();
        clock.armIn(due > now ? due - now + kClockSlackNanos : 0);
    }

    // Any thread, from MainLoop::post: never blocks (a full counter only drops the wake-up, and a
    // wake-up is already pending then).
    static void wake(void* context) noexcept
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(*static_cast<int*>(context), &one, sizeof one);
    }
    void drainWake()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
    }

    unsigned long baseEventMask() const
    {
        return ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
               EnterWindowMask | LeaveWindowMask | FocusChangeMask;
    }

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
    View* findAlive(ViewId id)
    {
        View* view = find(id);
        return view != nullptr && view->alive() ? view : nullptr;
    }
    View* findByWindow(Window window)
    {
        auto it = byWindow.find(window);
        return it == byWindow.end() ? nullptr : find(it->second);
    }

    bool usable() const { return !closed && !connection->isLost(); }

    // --- Events to listeners ---

    void deliver(ViewId id, const WindowEvent& event)
    {
        View* view = findAlive(id);
        if (view == nullptr || view->listener == nullptr) {
            return;
        }
        WindowEventListener* listener = view->listener;
        std::shared_ptr<State> keepAlive = shared_from_this();
        listener->windowEvent(event);
    }

    // --- Paint ---

    void schedulePaint(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr || !view->visible || !view->viewable || view->paintPosted || view->dirty.isEmpty()) {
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
        view->paintPosted = false;
        if (!view->visible || !view->viewable || !usable()) {
            return; // what is dirty waits for the view to show
        }
        if (view->target && view->target->isBusy()) {
            return; // the completion of the last put schedules the paint again
        }
        const Rect rect = view->dirty.intersected(Rect{0, 0, view->frame.width, view->frame.height});
        view->dirty = Rect{};
        if (rect.isEmpty()) {
            return;
        }
        std::shared_ptr<State> keepAlive = shared_from_this();
        deliver(id, EventTranslator::paint(rect));
        if (View* after = findAlive(id); after != nullptr && after->target && usable()) {
            after->target->flush();
            XFlush(display);
        }
    }

    void needsDisplayInFull(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr) {
            return;
        }
        view->dirty = Rect{0, 0, view->frame.width, view->frame.height};
        schedulePaint(id);
    }

    void makeTarget(View& view)
    {
        view.target.reset(); // the old segment is detached before a new one is made
        if (view.gone || !usable()) {
            return;
        }
        // The drawable is as large as the window, which X limits to 32767 pixels a side.
        view.target = std::make_unique<X11PresentTarget>(*connection, view.window,
                                                         std::min(toDevicePixels(view.frame.width, 1.0), kMaxSide),
                                                         std::min(toDevicePixels(view.frame.height, 1.0), kMaxSide),
                                                         sharedMemory);
    }

    // --- Windows ---

    // The windows above window up to the root's child, nearest first (none for a top level); the
    // chain stops at a window that cannot be read.
    std::vector<Window> windowsAbove(Window window)
    {
        std::vector<Window> chain;
        Window current = window;
        for (int depth = 0; depth < 64 && current != 0; ++depth) {
            Window rootReturn = 0, parentReturn = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, current, &rootReturn, &parentReturn, &children, &count) == 0) {
                break;
            }
            if (children != nullptr) {
                XFree(children);
            }
            if (parentReturn == rootReturn || parentReturn == 0) {
                break;
            }
            chain.push_back(parentReturn);
            current = parentReturn;
        }
        return chain;
    }

    // The top-level window (a child of the root) that holds window; window itself for a top level.
    Window topLevelOf(Window window)
    {
        const std::vector<Window> chain = windowsAbove(window);
        return chain.empty() ? window : chain.back();
    }

    // The top-level client window that holds window: the nearest one, window included, that a
    // window manager marked as its client (WM_STATE). A reparenting manager puts a frame of its own
    // between a client and the root, and hints such as WM_TRANSIENT_FOR must name the client, not
    // the frame. Without a manager, the top-level window.
    Window clientTopLevelOf(Window window)
    {
        const Atom wmState = static_cast<Atom>(connection->atom("WM_STATE"));
        Window client = 0;
        Window top = window;
        connection->trapErrors([&] {
            std::vector<Window> chain = windowsAbove(window);
            chain.insert(chain.begin(), window);
            top = chain.back();
            for (Window candidate : chain) {
                if (longsProperty(display, candidate, wmState, AnyPropertyType, 0)) {
                    client = candidate;
                    return;
                }
            }
        });
        return client != 0 ? client : top;
    }

    // --- Viewability ---

    // Our connection hears when a window above a view is mapped, unmapped, moved elsewhere or
    // destroyed, and when the focus comes to it or leaves it (its owner's own selection is not
    // touched: X keeps one per connection).
    void watch(Window window)
    {
        if (watched[window]++ == 0 && byWindow.count(window) == 0) {
            foreignWindows.insert(window);
            // Its focus changes too: the host's window is where the user may come back through.
            XSelectInput(display, window, StructureNotifyMask | FocusChangeMask);
        }
    }
    void unwatch(Window window)
    {
        auto it = watched.find(window);
        if (it == watched.end() || --it->second > 0) {
            return;
        }
        watched.erase(it);
        if (byWindow.count(window) == 0 && usable()) {
            XSelectInput(display, window, NoEventMask);
        }
    }

    // Reads whether the view can be seen: its window and every window above it mapped. The
    // windows above are watched before the state is read, so no change after the read goes
    // unheard. A window that cannot be read counts as not seen.
    void readViewable(View& view)
    {
        if (view.gone || !usable()) {
            return;
        }
        std::vector<Window> above;
        XWindowAttributes attributes{};
        Status status = 0;
        const int error = connection->trapErrors([&] {
            above = windowsAbove(view.window);
            for (Window window : above) {
                if (std::find(view.above.begin(), view.above.end(), window) == view.above.end()) {
                    watch(window);
                }
            }
            status = XGetWindowAttributes(display, view.window, &attributes);
        });
        for (Window window : view.above) {
            if (std::find(above.begin(), above.end(), window) == above.end()) {
                unwatch(window);
            }
        }
        view.above = std::move(above);
        view.viewable = error == 0 && status != 0 && attributes.map_state == IsViewable;
    }

    // Tells the listener when the view became viewable or stopped being so.
    void reportViewable(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr || view->viewable == view->toldViewable) {
            return;
        }
        view->toldViewable = view->viewable;
        WindowEvent event(WindowEvent::Kind::UpdateViewable);
        event.addFlag("is-viewable", view->viewable);
        deliver(id, event);
    }

    // After events that may have changed it: every view's viewability, read again and reported. A
    // view that became viewable is painted in full: X keeps nothing of an unmapped window, and
    // paints asked for meanwhile waited.
    void updateViewability()
    {
        viewabilityStale = false;
        std::vector<ViewId> shown;
        std::vector<ViewId> ids;
        for (auto& entry : views) {
            if (entry.second.alive()) {
                const bool before = entry.second.viewable;
                readViewable(entry.second);
                ids.push_back(entry.first);
                if (entry.second.viewable && !before) {
                    shown.push_back(entry.first);
                }
            }
        }
        std::shared_ptr<State> keepAlive = shared_from_this();
        for (ViewId id : ids) {
            reportViewable(id); // a listener may create or destroy views
        }
        for (ViewId id : shown) {
            needsDisplayInFull(id);
        }
    }

    // The first embedded view still there: the editor's main view inside the host's window.
    View* embeddedView()
    {
        for (auto& entry : views) {
            if (entry.second.embedded() && entry.second.alive()) {
                return &entry.second;
            }
        }
        return nullptr;
    }

    // The host's top-level (client) window above the embedded view that owns view (directly or
    // through other own windows). A window whose owner chain ends without one belongs to the
    // embedded view; with none at all, the owner's own window.
    Window hostTopLevelFor(ViewId owner)
    {
        Window fallback = 0;
        for (int depth = 0; depth < 16 && owner != 0; ++depth) {
            View* view = find(owner);
            if (view == nullptr || view->gone) {
                break;
            }
            if (view->embedded()) {
                return clientTopLevelOf(static_cast<Window>(view->parent));
            }
            if (fallback == 0) {
                fallback = view->window;
            }
            owner = view->owner;
        }
        if (fallback == 0) {
            if (View* main = embeddedView()) {
                return clientTopLevelOf(static_cast<Window>(main->parent));
            }
        }
        return fallback;
    }

    // The window that an own window or a file panel asked for by owner belongs to (which makes it
    // transient for that window, so a window manager keeps it above that window, also when that one
    // is kept above others, and raises it with that one): the nearest shown own window in owner's
    // chain that a window manager manages (popups are not), else the host's.
    Window ownerWindowFor(ViewId owner)
    {
        for (int depth = 0; depth < 16 && owner != 0; ++depth) {
            View* view = findAlive(owner);
            if (view == nullptr || view->embedded()) {
                break;
            }
            if (view->kind != WindowKind::Popup && view->visible) {
                return view->window;
            }
            owner = view->owner;
        }
        return hostTopLevelFor(owner);
    }

    // --- File panels ---

    // The panel helper is told which window its dialog belongs to, but some versions of it ignore
    // that for file dialogs: a window manager then stacks the dialog with the host's windows, below
    // ours that it keeps above them, and hides it. So while a panel runs, its dialog is looked for
    // among the manager's clients (_NET_CLIENT_LIST) by the helper's process id (_NET_WM_PID) and,
    // when it has no WM_TRANSIENT_FOR of its own, made transient for the panel's window, which a
    // manager follows. Without a manager no one restacks windows: the dialog, mapped last, is on
    // top already, and there is nothing to do.
    void watchPanel(std::uint64_t panel, Window parent)
    {
        if (parent == 0 || desktop->panelProcess(panel) == 0) {
            return;
        }
        panelWatches.push_back(PanelWatch{panel, parent, {}});
        if (panelTimer == 0) {
            panelTimer = loop.addTimer(kPanelWatchNanos, [weak = weak_from_this()] {
                if (std::shared_ptr<State> state = weak.lock()) {
                    state->watchPanels();
                }
            });
        }
    }
    void watchPanels()
    {
        for (auto it = panelWatches.begin(); it != panelWatches.end();) {
            const pid_t pid = usable() ? desktop->panelProcess(it->panel) : 0;
            it = pid != 0 && !attachPanel(*it, pid) ? it + 1 : panelWatches.erase(it);
        }
        if (panelWatches.empty() && panelTimer != 0) {
            loop.removeTimer(panelTimer);
            panelTimer = 0;
        }
    }
    // True when the watch is over: the dialog was found, or there is no manager.
    bool attachPanel(PanelWatch& watch, pid_t pid)
    {
        const Atom clientList = static_cast<Atom>(connection->atom("_NET_CLIENT_LIST"));
        const Atom processId = static_cast<Atom>(connection->atom("_NET_WM_PID"));
        bool over = false;
        connection->trapErrors([&] {
            const std::optional<std::vector<long>> clients = longsProperty(display, root, clientList, XA_WINDOW, 65536);
            if (!clients) {
                over = true;
                return;
            }
            for (long value : *clients) {
                const auto client = static_cast<Window>(value);
                if (watch.others.count(client) != 0 || byWindow.count(client) != 0) {
                    continue;
                }
                const std::optional<std::vector<long>> owner = longsProperty(display, client, processId, XA_CARDINAL, 1);
                if (!owner || owner->size() != 1 || (*owner)[0] != pid) {
                    watch.others.insert(client);
                    continue;
                }
                Window transientFor = 0;
                if (XGetTransientForHint(display, client, &transientFor) == 0 || transientFor == 0) {
                    XSetTransientForHint(display, client, watch.parent);
                    XFlush(display);
                }
                over = true;
                return;
            }
        });
        return over;
    }

    // The view whose window takes the system's keyboard focus for view: popups never take it,
    // their keys come through the window that owns them (the embedded view when none does).
    View* focusViewFor(ViewId id)
    {
        for (int depth = 0; depth < 16; ++depth) {
            View* view = findAlive(id);
            if (view == nullptr) {
                return embeddedView();
            }
            if (view->kind != WindowKind::Popup) {
                return view;
            }
            id = view->owner;
        }
        return nullptr;
    }

    void selectKeys(View& view, bool on)
    {
        if (view.gone || view.keysSelected == on || !usable()) {
            return;
        }
        view.keysSelected = on;
        XSelectInput(display, view.window,
                     static_cast<long>(baseEventMask() | (on ? (KeyPressMask | KeyReleaseMask) : 0)));
    }

    void setOwnWindowProperties(View& view)
    {
        const Atom protocols[] = {static_cast<Atom>(connection->atom("WM_DELETE_WINDOW"))};
        XSetWMProtocols(display, view.window, const_cast<Atom*>(protocols), 1);
        if (Window transientFor = ownerWindowFor(view.owner); transientFor != 0) {
            XSetTransientForHint(display, view.window, transientFor);
        }
        // No decorations (the window draws its own frame), kept above the host's windows.
        const long motifHints[5] = {2 /* decorations field */, 0, 0, 0, 0};
        const Atom motif = static_cast<Atom>(connection->atom("_MOTIF_WM_HINTS"));
        XChangeProperty(display, view.window, motif, motif, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motifHints), 5);
        const Atom above = static_cast<Atom>(connection->atom("_NET_WM_STATE_ABOVE"));
        XChangeProperty(display, view.window, static_cast<Atom>(connection->atom("_NET_WM_STATE")), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&above), 1);
        XSizeHints* sizeHints = XAllocSizeHints();
        if (sizeHints != nullptr) {
            sizeHints->flags = USPosition | PPosition;
            sizeHints->x = toInt(view.frame.x);
            sizeHints->y = toInt(view.frame.y);
            XSetWMNormalHints(display, view.window, sizeHints);
            XFree(sizeHints);
        }
        setWmHints(view);
    }

    void setWmHints(const View& view)
    {
        XWMHints* hints = XAllocWMHints();
        if (hints != nullptr) {
            // A helper (the on-screen keyboard) types into a field of another window: a window
            // manager that gave it the focus would take the keyboard from that field.
            hints->flags = InputHint | (view.urgent ? XUrgencyHint : 0);
            hints->input = view.kind == WindowKind::Helper ? False : True;
            XSetWMHints(display, view.window, hints);
            XFree(hints);
        }
    }

    // An own window that wants the focus the user has elsewhere asks for attention (its urgency
    // hint, and the window manager's "demands attention" state once it is shown), and stops when it
    // has the focus.
    void setUrgent(View& view, bool urgent)
    {
        if (view.urgent == urgent || view.embedded() || view.kind == WindowKind::Popup || view.gone || !usable()) {
            return;
        }
        view.urgent = urgent;
        setWmHints(view);
        if (view.visible) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = view.window;
            message.xclient.message_type = static_cast<Atom>(connection->atom("_NET_WM_STATE"));
            message.xclient.format = 32;
            message.xclient.data.l[0] = urgent ? 1 /* add */ : 0 /* remove */;
            message.xclient.data.l[1] = static_cast<long>(connection->atom("_NET_WM_STATE_DEMANDS_ATTENTION"));
            message.xclient.data.l[3] = 1; // from an application
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        }
    }

    void dropWindow(View& view)
    {
        for (Window window : view.above) {
            unwatch(window);
        }
        view.above.clear();
        view.target.reset();
        if (view.inputContext != nullptr) {
            XDestroyIC(view.inputContext);
            view.inputContext = nullptr;
        }
        byWindow.erase(view.window);
        if (!view.gone && usable()) {
            XDestroyWindow(display, view.window);
        }
        view.gone = true;
    }

    void setVisible(View& view, bool visible)
    {
        if (view.embedded() || view.gone || !usable()) {
            return;
        }
        const bool wasVisible = view.visible;
        view.visible = visible;
        if (visible) {
            XMapRaised(display, view.window);
            // Also a window shown already: brought to the front, it has the keyboard it holds,
            // wherever the focus went meanwhile.
            focusIfKeyWindow(view);
            if (!wasVisible) {
                needsDisplayInFull(view.id);
            }
        } else if (view.kind == WindowKind::Popup) {
            XUnmapWindow(display, view.window);
        } else {
            XWithdrawWindow(display, view.window, DefaultScreen(display));
        }
    }

    // The window that takes the keyboard for its holder gets the system's focus when it is shown or
    // brought to the front: one that took the keyboard before it was shown (a message opening) once
    // mapped. Without a window manager it is viewable at once; a window manager maps it later and
    // refuses the focus until then (an expected error), then gives it the focus itself.
    void focusIfKeyWindow(View& view)
    {
        if (keyHolder == 0 || focusViewFor(keyHolder) != &view) {
            return;
        }
        takeFocus(view);
    }

    // --- Focus ---

    // The top-level window (the root's child) that holds a view: as last read for its viewability.
    static Window topLevelOfView(const View& view) { return view.above.empty() ? view.window : view.above.back(); }

    // Where window is (a focus window, or a top-level window under the pointer).
    FocusPlace placeOf(Window window)
    {
        if (window == None || window == PointerRoot || window == root) {
            return FocusPlace::Nobody;
        }
        if (const View* own = findByWindow(window); own != nullptr && own->alive()) {
            return FocusPlace::Ours;
        }
        Window top = window;
        connection->trapErrors([&] { top = topLevelOf(window); });
        for (const auto& entry : views) {
            if (entry.second.alive() && !entry.second.gone && topLevelOfView(entry.second) == top) {
                // The host's window around our embedded view, or a window manager's frame of ours.
                return entry.second.embedded() ? FocusPlace::Host : FocusPlace::Ours;
            }
        }
        return FocusPlace::Elsewhere;
    }

    // The user works in another program: the focus is on its window and no press reached our
    // windows since it went there, or the focus follows the pointer, which is over its window. Our
    // windows then do not take the focus from it.
    bool userIsElsewhere()
    {
        if (!usable()) {
            return false;
        }
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == PointerRoot || focus == root) {
            Window rootReturn = 0, child = None;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(display, root, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
            return placeOf(child) == FocusPlace::Elsewhere;
        }
        return !pressedOurs && placeOf(focus) == FocusPlace::Elsewhere;
    }

    // Gives view's window the system's focus, unless the user works in another program: the window
    // then asks for attention and gets the focus when the user comes back (updateFocus).
    void takeFocus(View& view)
    {
        if (view.gone || !view.visible || !usable()) {
            return;
        }
        if (userIsElsewhere()) {
            setUrgent(view, true);
            return;
        }
        const int error =
            connection->trapErrors([&] { XSetInputFocus(display, view.window, RevertToParent, CurrentTime); });
        if (view.inputContext != nullptr) {
            XSetICFocus(view.inputContext);
        }
        if (error == 0) {
            focusSetByUs = view.window;
            setUrgent(view, false);
        }
    }

    // Puts the focus on a window that is not ours (handing it back); its arrival there is no move
    // of the user's.
    void giveFocus(Window window)
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        focusSetByUs = window;
    }

    void selectRawPresses(bool on)
    {
        if (xiOpcode < 0 || rawPressesSelected == on || !usable()) {
            return;
        }
        rawPressesSelected = on;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (on) {
            XISetMask(bits, XI_RawButtonPress);
        }
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, root, &mask, 1);
        rawPresses.clear();
    }

    void handleGeneric(XEvent& event)
    {
        if (event.xcookie.extension != xiOpcode || XGetEventData(display, &event.xcookie) == 0) {
            return;
        }
        if (event.xcookie.evtype == XI_RawButtonPress) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            // The three buttons of a click; the wheel's steps come as buttons too.
            if (raw->detail >= 1 && raw->detail <= 3) {
                rawPresses.push_back(raw->time);
            }
        }
        XFreeEventData(display, &event.xcookie);
    }

    // The raw presses read so far whose press reached none of our windows (the press on ours, made
    // in the same step, has come by now): a click elsewhere, which a popup list holding the
    // keyboard hears as a deactivation.
    void resolveRawPresses(std::size_t count)
    {
        bool elsewhere = false;
        for (std::size_t i = 0; i < count && i < rawPresses.size(); ++i) {
            elsewhere = elsewhere ||
                        std::find(ownPresses.begin(), ownPresses.end(), rawPresses[i]) == ownPresses.end();
        }
        rawPresses.erase(rawPresses.begin(), rawPresses.begin() + std::min(count, rawPresses.size()));
        const View* holder = findAlive(keyHolder);
        if (elsewhere && holder != nullptr && holder->kind == WindowKind::Popup) {
            clickedElsewhere = true;
            deliver(holder->id, WindowEvent(WindowEvent::Kind::DeactivateWindow));
        }
    }

    // After focus events: where the focus went, and what that means for the holder of the keyboard
    // when someone else (the user, a window manager, another program) moved it.
    void updateFocus()
    {
        focusStale = false;
        Window now = None;
        int revert = 0;
        XGetInputFocus(display, &now, &revert);
        if (now == lastFocus) {
            return;
        }
        const Window before = lastFocus;
        const FocusPlace was = lastPlace;
        lastFocus = now;
        lastPlace = placeOf(now);
        if (now == focusSetByUs) {
            return; // where we put it
        }
        focusSetByUs = None;
        pressedOurs = false;

        const ViewId holder = keyHolder;
        View* holderView = findAlive(holder);
        View* keyWindow = holder != 0 ? focusViewFor(holder) : nullptr;
        const View* left = findByWindow(before);
        const ViewId leftId = left != nullptr && left == keyWindow ? left->id : 0;
        std::shared_ptr<State> keepAlive = shared_from_this();
        // The keyboard left us: the holder hears so (a popup list closes as a menu does), and the
        // window that lost the focus, when it took the keyboard for the holder. A window that had
        // handed the keyboard on loses nothing.
        const auto keyboardLeft = [&] {
            if (holder != 0) {
                deliver(holder, WindowEvent(WindowEvent::Kind::DeactivateWindow));
                if (leftId != 0) {
                    deliver(leftId, WindowEvent(WindowEvent::Kind::FocusLost));
                }
            }
        };
        if (holderView != nullptr && keyWindow != nullptr && now != keyWindow->window) {
            // The focus goes back, when the holder lets go, to the window of ours that the user came
            // to (a window manager activated it), and to the host's window when the user came back
            // through it from another program, not to that program.
            bool cameBack = lastPlace == FocusPlace::Ours;
            if (lastPlace == FocusPlace::Host) {
                const FocusPlace handBack = placeOf(focusBeforeUs);
                cameBack = handBack == FocusPlace::Elsewhere || handBack == FocusPlace::Nobody;
            }
            if (cameBack) {
                focusBeforeUs = now;
            }
        }
        switch (lastPlace) {
        case FocusPlace::Ours:
            break; // our windows' keys go to the holder
        case FocusPlace::Host:
            // A window manager focused the host's window: the user came back through it, or the
            // pointer strayed onto it from a popup list (with a focus that follows the pointer). A
            // popup list keeps the keyboard (a click there closes it, heard as a click elsewhere),
            // and so does a message, which blocks the host's window; both take the focus again.
            if (holderView != nullptr && keyWindow != nullptr &&
                ((holderView->kind == WindowKind::Popup && xiOpcode >= 0 && !clickedElsewhere) ||
                 keyWindow->kind == WindowKind::Modal)) {
                takeFocus(*keyWindow);
            } else {
                // The user went to the host's window: our keyboard is given up, as for another
                // program.
                keyboardLeft();
            }
            break;
        case FocusPlace::Nobody:
        case FocusPlace::Elsewhere:
            // The keyboard left for another program or the desktop.
            keyboardLeft();
            return;
        }
        // The user came to one of our windows, or to the host's window that holds our view, where
        // a message blocking it comes to the front with the keyboard.
        if (lastPlace == FocusPlace::Ours) {
            const View* to = findByWindow(now);
            if (to != nullptr && to != left) {
                deliver(to->id, WindowEvent(WindowEvent::Kind::ActivateWindow));
            }
        } else if (was != FocusPlace::Host) {
            std::vector<ViewId> hosts;
            Window top = now;
            connection->trapErrors([&] { top = topLevelOf(now); });
            for (const auto& entry : views) {
                if (entry.second.embedded() && entry.second.alive() && topLevelOfView(entry.second) == top) {
                    hosts.push_back(entry.first);
                }
            }
            for (ViewId id : hosts) {
                deliver(id, WindowEvent(WindowEvent::Kind::ActivateWindow));
            }
        }
    }

    // The view is let go from outside: hidden, "close-window", and no event after that.
    void release(ViewId id)
    {
        View* view = findAlive(id);
        if (view == nullptr) {
            return;
        }
        setVisible(*view, false);
        std::shared_ptr<State> keepAlive = shared_from_this();
        deliver(id, WindowEvent(WindowEvent::Kind::CloseWindow));
        if (View* after = find(id)) {
            after->released = true;
        }
    }

    // --- Input ---

    void mouse(View& view, RawMouseEvent raw)
    {
        if (std::optional<WindowEvent> event = view.translator.mouse(raw)) {
            deliver(view.id, *event);
        }
    }

    void handleButton(View& view, const XButtonEvent& event, bool press)
    {
        const x11::ButtonMapping mapping = x11::mapButton(event.button);
        if (mapping.kind == x11::ButtonMapping::Kind::Ignored) {
            return;
        }
        RawMouseEvent raw;
        raw.position = Point{double(event.x_root), double(event.y_root)};
        raw.modifiers = x11::modifiersOf(event.state);
        // X tells the state before the event; side buttons have no state bits and are tracked here.
        raw.buttonsBefore = x11::heldButtons(event.state, sideButtons);
        raw.timeNanos = std::uint64_t(event.time) * 1'000'000;
        if (mapping.kind == x11::ButtonMapping::Kind::Wheel) {
            if (!press) {
                return; // one wheel step is a press and a release: the press counts
            }
            raw.action = RawMouseEvent::Action::Wheel;
            raw.wheelDeltaY = mapping.wheelDeltaY;
        } else {
            if (press) {
                // The user is with us; a raw press of the same time is this one, not a click elsewhere.
                pressedOurs = true;
                ownPresses.push_back(event.time);
                if (ownPresses.size() > kOwnPressesKept) {
                    ownPresses.erase(ownPresses.begin());
                }
                // A press on the window that takes the keyboard for its holder gives it the focus that
                // it could not take while the user was elsewhere (no window manager moves it on a click).
                if (keyHolder != 0 && focusViewFor(keyHolder) == &view && lastFocus != view.window) {
                    takeFocus(view);
                }
            }
            raw.action = press ? RawMouseEvent::Action::Press : RawMouseEvent::Action::Release;
            raw.button = mapping.button;
            const std::uint32_t bit = buttonBit(mapping.button) & (buttons::kBack | buttons::kForward);
            sideButtons = press ? (sideButtons | bit) : (sideButtons & ~bit);
        }
        mouse(view, raw);
    }

    void handleMotion(View& view, const XMotionEvent& event)
    {
        // Moves the server made before or by our last warp are not the user's.
        if (warped && static_cast<long>(event.serial - warpSerial) <= 0) {
            return;
        }
        RawMouseEvent raw;
        raw.action = RawMouseEvent::Action::Move;
        raw.position = Point{double(event.x_root), double(event.y_root)};
        raw.modifiers = x11::modifiersOf(event.state);
        raw.buttonsBefore = x11::heldButtons(event.state, sideButtons);
        raw.timeNanos = std::uint64_t(event.time) * 1'000'000;
        mouse(view, raw);
    }

    void handleKey(View& view, XKeyEvent& event)
    {
        const ViewId holder = keyHolder;
        switch (EventTranslator::routeKey(holder != 0, findAlive(holder) != nullptr)) {
        case EventTranslator::KeyRoute::Host:
        case EventTranslator::KeyRoute::Drop:
            return; // not selected without a holder; a holder that is gone swallows it
        case EventTranslator::KeyRoute::Deliver:
            break;
        }
        // Control is left out of the lookup: Ctrl-C is the key "c" with "is-ctrl" 1.
        XKeyEvent lookup = event;
        lookup.state &= ~static_cast<unsigned int>(ControlMask);
        char text[64] = {};
        KeySym keysym = NoSymbol;
        char32_t character = 0;
        View* source = &view;
        if (source->inputContext != nullptr) {
            Status status = 0;
            const int length = Xutf8LookupString(source->inputContext, &lookup, text, sizeof text - 1, &keysym, &status);
            if (status == XLookupChars || status == XLookupBoth) {
                character = x11::firstCodePoint(text, length);
            }
            if (status != XLookupKeySym && status != XLookupBoth) {
                keysym = NoSymbol;
            }
        } else {
            XLookupString(&lookup, text, sizeof text - 1, &keysym, nullptr);
            character = x11::characterOfKeysym(keysym);
        }
        if (keysym == NoSymbol) {
            keysym = XLookupKeysym(&lookup, 0);
        }
        const NamedKey named = x11::namedKeyOf(keysym);
        if (named == NamedKey{} && character < 0x20) {
            character = 0; // control characters come only from named keys
        }
        RawKeyEvent raw{named, named != NamedKey{} ? 0 : character, x11::modifiersOf(event.state)};
        if (std::optional<WindowEvent> key = EventTranslator::key(raw)) {
            deliver(holder, *key);
        }
    }

    // A focus event of a real focus change (not one of a keyboard grab, which leaves the focus
    // where it is) has the focus read again once the queue is handled.
    void noteFocusEvent(const XFocusChangeEvent& event)
    {
        if (event.mode != NotifyGrab && event.mode != NotifyUngrab) {
            focusStale = true;
        }
    }

    void handleConfigure(View& view, const XConfigureEvent& event)
    {
        if (view.embedded()) {
            return; // the host resizes its window; our view's size is set by the editor
        }
        // Real events of a framed window tell the place in the frame; synthetic ones the screen's.
        if (event.send_event || !view.reparented) {
            view.frame.x = event.x;
            view.frame.y = event.y;
        }
        if (event.width != toInt(view.frame.width) || event.height != toInt(view.frame.height)) {
            view.frame.width = event.width;
            view.frame.height = event.height;
            makeTarget(view);
            needsDisplayInFull(view.id);
        }
    }

    // Map, unmap, reparent and destroy events change whether a view can be seen.
    static bool changesViewability(int type)
    {
        return type == MapNotify || type == UnmapNotify || type == ReparentNotify || type == DestroyNotify;
    }

    void handle(XEvent& event)
    {
        if (clipboard && clipboard->handleEvent(&event)) {
            return;
        }
        if (event.type == GenericEvent) {
            handleGeneric(event);
            return;
        }
        View* view = findByWindow(event.xany.window);
        if (view == nullptr) {
            // A window above a view (moves and resizes of the host's windows say nothing here).
            if (watched.count(event.xany.window) != 0) {
                if (changesViewability(event.type)) {
                    viewabilityStale = true;
                } else if (event.type == FocusIn || event.type == FocusOut) {
                    noteFocusEvent(event.xfocus);
                }
            }
            return;
        }
        if (changesViewability(event.type)) {
            viewabilityStale = true;
        }
        if (view->target && view->target->handleEvent(&event)) {
            schedulePaint(view->id); // a paint that waited for this put
            return;
        }
        switch (event.type) {
        case Expose:
            view->dirty = view->dirty.united(
                Rect{double(event.xexpose.x), double(event.xexpose.y), double(event.xexpose.width), double(event.xexpose.height)});
            if (event.xexpose.count == 0) {
                schedulePaint(view->id);
            }
            break;
        case ButtonPress:
        case ButtonRelease:
            lastEventTime = event.xbutton.time;
            handleButton(*view, event.xbutton, event.type == ButtonPress);
            break;
        case MotionNotify:
            handleMotion(*view, event.xmotion);
            break;
        case EnterNotify:
            if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior) {
                view->translator.mouseEnter();
            }
            break;
        case LeaveNotify:
            if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior) {
                deliver(view->id, view->translator.mouseExit());
            }
            break;
        case KeyPress:
            lastEventTime = event.xkey.time;
            handleKey(*view, event.xkey);
            break;
        case KeyRelease:
            break; // no event reports releases; while we hold the keyboard they are ours
        case FocusIn:
        case FocusOut:
            noteFocusEvent(event.xfocus);
            break;
        case ConfigureNotify:
            handleConfigure(*view, event.xconfigure);
            break;
        case ReparentNotify:
            view->reparented = event.xreparent.parent != root;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == view->window) {
                // Destroyed with the host's window: only marked, nothing more is sent to X for it.
                view->gone = true;
                goneResources.insert(view->window);
                if (view->target) {
                    goneResources.insert(view->target->graphicsContext());
                }
                view->target.reset();
                if (view->inputContext != nullptr) {
                    XDestroyIC(view->inputContext);
                    view->inputContext = nullptr;
                }
                byWindow.erase(view->window);
            }
            break;
        case ClientMessage:
            if (static_cast<unsigned long>(event.xclient.message_type) == connection->atom("WM_PROTOCOLS") &&
                static_cast<unsigned long>(event.xclient.data.l[0]) == connection->atom("WM_DELETE_WINDOW")) {
                release(view->id);
            }
            break;
        default:
            break;
        }
        if (clipboard) {
            clipboard->setEventTime(lastEventTime);
        }
    }

    void handleQueued()
    {
        while (usable() && XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            // The input method sees every event first (composition, dead keys).
            if (XFilterEvent(&event, None) != 0) {
                continue;
            }
            handle(event);
        }
    }

    void processEvents()
    {
        if (!usable()) {
            return;
        }
        std::shared_ptr<State> keepAlive = shared_from_this();
        // Reading the viewability and the focus waits for the server, which may bring further
        // events: they are handled in the same call, none is left in Xlib's queue while the
        // descriptor is quiet.
        for (;;) {
            handleQueued();
            if (!rawPresses.empty() && usable()) {
                // The presses on our windows made with these clicks have come once the server
                // answered (a click and its press on a window are made in one step).
                const std::size_t count = rawPresses.size();
                XSync(display, False);
                handleQueued();
                resolveRawPresses(count);
                continue;
            }
            if (viewabilityStale && usable()) {
                updateViewability();
                continue;
            }
            if (focusStale && usable()) {
                updateFocus();
                continue;
            }
            break;
        }
        if (usable()) {
            XFlush(display);
        }
    }

    // --- Pointer ---

    struct PointerState {
        int x = 0, y = 0;      // root coordinates
        unsigned int mask = 0; // buttons and modifiers, X's state bits
    };
    PointerState queryPointer() const
    {
        PointerState pointer;
        if (!usable()) {
            return pointer;
        }
        Window rootReturn = 0, child = 0;
        int x = 0, y = 0;
        XQueryPointer(display, root, &rootReturn, &child, &pointer.x, &pointer.y, &x, &y, &pointer.mask);
        return pointer;
    }

    // --- Screens ---

    Rect workArea()
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        Rect area;
        long desktop = 0;
        if (XGetWindowProperty(display, root, static_cast<Atom>(connection->atom("_NET_CURRENT_DESKTOP")), 0, 1, False,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            if (format == 32 && items == 1) {
                desktop = reinterpret_cast<long*>(data)[0];
            }
            XFree(data);
            data = nullptr;
        }
        if (XGetWindowProperty(display, root, static_cast<Atom>(connection->atom("_NET_WORKAREA")), 0, 1024, False,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            // Xlib hands 32-bit properties over as longs.
            const auto* values = reinterpret_cast<const long*>(data);
            if (format == 32 && desktop >= 0 && static_cast<unsigned long>(desktop) * 4 + 4 <= items) {
                const long* a = values + desktop * 4;
                area = Rect{double(a[0]), double(a[1]), double(a[2]), double(a[3])};
            }
            XFree(data);
        }
        return area;
    }
};

std::unique_ptr<X11WindowBackend> X11WindowBackend::open(MainLoop& loop, Options options, std::string* error)
{
    std::unique_ptr<X11Connection> connection = X11Connection::open(options.displayName, options.log, error);
    if (!connection) {
        return nullptr;
    }
    const char* noShm = std::getenv("GLENT_X11_NO_SHM");
    const bool shm = options.sharedMemory && (noShm == nullptr || noShm[0] == '\0');
    auto state = std::make_shared<State>(loop, std::move(connection), shm);
    Display* display = state->display;
    int eventBase = 0, errorBase = 0;
    state->hasXfixes = XFixesQueryExtension(display, &eventBase, &errorBase) != 0;
    if (state->hasXfixes) {
        int major = 4, minor = 0;
        XFixesQueryVersion(display, &major, &minor);
    }
    state->hasRandr = XRRQueryExtension(display, &eventBase, &errorBase) != 0;
    // Raw presses reach every client that asks, whoever's window they go to (XInput 2.2).
    int xiOpcode = 0;
    if (XQueryExtension(display, "XInputExtension", &xiOpcode, &eventBase, &errorBase) != 0) {
        int major = 2, minor = 2;
        if (XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
            state->xiOpcode = xiOpcode;
        }
    }
    int revert = 0;
    XGetInputFocus(display, &state->lastFocus, &revert);
    // A window or drawable error about a view window that we have not destroyed ourselves means
    // the host destroyed it with its own window: requests already on their way then fail, which
    // is expected. The view is marked gone when the destruction's event is read.
    state->connection->setErrorFilter([weak = std::weak_ptr<State>(state)](int code, unsigned long resource) {
        std::shared_ptr<State> s = weak.lock();
        return s && (code == BadWindow || code == BadDrawable || code == BadGC) &&
               (s->byWindow.count(resource) != 0 || s->goneResources.count(resource) != 0 ||
                s->foreignWindows.count(resource) != 0);
    });
    // The host owns the locale: an input method that does not open leaves keys to their symbols.
    state->inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    state->clipboard = std::make_unique<X11Clipboard>(*state->connection);
    auto log = options.log;
    state->desktop = std::make_unique<DesktopServices>(loop, ProcessSpawner::system(), log);
    state->contentResized = std::move(options.contentResized);
    state->afterTurn = std::move(options.afterTurn);
    state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd >= 0 && !loop.addWakeHook(&State::wake, &state->wakeFd)) {
        ::close(state->wakeFd);
        state->wakeFd = -1;
    }
    if (state->wakeFd < 0) {
        state->connection->log("X11: no wake-up descriptor; posted calls wait for the timer");
    }
    XFlush(display);
    // The first turn comes as soon as the host's loop runs again, after the editor has opened.
    state->clock.armIn(0);
    return std::unique_ptr<X11WindowBackend>(new X11WindowBackend(std::move(state)));
}

X11WindowBackend::X11WindowBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

X11WindowBackend::~X11WindowBackend()
{
    State& s = *state_;
    if (s.wakeFd >= 0) {
        s.loop.removeWakeHook(&State::wake, &s.wakeFd); // waits for posts still inside the hook
        ::close(s.wakeFd);
        s.wakeFd = -1;
    }
    // What we watched of the host's windows ends with the connection.
    s.watched.clear();
    if (s.panelTimer != 0) {
        s.loop.removeTimer(s.panelTimer);
        s.panelTimer = 0;
    }
    s.panelWatches.clear();
    for (auto& entry : s.views) {
        s.dropWindow(entry.second);
    }
    s.views.clear();
    if (s.cursorHidden && s.usable()) {
        XFixesShowCursor(s.display, s.root);
    }
    s.desktop.reset();
    s.clipboard.reset();
    if (s.inputMethod != nullptr) {
        XCloseIM(s.inputMethod);
        s.inputMethod = nullptr;
    }
    // Errors of requests still on their way (about windows the host destroyed) reach our filter
    // now: once the connection is closing they would reach Xlib's default handler, which exits.
    if (s.usable()) {
        XSync(s.display, False);
    }
    s.closed = true;
    // The connection closes with the state, once no event handling still holds it.
}

std::vector<Screen> X11WindowBackend::screens() const
{
    State& s = *state_;
    std::vector<Screen> list;
    if (!s.usable()) {
        return list;
    }
    if (s.hasRandr) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(s.display, s.root, True, &count)) {
            for (int i = 0; i < count; ++i) {
                const Rect frame{double(monitors[i].x), double(monitors[i].y), double(monitors[i].width),
                                 double(monitors[i].height)};
                list.push_back(Screen{frame, frame, 1.0});
            }
            XRRFreeMonitors(monitors);
        }
    }
    if (list.empty()) {
        const int screen = DefaultScreen(s.display);
        const Rect frame{0, 0, double(DisplayWidth(s.display, screen)), double(DisplayHeight(s.display, screen))};
        list.push_back(Screen{frame, frame, 1.0});
    }
    const Rect area = s.workArea();
    if (!area.isEmpty()) {
        for (Screen& screen : list) {
            const Rect visible = screen.frame.intersected(area);
            if (!visible.isEmpty()) {
                screen.visibleFrame = visible;
            }
        }
    }
    return list;
}

std::optional<std::size_t> X11WindowBackend::mainScreen() const
{
    State& s = *state_;
    if (!s.usable()) {
        return std::nullopt;
    }
    if (s.hasRandr) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(s.display, s.root, True, &count)) {
            std::optional<std::size_t> primary;
            for (int i = 0; i < count; ++i) {
                if (monitors[i].primary) {
                    primary = static_cast<std::size_t>(i);
                    break;
                }
            }
            XRRFreeMonitors(monitors);
            if (count > 0) {
                return primary.value_or(0);
            }
        }
    }
    return std::size_t{0};
}

Point X11WindowBackend::pointerPosition() const
{
    const State::PointerState pointer = state_->queryPointer();
    return Point{double(pointer.x), double(pointer.y)};
}

std::uint32_t X11WindowBackend::pressedButtons() const
{
    return x11::heldButtons(state_->queryPointer().mask, state_->sideButtons);
}

Modifiers X11WindowBackend::modifiers() const
{
    return x11::modifiersOf(state_->queryPointer().mask);
}

void X11WindowBackend::hideCursor()
{
    State& s = *state_;
    // XFixes counts hides per client; one is enough, and it ends with our connection.
    if (!s.cursorHidden && s.hasXfixes && s.usable()) {
        XFixesHideCursor(s.display, s.root);
        XFlush(s.display);
        s.cursorHidden = true;
    }
}

void X11WindowBackend::showCursor()
{
    State& s = *state_;
    if (s.cursorHidden && s.usable()) {
        XFixesShowCursor(s.display, s.root);
        XFlush(s.display);
    }
    s.cursorHidden = false;
}

void X11WindowBackend::warpPointer(Point position)
{
    State& s = *state_;
    if (!s.usable()) {
        return;
    }
    s.warpSerial = NextRequest(s.display);
    s.warped = true;
    XWarpPointer(s.display, None, s.root, 0, 0, 0, 0, toInt(position.x), toInt(position.y));
    // Motion the user makes after the warp carries the serial of a later request.
    XNoOp(s.display);
    XFlush(s.display);
}

ViewId X11WindowBackend::createView(const ViewOptions& options, WindowEventListener* listener)
{
    State& s = *state_;
    if (!(options.frame.width >= 0.0) || !(options.frame.height >= 0.0) || !s.usable()) {
        return 0;
    }
    const bool embedded = options.parent != 0;
    const bool popup = !embedded && options.kind == WindowKind::Popup;
    const int screen = DefaultScreen(s.display);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // the editor paints everything; no flash of a background
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(s.display, screen);
    attributes.event_mask = static_cast<long>(s.baseEventMask());
    attributes.override_redirect = popup ? True : False;
    const Window parent = embedded ? static_cast<Window>(options.parent) : s.root;
    const int x = embedded ? 0 : toInt(options.frame.x);
    const int y = embedded ? 0 : toInt(options.frame.y);
    Window window = 0;
    // A host window that does not exist (any more) answers with an error: no view then.
    const int error = s.connection->trapErrors([&] {
        window = XCreateWindow(s.display, parent, x, y, toExtent(options.frame.width), toExtent(options.frame.height), 0,
                               DefaultDepth(s.display, screen), InputOutput, DefaultVisual(s.display, screen),
                               CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect, &attributes);
    });
    if (error != 0 || window == 0) {
        s.connection->log("X11: the view's window could not be made");
        return 0;
    }

    const ViewId id = s.nextView++;
    State::View& view = s.views[id];
    view.id = id;
    view.window = window;
    view.parent = options.parent;
    view.kind = options.kind;
    view.owner = embedded ? 0 : options.owner;
    view.frame = embedded ? Rect{0, 0, options.frame.width, options.frame.height} : options.frame;
    view.listener = listener;
    s.byWindow[window] = id;

    if (embedded) {
        const long info[2] = {0 /* protocol version */, kXembedMapped};
        const Atom xembedInfo = static_cast<Atom>(s.connection->atom("_XEMBED_INFO"));
        XChangeProperty(s.display, window, xembedInfo, xembedInfo, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
    } else if (!popup) {
        s.setOwnWindowProperties(view);
        // Made while we hold the keyboard (a list's sub-list): a window manager may give it the
        // focus, and its keys go to the holder as those of our other windows do.
        s.selectKeys(view, s.keyHolder != 0);
    }
    if (s.inputMethod != nullptr) {
        view.inputContext = XCreateIC(s.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                      XNClientWindow, window, XNFocusWindow, window, nullptr);
    }
    s.makeTarget(view);
    if (embedded) {
        XMapWindow(s.display, window);
        view.visible = true; // an embedded view shows with its host window
    }
    // An own window shows once ordered to the front, an embedded view once the host's windows
    // above it are mapped (a host may map them only after the editor opened): until then the
    // listener hears, on a later turn, that it cannot be seen.
    s.readViewable(view);
    if (embedded) {
        s.lastPlace = s.placeOf(s.lastFocus); // the host's window is known from now on
    }
    if (!view.viewable) {
        s.loop.post([weak = s.weak_from_this(), id] {
            if (std::shared_ptr<State> state = weak.lock()) {
                state->reportViewable(id);
            }
        });
    }
    if (embedded) {
        s.needsDisplayInFull(id);
    }
    XFlush(s.display);
    return id;
}

void X11WindowBackend::destroyView(ViewId view)
{
    State& s = *state_;
    State::View* found = s.find(view);
    if (found == nullptr) {
        return;
    }
    if (s.keyHolder == view) {
        s.selectKeys(*found, false);
    }
    s.dropWindow(*found);
    s.views.erase(view);
    if (s.usable()) {
        XFlush(s.display);
    }
}

bool X11WindowBackend::isViewAlive(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr && found->alive();
}

Size X11WindowBackend::viewSize(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr ? Size{found->frame.width, found->frame.height} : Size{};
}

void X11WindowBackend::setViewSize(ViewId view, Size size)
{
    State& s = *state_;
    State::View* found = s.find(view);
    if (found == nullptr || !(size.width >= 0.0) || !(size.height >= 0.0)) {
        return;
    }
    if (size.width == found->frame.width && size.height == found->frame.height) {
        return;
    }
    found->frame.width = size.width;
    found->frame.height = size.height;
    if (!found->gone && s.usable()) {
        XResizeWindow(s.display, found->window, toExtent(size.width), toExtent(size.height));
    }
    s.makeTarget(*found);
    s.needsDisplayInFull(view);
    if (found->embedded() && s.contentResized) {
        std::function<void(Size)> resized = s.contentResized; // the call may close the editor
        resized(Size{size.width, size.height});
    }
}

Point X11WindowBackend::viewScreenTopLeft(ViewId view) const
{
    State& s = *state_;
    const State::View* found = s.find(view);
    if (found == nullptr) {
        return Point{};
    }
    if (!found->embedded() || found->gone || !s.usable()) {
        return Point{found->frame.x, found->frame.y};
    }
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(s.display, found->window, s.root, 0, 0, &x, &y, &child);
    return Point{double(x), double(y)};
}

double X11WindowBackend::backingScale(ViewId) const
{
    return 1.0;
}

Rect X11WindowBackend::windowFrame(ViewId view) const
{
    const State::View* found = state_->find(view);
    if (found == nullptr) {
        return Rect{};
    }
    const Point topLeft = viewScreenTopLeft(view);
    return Rect{topLeft.x, topLeft.y, found->frame.width, found->frame.height};
}

void X11WindowBackend::setWindowFrame(ViewId view, const Rect& frame)
{
    State& s = *state_;
    State::View* found = s.find(view);
    if (found == nullptr || !(frame.width >= 0.0) || !(frame.height >= 0.0)) {
        return;
    }
    if (found->embedded()) {
        setViewSize(view, Size{frame.width, frame.height});
        return;
    }
    const bool resized = frame.width != found->frame.width || frame.height != found->frame.height;
    found->frame = frame;
    if (!found->gone && s.usable()) {
        XMoveResizeWindow(s.display, found->window, toInt(frame.x), toInt(frame.y), toExtent(frame.width),
                          toExtent(frame.height));
    }
    if (resized) {
        s.makeTarget(*found);
        s.needsDisplayInFull(view);
    }
}

void X11WindowBackend::orderFront(ViewId view)
{
    State& s = *state_;
    State::View* found = s.findAlive(view);
    if (found != nullptr && !found->closed) {
        s.setVisible(*found, true);
        XFlush(s.display);
    }
}

void X11WindowBackend::orderOut(ViewId view)
{
    State& s = *state_;
    if (State::View* found = s.find(view)) {
        s.setVisible(*found, false);
        if (s.usable()) {
            XFlush(s.display);
        }
    }
}

void X11WindowBackend::miniaturize(ViewId view)
{
    State& s = *state_;
    State::View* found = s.findAlive(view);
    if (found == nullptr || found->embedded() || found->kind == WindowKind::Popup || !s.usable()) {
        return;
    }
    found->visible = false;
    XIconifyWindow(s.display, found->window, DefaultScreen(s.display));
    XFlush(s.display);
}

void X11WindowBackend::closeWindow(ViewId view)
{
    State& s = *state_;
    State::View* found = s.findAlive(view);
    if (found == nullptr || found->embedded() || found->closed) {
        return;
    }
    found->closed = true;
    s.setVisible(*found, false);
    s.loop.post([weak = s.weak_from_this(), view] {
        if (std::shared_ptr<State> state = weak.lock()) {
            state->release(view);
        }
    });
}

void X11WindowBackend::setNeedsDisplay(ViewId view, const Rect& rect)
{
    State& s = *state_;
    State::View* found = s.findAlive(view);
    if (found == nullptr || rect.isEmpty()) {
        return;
    }
    found->dirty = found->dirty.united(rect);
    s.schedulePaint(view);
}

PresentTarget* X11WindowBackend::presentTarget(ViewId view)
{
    State::View* found = state_->find(view);
    return found != nullptr ? found->target.get() : nullptr;
}

void X11WindowBackend::makeKey(ViewId view)
{
    State& s = *state_;
    if (s.findAlive(view) == nullptr || !s.usable()) {
        return;
    }
    State::View* focusView = s.focusViewFor(view);
    Window current = None;
    int revert = 0;
    XGetInputFocus(s.display, &current, &revert);
    // Handed back on release: the window that has the focus now, one of ours too (a window manager
    // focused the settings window, whose popup list takes the keyboard), unless the keyboard only
    // passes from one holder to the next.
    if (s.keyHolder == 0 || s.findByWindow(current) == nullptr) {
        s.focusBeforeUs = current;
    }
    for (auto& entry : s.views) {
        s.selectKeys(entry.second, entry.second.alive() && entry.second.kind != WindowKind::Popup);
    }
    s.keyHolder = view;
    s.clickedElsewhere = false;
    s.selectRawPresses(s.findAlive(view)->kind == WindowKind::Popup);
    // An own window not shown yet takes the focus when it is (setVisible). A window that is not
    // viewable (the host's still hidden) refuses it. While the user works in another program, the
    // focus stays there until the user comes back.
    if (focusView != nullptr) {
        s.takeFocus(*focusView);
    }
    XFlush(s.display);
}

void X11WindowBackend::releaseKey(ViewId view)
{
    State& s = *state_;
    if (view == 0 || s.keyHolder != view) {
        return;
    }
    s.keyHolder = 0;
    s.clickedElsewhere = false;
    if (!s.usable()) {
        return;
    }
    s.selectRawPresses(false);
    for (auto& entry : s.views) {
        s.selectKeys(entry.second, false);
        // Nothing of ours wants the focus any more.
        s.setUrgent(entry.second, false);
        if (entry.second.inputContext != nullptr) {
            XUnsetICFocus(entry.second.inputContext);
        }
    }
    Window current = None;
    int revert = 0;
    XGetInputFocus(s.display, &current, &revert);
    if (s.findByWindow(current) != nullptr) {
        // Back to where the focus was before we took it: another program's window or an own window
        // that a window manager manages and that still shows; the host's top level when that is
        // gone, and in place of our embedded view, so that nothing of ours keeps the focus.
        Window before = s.focusBeforeUs;
        if (const State::View* own = s.findByWindow(before);
            own != nullptr && (own->embedded() || own->kind == WindowKind::Popup || !own->alive() || !own->visible)) {
            before = None;
        }
        const int error = before == None ? BadWindow : s.connection->trapErrors([&] { s.giveFocus(before); });
        if (error != 0) {
            State::View* found = s.find(view);
            const Window host = found != nullptr && found->embedded()
                                    ? s.topLevelOf(static_cast<Window>(found->parent))
                                    : s.hostTopLevelFor(found != nullptr ? found->owner : 0);
            if (host != 0) {
                s.giveFocus(host);
            }
        }
    }
    s.focusBeforeUs = None;
    XFlush(s.display);
}

ViewId X11WindowBackend::keyView() const
{
    return state_->keyHolder;
}

std::uint64_t X11WindowBackend::showFilePanel(const FilePanelRequest& request, FilePanelCallback callback)
{
    State& s = *state_;
    const Window attach = s.usable() ? s.ownerWindowFor(request.owner) : 0;
    const std::uint64_t id = s.desktop->showFilePanel(request, std::move(callback), attach);
    s.watchPanel(id, attach);
    return id;
}

void X11WindowBackend::closeFilePanel(std::uint64_t id)
{
    state_->desktop->closeFilePanel(id); // the panel's watch ends with its process
}

UrlOpenResult X11WindowBackend::openUrl(const std::string& url)
{
    return state_->desktop->openUrl(url);
}

int X11WindowBackend::descriptor() const noexcept
{
    return state_->connection->descriptor();
}

int X11WindowBackend::wakeDescriptor() const noexcept
{
    return state_->wakeFd;
}

void X11WindowBackend::processEvents()
{
    state_->processEvents();
}

int X11WindowBackend::clockDescriptor() const noexcept
{
    return state_->clock.descriptor();
}

void X11WindowBackend::onDisplayReadable()
{
    std::shared_ptr<State> keepAlive = state_;
    keepAlive->processEvents();
    if (!keepAlive->closed) {
        keepAlive->turn();
    }
}

void X11WindowBackend::onWakeReadable()
{
    std::shared_ptr<State> keepAlive = state_;
    if (keepAlive->wakeFd >= 0) {
        keepAlive->drainWake();
    }
    keepAlive->turn();
}

void X11WindowBackend::onClock()
{
    std::shared_ptr<State> keepAlive = state_;
    keepAlive->turn();
}

bool X11WindowBackend::isConnectionLost() const noexcept
{
    return state_->connection->isLost();
}

bool X11WindowBackend::windowExists(unsigned long window) const
{
    State& s = *state_;
    if (!s.usable() || window == 0) {
        return false;
    }
    XWindowAttributes attributes{};
    Status status = 0;
    const int error = s.connection->trapErrors(
        [&] { status = XGetWindowAttributes(s.display, static_cast<Window>(window), &attributes); });
    return error == 0 && status != 0;
}

unsigned long X11WindowBackend::nativeWindow(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr && !found->gone ? found->window : 0;
}

bool X11WindowBackend::usesSharedMemory(ViewId view) const
{
    const State::View* found = state_->find(view);
    return found != nullptr && found->target && found->target->usesSharedMemory();
}

} // namespace kep::platform
