#pragma once
// Which kinds of host parent an editor can open in, and the window back-end that serves each. A
// display back-end announces the platform type it serves (the host's name for the kind of parent
// handle, "X11EmbedWindowID" for an X11 window id) with an opener; the editor asks here whether a
// type is supported and opens the back-end for the host's parent with the host's run loop.
//
// The private type kHeadlessParent (a HeadlessParent record as parent, drawn by the headless
// back-end) is served only after enableHeadlessParent(true): test builds of the module and
// in-process tests switch it on; the product never does.
//
// Threads: the table is guarded, so back-ends may announce themselves from the module's start-up
// while nothing else runs; opening happens on the host's UI thread.

#include "Platform/HostRunLoop.h"
#include "Platform/WindowBackend.h"
#include "Platform/WindowTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kep::platform {

// What an editor hands the back-end of its platform type when it opens inside the host.
struct EmbedRequest {
    // The host's platform type, as the host named it.
    std::string type;
    // The host's parent as the host gave it: an X11 window id in the pointer's bits, or the address
    // of a HeadlessParent.
    void* parent = nullptr;
    // The host's run loop; outlives the back-end. Never null in a request from the editor.
    HostRunLoop* runLoop = nullptr;
    // The back-end calls this (UI thread) after the size of a view embedded in the parent changed,
    // with the new size in device pixels, so the editor can ask the host to follow. May be empty.
    std::function<void(Size)> contentResized;
    // A back-end that turns the main loop from the host's run loop calls this (UI thread, inside
    // the host's run-loop callback) at the end of each turn. May be empty.
    std::function<void()> afterTurn;
};

class PlatformTypes {
public:
    static constexpr const char* kHeadlessParent = "HeadlessParent";

    // Room in the table: types and the length of a type's name.
    static constexpr std::size_t kMaxTypes = 8;
    static constexpr std::size_t kMaxTypeLength = 63;

    // Makes the back-end for request.parent, or null with error saying why (a parent it cannot use,
    // a run-loop registration the host refused).
    using Opener = std::unique_ptr<WindowBackend> (*)(const EmbedRequest& request, std::string& error);

    // Announces type with its opener, replacing an earlier opener of that type. False (nothing
    // changes) for kHeadlessParent, an empty or too long type, a null opener, or a full table.
    static bool add(const std::string& type, Opener opener);
    // Withdraws type (a back-end whose module part goes away); unknown types are ignored.
    static void remove(const std::string& type);
    // True for an announced type, and for kHeadlessParent while enabled. Exact comparison.
    static bool isSupported(std::string_view type);
    // The back-end for request.type; null with error for an unsupported type, a request without
    // run loop, or a failed opener.
    static std::unique_ptr<WindowBackend> open(const EmbedRequest& request, std::string& error);

    // Serves kHeadlessParent (true) or stops serving it (false, the start value).
    static void enableHeadlessParent(bool enabled);
};

} // namespace kep::platform
