#pragma once
// The editor of a plug-in instance opened as a host opens it: the view from the controller, a
// recording host frame that leads to the host's poll run loop, and a parent of the chosen kind:
// a headless parent (a pixel buffer the plug-in copies its frames into, served only by test builds
// of a plug-in) or a real X11 top-level window. The host turns its run loop until the plug-in has
// presented the frames asked for, then closes the editor again.

#include "PluginInstance.h"

#include "Vst3/hosting/HostApplication.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace glent::vst3host {

struct EditorOptions {
    enum class Parent { Headless, X11 };
    Parent parent = Parent::Headless;
    // Headless: frames to wait for; X11: turns of the run loop of one frame each (25 ms).
    int frames = 1;
    // Longest wait for the frames, ms.
    int timeoutMs = 10000;
    // Where the picture goes as a binary PPM (headless: the last frame; X11: a screenshot of the
    // editor's top-level window opened last, the main window when it opened none, after the
    // frames); empty for none.
    std::string ppmPath;
    // Clicks of the first button at these points of the main window (pixels), given after the
    // first frames in order, each followed by the frames again (X11: through XTest; headless:
    // asked of the plug-in through the headless parent record).
    struct Point {
        int x = 0;
        int y = 0;
    };
    std::vector<Point> clicks;
};

struct EditorResult {
    int width = 0;
    int height = 0;
    std::uint64_t frames = 0;
    // The picture (bytes red, green, blue, unused), pictureWidth x pictureHeight: the headless
    // buffer, or with a PPM asked for, the screenshot of the X11 window (or of the editor's
    // top-level window opened last). Pixels the plug-in never painted show kUnpainted.
    std::vector<std::uint8_t> pixels;
    int pictureWidth = 0;
    int pictureHeight = 0;
    // X11: windows below the host's window after attaching (the plug-in's own).
    int childWindows = 0;
    // The editor's open top-level windows at the end: the main window and, for X11, those the
    // plug-in opened itself (popups and windows).
    int topLevelWindows = 1;
};

class EditorSession {
public:
    // The platform type names of the two parents.
    static constexpr const char* kHeadlessType = "HeadlessParent";
    static constexpr const char* kX11Type = "X11EmbedWindowID";
    // The colour of the parents before the plug-in paints: magenta, which no editor is expected to
    // show over a whole area, so a part left unpainted stands out in the picture.
    static constexpr std::uint8_t kUnpainted[3] = {255, 0, 255};

    // Opens the editor of instance, runs it and closes it. False with error set when the plug-in
    // has no editor, refuses the parent's type (then nothing is attached; for X11, error also
    // tells how many windows the plug-in made below the parent, which must be none), fails to
    // attach, or presents too few frames in time. Progress lines go to log.
    static bool run(PluginInstance& instance, Steinberg::Vst::HostApplication& host, const EditorOptions& options,
                    EditorResult& result, std::string& error, std::ostream& log);

    // Writes pixels (bytes red, green, blue, unused) as a binary PPM.
    static bool writePpm(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels,
                         std::string& error);
};

} // namespace glent::vst3host
