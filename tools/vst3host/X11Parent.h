#pragma once
// A real X11 top-level window for a plug-in's editor to embed in, made through the system's Xlib
// loaded at run time (libX11.so.6), so the host builds and runs its other commands without X11.
// The display comes from $DISPLAY.

#include <memory>
#include <string>

namespace glent::vst3host {

class X11Parent {
public:
    // A mapped width x height top-level window; null with error when Xlib or the display is
    // missing.
    static std::unique_ptr<X11Parent> open(int width, int height, std::string& error);
    ~X11Parent();
    X11Parent(const X11Parent&) = delete;
    X11Parent& operator=(const X11Parent&) = delete;

    // The window's id (an XID), as the editor's parent.
    unsigned long window() const { return window_; }
    // The windows directly below ours; -1 when the server cannot tell.
    int childCount() const;
    // Sends what is queued and waits until the server has handled it.
    void sync() const;

private:
    struct Xlib;
    X11Parent() = default;

    std::unique_ptr<Xlib> xlib_;
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace glent::vst3host
