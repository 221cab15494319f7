#pragma once
// The X11 back-end as the editor's platform type "X11EmbedWindowID": the host's parent is an X
// window id. Opening checks that the window exists, then puts the connection's descriptor, the
// main loop's wake descriptor and the back-end's clock descriptor on the host's run loop (a
// periodic timer only when the system gave no clock); any registration the host refuses
// (kNotImplemented included) refuses the open. Nothing is registered again while the editor is
// open: the back-end sets its clock itself.
//
// Threads: announce and withdraw at module start-up and shut-down; open on the host's UI thread.

#include "Platform/PlatformTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kep::platform {

class X11PlatformType {
public:
    static constexpr const char* kName = "X11EmbedWindowID";
    // The period of the timer that stands in for a back-end without clock descriptor.
    static constexpr std::uint64_t kFallbackPeriodMs = 5;

    // Start-up step and its mirror: the type is served while announced.
    static void announce();
    static void withdraw();

    // The opener of kName; every line the back-end logs goes to the framework's log.
    static std::unique_ptr<WindowBackend> open(const EmbedRequest& request, std::string& error);
};

} // namespace kep::platform
