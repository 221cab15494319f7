#include "X11Parent.h"

#include <dlfcn.h>

namespace glent::vst3host {

// The few Xlib functions the host needs, by their C signatures (Display* and Window as opaque).
struct X11Parent::Xlib {
    void* library = nullptr;
    void* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    unsigned long (*defaultRootWindow)(void*) = nullptr;
    unsigned long (*createSimpleWindow)(void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long,
                                        unsigned long) = nullptr;
    int (*mapWindow)(void*, unsigned long) = nullptr;
    int (*destroyWindow)(void*, unsigned long) = nullptr;
    int (*sync)(void*, int) = nullptr;
    int (*queryTree)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*) = nullptr;
    int (*free)(void*) = nullptr;

    // libX11 stays loaded: it keeps process-lifetime caches (locale, input methods) and may be the
    // same copy the plug-in's display back-end uses.
    template <typename F>
    bool load(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(library, name));
        return f != nullptr;
    }
};

std::unique_ptr<X11Parent> X11Parent::open(int width, int height, std::string& error)
{
    auto xlib = std::make_unique<Xlib>();
    // Kept loaded for the life of the process: libX11 holds locale and connection caches that
    // outlive any display, and a plug-in that links it may still use it after we are done.
    xlib->library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (xlib->library == nullptr) {
        error = "cannot load libX11.so.6";
        return nullptr;
    }
    if (!xlib->load(xlib->openDisplay, "XOpenDisplay") || !xlib->load(xlib->closeDisplay, "XCloseDisplay") ||
        !xlib->load(xlib->defaultRootWindow, "XDefaultRootWindow") ||
        !xlib->load(xlib->createSimpleWindow, "XCreateSimpleWindow") || !xlib->load(xlib->mapWindow, "XMapWindow") ||
        !xlib->load(xlib->destroyWindow, "XDestroyWindow") || !xlib->load(xlib->sync, "XSync") ||
        !xlib->load(xlib->queryTree, "XQueryTree") || !xlib->load(xlib->free, "XFree")) {
        error = "libX11.so.6 lacks a function the host needs";
        return nullptr;
    }
    void* display = xlib->openDisplay(nullptr);
    if (display == nullptr) {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    std::unique_ptr<X11Parent> parent(new X11Parent);
    parent->display_ = display;
    parent->window_ = xlib->createSimpleWindow(display, xlib->defaultRootWindow(display), 0, 0,
                                               static_cast<unsigned>(width > 0 ? width : 1),
                                               static_cast<unsigned>(height > 0 ? height : 1), 0, 0, 0);
    parent->xlib_ = std::move(xlib);
    parent->xlib_->mapWindow(display, parent->window_);
    parent->sync();
    return parent;
}

X11Parent::~X11Parent()
{
    if (display_ != nullptr) {
        xlib_->destroyWindow(display_, window_);
        xlib_->closeDisplay(display_);
    }
}

int X11Parent::childCount() const
{
    unsigned long root = 0;
    unsigned long parent = 0;
    unsigned long* children = nullptr;
    unsigned count = 0;
    if (xlib_->queryTree(display_, window_, &root, &parent, &children, &count) == 0) {
        return -1;
    }
    if (children != nullptr) {
        xlib_->free(children);
    }
    return static_cast<int>(count);
}

void X11Parent::sync() const
{
    xlib_->sync(display_, 0);
}

} // namespace glent::vst3host
