#include "Platform/X11/X11PlatformType.h"

#include "Platform/MainLoop.h"
#include "Platform/Notice.h"
#include "Platform/X11/X11WindowBackend.h"

#include <cstdio>

namespace kep::platform {

void X11PlatformType::announce()
{
    PlatformTypes::add(kName, &X11PlatformType::open);
}

void X11PlatformType::withdraw()
{
    PlatformTypes::remove(kName);
}

std::unique_ptr<WindowBackend> X11PlatformType::open(const EmbedRequest& request, std::string& error)
{
    // The host hands the window id over in the pointer's bits.
    const auto parent = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(request.parent));
    if (parent == 0 || request.runLoop == nullptr) {
        error = parent == 0 ? "no X window to embed in" : "no host run loop";
        return nullptr;
    }
    X11WindowBackend::Options options;
    // The log is the notice writer's: the framework routes it to its log file.
    options.log = [](const std::string& line) { Notice::show("X11", line); };
    options.contentResized = request.contentResized;
    options.afterTurn = request.afterTurn;
    std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::open(MainLoop::instance(), options, &error);
    if (!backend) {
        return nullptr;
    }
    if (!backend->windowExists(parent)) {
        char text[96];
        std::snprintf(text, sizeof text, "the host's window 0x%lx does not exist", parent);
        error = text;
        return nullptr;
    }

    // The back-end lives as long as these registrations: the editor removes them before it goes.
    X11WindowBackend* x11 = backend.get();
    HostRunLoop& loop = *request.runLoop;
    const HostRunLoop::Handle display = loop.addReader(x11->descriptor(), [x11] { x11->onDisplayReadable(); });
    // Without a wake descriptor (logged by the back-end) posted calls wait for the editor's pump.
    const bool wakes = x11->wakeDescriptor() >= 0;
    const HostRunLoop::Handle wake = wakes ? loop.addReader(x11->wakeDescriptor(), [x11] { x11->onWakeReadable(); }) : 0;
    const HostRunLoop::Handle clock = x11->clockDescriptor() >= 0
                                          ? loop.addReader(x11->clockDescriptor(), [x11] { x11->onClock(); })
                                          : loop.addTimer(kFallbackPeriodMs, [x11] { x11->onClock(); });
    if (display == 0 || (wakes && wake == 0) || clock == 0) {
        for (HostRunLoop::Handle handle : {display, wake, clock}) {
            if (handle != 0) {
                loop.remove(handle);
            }
        }
        error = "the host's run loop refused the X connection's callbacks";
        return nullptr;
    }
    return backend;
}

} // namespace kep::platform
