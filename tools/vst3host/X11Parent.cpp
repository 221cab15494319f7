#include "X11Parent.h"

#include <dlfcn.h>

#include <bit>

// Xlib's headers give the types and the signatures only: every function is looked up in the
// library loaded at run time, so the host binary does not link libX11.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace glent::vst3host {

namespace {

Display* asDisplay(void* display)
{
    return static_cast<Display*>(display);
}

// One colour channel of a true-colour pixel as a byte, whatever the channel's width in the mask.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    const int shift = std::countr_zero(mask);
    const unsigned long maximum = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

} // namespace

// The Xlib functions the host needs, with the signatures of Xlib's headers.
struct X11Parent::Xlib {
    void* library = nullptr;
    decltype(&::XOpenDisplay) openDisplay = nullptr;
    decltype(&::XCloseDisplay) closeDisplay = nullptr;
    decltype(&::XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype(&::XDefaultScreen) defaultScreen = nullptr;
    decltype(&::XDefaultColormap) defaultColormap = nullptr;
    decltype(&::XAllocColor) allocColor = nullptr;
    decltype(&::XCreateSimpleWindow) createSimpleWindow = nullptr;
    decltype(&::XMapWindow) mapWindow = nullptr;
    decltype(&::XDestroyWindow) destroyWindow = nullptr;
    decltype(&::XSync) sync = nullptr;
    decltype(&::XQueryTree) queryTree = nullptr;
    decltype(&::XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&::XGetImage) getImage = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XTranslateCoordinates) translateCoordinates = nullptr;
    // XTest, from libXtst loaded on the first click.
    void* xtst = nullptr;
    Bool (*testQueryExtension)(Display*, int*, int*, int*, int*) = nullptr;
    int (*testFakeMotionEvent)(Display*, int, int, int, unsigned long) = nullptr;
    int (*testFakeButtonEvent)(Display*, unsigned int, Bool, unsigned long) = nullptr;

    template <typename F>
    bool load(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(library, name));
        return f != nullptr;
    }

    bool loadAll()
    {
        return load(openDisplay, "XOpenDisplay") && load(closeDisplay, "XCloseDisplay") &&
               load(defaultRootWindow, "XDefaultRootWindow") && load(defaultScreen, "XDefaultScreen") &&
               load(defaultColormap, "XDefaultColormap") && load(allocColor, "XAllocColor") &&
               load(createSimpleWindow, "XCreateSimpleWindow") && load(mapWindow, "XMapWindow") &&
               load(destroyWindow, "XDestroyWindow") && load(sync, "XSync") && load(queryTree, "XQueryTree") &&
               load(getWindowAttributes, "XGetWindowAttributes") && load(getImage, "XGetImage") &&
               load(free, "XFree") && load(translateCoordinates, "XTranslateCoordinates");
    }

    bool loadXTest()
    {
        if (xtst == nullptr) {
            xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        }
        if (xtst == nullptr) {
            return false;
        }
        testQueryExtension = reinterpret_cast<decltype(testQueryExtension)>(dlsym(xtst, "XTestQueryExtension"));
        testFakeMotionEvent = reinterpret_cast<decltype(testFakeMotionEvent)>(dlsym(xtst, "XTestFakeMotionEvent"));
        testFakeButtonEvent = reinterpret_cast<decltype(testFakeButtonEvent)>(dlsym(xtst, "XTestFakeButtonEvent"));
        return testQueryExtension != nullptr && testFakeMotionEvent != nullptr && testFakeButtonEvent != nullptr;
    }
};

std::unique_ptr<X11Parent> X11Parent::open(int width, int height, Rgb background, std::string& error)
{
    auto xlib = std::make_unique<Xlib>();
    // Kept loaded for the life of the process: libX11 holds locale and connection caches that
    // outlive any display, and a plug-in that links it may still use it after we are done.
    xlib->library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (xlib->library == nullptr) {
        error = "cannot load libX11.so.6";
        return nullptr;
    }
    if (!xlib->loadAll()) {
        error = "libX11.so.6 lacks a function the host needs";
        return nullptr;
    }
    Display* display = xlib->openDisplay(nullptr);
    if (display == nullptr) {
        error = "cannot open the X display (is DISPLAY set?)";
        return nullptr;
    }
    XColor colour{};
    colour.red = static_cast<unsigned short>(background.red * 257);
    colour.green = static_cast<unsigned short>(background.green * 257);
    colour.blue = static_cast<unsigned short>(background.blue * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (xlib->allocColor(display, xlib->defaultColormap(display, xlib->defaultScreen(display)), &colour) == 0) {
        colour.pixel = 0; // a colormap without room: black
    }
    std::unique_ptr<X11Parent> parent(new X11Parent);
    parent->display_ = display;
    parent->window_ = xlib->createSimpleWindow(display, xlib->defaultRootWindow(display), 0, 0,
                                               static_cast<unsigned>(width > 0 ? width : 1),
                                               static_cast<unsigned>(height > 0 ? height : 1), 0, 0, colour.pixel);
    parent->xlib_ = std::move(xlib);
    parent->xlib_->mapWindow(display, parent->window_);
    parent->sync();
    return parent;
}

X11Parent::~X11Parent()
{
    if (display_ != nullptr) {
        xlib_->destroyWindow(asDisplay(display_), window_);
        xlib_->closeDisplay(asDisplay(display_));
    }
}

int X11Parent::childCount() const
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (xlib_->queryTree(asDisplay(display_), window_, &root, &parent, &children, &count) == 0) {
        return -1;
    }
    if (children != nullptr) {
        xlib_->free(children);
    }
    return static_cast<int>(count);
}

std::vector<unsigned long> X11Parent::children(unsigned long window) const
{
    std::vector<unsigned long> found;
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    if (xlib_->queryTree(asDisplay(display_), window, &root, &parent, &list, &count) != 0 && list != nullptr) {
        found.assign(list, list + count);
        xlib_->free(list);
    }
    return found;
}

std::vector<unsigned long> X11Parent::pluginTopLevels() const
{
    std::vector<unsigned long> found;
    const std::vector<unsigned long> embedded = children(window_);
    if (embedded.empty()) {
        return found;
    }
    // Every client's resource ids share their high bits: the base the server gave the client. The
    // mask is the same for every client of a server; Xlib keeps it in the display's fourth private
    // field, the one its own id allocation reads.
    const unsigned long mask = reinterpret_cast<_XPrivDisplay>(display_)->private4;
    const unsigned long client = embedded.front() & ~mask;
    auto viewable = [&](unsigned long w) {
        XWindowAttributes attributes{};
        return xlib_->getWindowAttributes(asDisplay(display_), w, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    };
    // A window manager puts managed windows into frames of its own: look one level below them too.
    for (unsigned long top : children(xlib_->defaultRootWindow(asDisplay(display_)))) {
        if (top == window_) {
            continue;
        }
        if ((top & ~mask) == client) {
            if (viewable(top)) {
                found.push_back(top);
            }
            continue;
        }
        for (unsigned long inner : children(top)) {
            if ((inner & ~mask) == client && viewable(top) && viewable(inner)) {
                found.push_back(inner);
            }
        }
    }
    return found;
}

bool X11Parent::click(int x, int y, std::string& error) const
{
    int event = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!xlib_->loadXTest()) {
        error = "cannot load libXtst.so.6";
        return false;
    }
    Display* display = asDisplay(display_);
    if (!xlib_->testQueryExtension(display, &event, &errorBase, &major, &minor)) {
        error = "the X server has no XTest extension";
        return false;
    }
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    xlib_->translateCoordinates(display, window_, xlib_->defaultRootWindow(display), x, y, &rootX, &rootY, &child);
    xlib_->testFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    xlib_->testFakeButtonEvent(display, 1, True, CurrentTime);
    xlib_->testFakeButtonEvent(display, 1, False, CurrentTime);
    sync();
    return true;
}

void X11Parent::sync() const
{
    xlib_->sync(asDisplay(display_), False);
}

bool X11Parent::capture(int& width, int& height, std::vector<std::uint8_t>& pixels, std::string& error) const
{
    return capture(window_, width, height, pixels, error);
}

bool X11Parent::capture(unsigned long window, int& width, int& height, std::vector<std::uint8_t>& pixels,
                        std::string& error) const
{
    // The server answers a read of a window it cannot show with an error, which Xlib's default
    // handler turns into the end of the process: check first what it would refuse.
    XWindowAttributes attributes{};
    if (xlib_->getWindowAttributes(asDisplay(display_), window, &attributes) == 0) {
        error = "cannot read the window's attributes";
        return false;
    }
    if (attributes.map_state != IsViewable) {
        error = "the window is not shown";
        return false;
    }
    if (attributes.x < 0 || attributes.y < 0 || attributes.x + attributes.width > WidthOfScreen(attributes.screen) ||
        attributes.y + attributes.height > HeightOfScreen(attributes.screen)) {
        error = "the window is not wholly on its screen";
        return false;
    }
    XImage* image = xlib_->getImage(asDisplay(display_), window, 0, 0, static_cast<unsigned>(attributes.width),
                                    static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        error = "the server gave no image of the window";
        return false;
    }
    const bool trueColour = image->red_mask != 0 && image->green_mask != 0 && image->blue_mask != 0;
    if (trueColour) {
        width = image->width;
        height = image->height;
        pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        std::uint8_t* to = pixels.data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, to += 4) {
                const unsigned long pixel = XGetPixel(image, x, y);
                to[0] = channel(pixel, image->red_mask);
                to[1] = channel(pixel, image->green_mask);
                to[2] = channel(pixel, image->blue_mask);
                to[3] = 255;
            }
        }
    } else {
        error = "the display's pixels are not true colour";
    }
    XDestroyImage(image);
    return trueColour;
}

} // namespace glent::vst3host
