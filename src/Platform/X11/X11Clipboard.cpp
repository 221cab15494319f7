/*
 * Serves the process's text to other X programs and reads theirs through the CLIPBOARD selection.
 * Publishing stores the text and claims the selection for a private window; from then on each
 * paste elsewhere arrives as a SelectionRequest, which the event handler answers out of the stored
 * text. Fetching goes the other way: it asks the owner to convert the selection into a property on
 * that same window, waits for the notification and then reads and deletes the property. The window
 * therefore ties both directions together, and the server, not a local flag, decides who owns the
 * selection. The connection is held by reference and must outlive the object.
 */
#include "Platform/X11/X11Clipboard.h"

#include "Platform/X11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <vector>

namespace kep::platform {

namespace {

// Latin-1 to UTF-8 (STRING answers) and back with '?' for what Latin-1 lacks (STRING requests).
std::string latin1ToUtf8(const unsigned char* data, std::size_t size)
{
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Code points 0x80 to 0xFF take two bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80
            // | 0x29).
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string utf8ToLatin1(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // The lead byte alone gives the length of the sequence. A stray continuation byte counts
        // as length 1, so the loop still moves forward and writes one '?' for it.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Lead bytes up to 0xC3 cover code points up to 0xFF, the end of Latin-1: 0xC3 0xA9 gives
        // (3 << 6) | 0x29 = 0xE9. Longer sequences, higher leads and a lead cut off at the end of
        // the text become a single '?'.
        if (length == 2 && i + 1 < utf8.size() && c <= 0xC3) {
            out.push_back(static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
        } else {
            out.push_back('?');
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

} // namespace

X11Clipboard::X11Clipboard(X11Connection& connection)
    : connection_(connection), thread_(std::this_thread::get_id())
{
    auto* display = static_cast<Display*>(connection_.display());
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // An InputOnly window draws nothing, and this one is not mapped here: it only has to exist, as
    // selection owner and as the place where answers are delivered.
    window_ = XCreateWindow(display, connection_.rootWindow(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                            CWEventMask, &attributes);
    Clipboard::setProvider(this);
}

X11Clipboard::~X11Clipboard()
{
    // Unregistered first, while the window and the text still exist.
    Clipboard::removeProvider(this);
    if (window_ != 0) {
        XDestroyWindow(static_cast<Display*>(connection_.display()), window_);
    }
}

bool X11Clipboard::ownsSelection() const
{
    auto* display = static_cast<Display*>(connection_.display());
    // Asks the server each time, because another program can take the selection at any moment. The
    // lost check comes before the query, so a dead connection is not used.
    return window_ != 0 && !connection_.isLost() &&
           XGetSelectionOwner(display, connection_.atom("CLIPBOARD")) == window_;
}

void X11Clipboard::publish(const std::string& utf8)
{
    // Stored before the claim, so that a request following the change of owner already finds the
    // new text.
    text_ = utf8;
    if (window_ == 0 || connection_.isLost()) {
        return;
    }
    auto* display = static_cast<Display*>(connection_.display());
    XSetSelectionOwner(display, connection_.atom("CLIPBOARD"), window_, eventTime_ != 0 ? eventTime_ : CurrentTime);
    // XSetSelectionOwner reports no failure itself, and the server ignores a claim whose time is
    // older than the last change of owner. Asking who owns the selection now is the way to find
    // out.
    if (!ownsSelection()) {
        connection_.log("X11: the clipboard could not be taken");
    }
    XFlush(display);
}

void X11Clipboard::release()
{
    text_.clear();
    // Ownership is given up only if it is still ours; otherwise this would clear a selection that
    // another program has since taken.
    if (ownsSelection()) {
        auto* display = static_cast<Display*>(connection_.display());
        XSetSelectionOwner(display, connection_.atom("CLIPBOARD"), None, eventTime_ != 0 ? eventTime_ : CurrentTime);
        XFlush(display);
    }
}

std::optional<std::string> X11Clipboard::fetch()
{
    if (window_ == 0 || connection_.isLost()) {
        return std::nullopt;
    }
    auto* display = static_cast<Display*>(connection_.display());
    const Window owner = XGetSelectionOwner(display, connection_.atom("CLIPBOARD"));
    // Our own text is returned directly. Asking through the server would wait for an answer that
    // this same thread has to give, and it would run into the timeout.
    if (owner == window_) {
        return text_;
    }
    if (owner == None) {
        return std::nullopt;
    }
    // STRING can carry only Latin-1, so it is the second choice. An owner that stays silent both
    // times costs two full waits, 400 ms in all.
    if (std::optional<std::string> text = request(connection_.atom("UTF8_STRING"))) {
        return text;
    }
    return request(XA_STRING);
}

std::optional<std::string> X11Clipboard::request(unsigned long target)
{
    auto* display = static_cast<Display*>(connection_.display());
    const Atom property = connection_.atom("GLENT_CLIPBOARD");
    // Clears what an earlier exchange may have left, so that old data is not taken for the new
    // answer.
    XDeleteProperty(display, window_, property);
    XConvertSelection(display, connection_.atom("CLIPBOARD"), target, property, window_, CurrentTime);
    XFlush(display);

    // A busy or broken owner must not hold the host's UI thread: the answer gets a fixed time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kWaitNanos);
    XEvent event{};
    while (!connection_.isLost()) {
        // The queue is checked before each poll: events that Xlib has already read into memory no
        // longer make the descriptor readable.
        if (XCheckTypedWindowEvent(display, window_, SelectionNotify, &event) != 0) {
            if (event.xselection.property == None || event.xselection.target != target) {
                return std::nullopt; // refused
            }
            return readProperty(target);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            connection_.log("X11: the clipboard's owner did not answer in time");
            return std::nullopt;
        }
        pollfd descriptor{connection_.descriptor(), POLLIN, 0};
        // The cast to milliseconds cuts the fraction off, so one is added: with 12.7 ms left, the
        // poll lasts up to 13 ms instead of waking just before the deadline. Its result is not
        // needed, because after data, a timeout or a signal the loop looks at the queue and the
        // clock again.
        poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
    }
    return std::nullopt;
}

std::optional<std::string> X11Clipboard::readProperty(unsigned long target)
{
    auto* display = static_cast<Display*>(connection_.display());
    const Atom property = connection_.atom("GLENT_CLIPBOARD");
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // One byte more than allowed tells a text that is too long.
    const long longs = static_cast<long>(kMaxBytes / 4 + 1);
    const int status = XGetWindowProperty(display, window_, property, 0, longs, True, AnyPropertyType, &type, &format,
                                          &items, &after, &data);
    std::optional<std::string> text;
    if (status != Success) {
        text = std::nullopt;
    } else if (type == connection_.atom("INCR")) {
        connection_.log("X11: clipboard text sent in parts is not read");
    } else if (format != 8 || type != target || after != 0 || items > kMaxBytes) {
        if (after != 0 || items > kMaxBytes) {
            connection_.log("X11: clipboard text above 1 MiB is not read");
        }
    } else if (type == XA_STRING) {
        text = latin1ToUtf8(data, items);
    } else {
        text = std::string(reinterpret_cast<const char*>(data), items);
    }
    // Xlib allocates the buffer, so it is freed on every path, also when the text was refused.
    if (data != nullptr) {
        XFree(data);
    }
    // The delete flag of the read takes effect only when nothing was left unread, so a property
    // that was too long is removed here.
    XDeleteProperty(display, window_, property);
    return text;
}

bool X11Clipboard::handleEvent(const void* eventPointer)
{
    const auto* event = static_cast<const XEvent*>(eventPointer);
    switch (event->type) {
    case SelectionRequest:
        if (event->xselectionrequest.owner != window_) {
            return false;
        }
        answer(&event->xselectionrequest);
        return true;
    case SelectionClear:
        // The text stays stored; the next fetch sees the new owner and asks it instead.
        return event->xselectionclear.window == window_;
    case SelectionNotify:
        return event->xselection.requestor == window_; // an answer that came after we gave up
    default:
        return false;
    }
}

void X11Clipboard::answer(const void* requestPointer)
{
    const auto* request = static_cast<const XSelectionRequestEvent*>(requestPointer);
    auto* display = static_cast<Display*>(connection_.display());
    const Atom utf8 = connection_.atom("UTF8_STRING");
    const Atom targets = connection_.atom("TARGETS");
    const Atom textAtom = connection_.atom("TEXT");
    // Obsolete requestors name no property: the target's name is used then.
    const Atom property = request->property != None ? request->property : request->target;

    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    // None means refusal. It stays for another selection or an unknown target, so the requestor
    // still gets a reply and need not wait for its own timeout.
    reply.property = None;
    reply.time = request->time;

    if (request->selection == connection_.atom("CLIPBOARD")) {
        if (request->target == targets) {
            // Format 32 data is passed to Xlib as an array of long, which Atom matches even where
            // long has 64 bits. The count in the next call must follow this list.
            const Atom offered[] = {targets, utf8, textAtom, XA_STRING};
            XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 4);
            reply.property = property;
        } else if (request->target == utf8 || request->target == textAtom) {
            // TEXT lets the owner choose the encoding; the property's type tells the requestor
            // that it got UTF-8.
            XChangeProperty(display, request->requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
            reply.property = property;
        } else if (request->target == XA_STRING) {
            const std::string latin1 = utf8ToLatin1(text_);
            XChangeProperty(display, request->requestor, property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
            reply.property = property;
        }
    }
    // Sent after the property is written, since the requestor reads it as soon as this event
    // arrives.
    XSendEvent(display, request->requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

} // namespace kep::platform
