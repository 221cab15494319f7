#pragma once
// A real X11 top-level window for a plug-in's editor to embed in, made through the system's Xlib
// loaded at run time (libX11.so.6), so the host runs its other commands on machines without X11.
// The display comes from $DISPLAY.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glent::vst3host {

class X11Parent {
public:
    // A colour as red, green, blue bytes.
    struct Rgb {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
    };

    // A mapped width x height top-level window whose background is background (what shows where
    // the plug-in paints nothing); null with error when Xlib or the display is missing.
    static std::unique_ptr<X11Parent> open(int width, int height, Rgb background, std::string& error);
    ~X11Parent();
    X11Parent(const X11Parent&) = delete;
    X11Parent& operator=(const X11Parent&) = delete;

    // The window's id (an XID), as the editor's parent.
    unsigned long window() const { return window_; }
    // The top-level windows the plug-in shows (popups and windows of its own, mapped), from the
    // bottom of the stack to the top, so the last is the one opened last. They are told apart
    // from other clients' windows as made by the connection that made the editor's window below
    // ours; none while that window does not exist.
    std::vector<unsigned long> pluginTopLevels() const;
    // The windows directly below ours; -1 when the server cannot tell.
    int childCount() const;
    // Sends what is queued and waits until the server has handled it.
    void sync() const;

    // What the window shows now, child windows included: width x height pixels of 4 bytes (red,
    // green, blue, 255), rows from top to bottom. False with error when the window is not mapped,
    // not wholly on its screen (the server cannot read it then), or the display's pixels are not
    // true colour.
    bool capture(int& width, int& height, std::vector<std::uint8_t>& pixels, std::string& error) const;
    // The same of another window of the display (one of pluginTopLevels).
    bool capture(unsigned long window, int& width, int& height, std::vector<std::uint8_t>& pixels,
                 std::string& error) const;

    // A click of the first button at x, y of our window (pixels from its top left), through the
    // XTest extension as a user's pointer would give it: the pointer moves there, the button goes
    // down and up. False with error when libXtst or the extension is missing.
    bool click(int x, int y, std::string& error) const;

private:
    struct Xlib;
    // The children of window, from the bottom of the stack to the top.
    std::vector<unsigned long> children(unsigned long window) const;
    X11Parent() = default;

    std::unique_ptr<Xlib> xlib_;
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace glent::vst3host
