/*
 * Shows a plug-in's editor in a parent that is either a block of memory or an X11 window, turns
 * the host's run loop so that it can paint, plays the requested clicks and collects the picture
 * and counts. The order is fixed: set the frame, attach, run frames, click, take the picture, then
 * detach and clear the frame, and error exits undo as much of this as was done. One deadline is
 * shared by the waits for frames, clicks and a painted window. A separate function saves RGBA
 * pixels as a PPM file.
 */
#include "EditorSession.h"

#include "X11Parent.h"

#include "Platform/HeadlessParent.h"
#include "Vst3/IEditController.h"
#include "Vst3/IPlugView.h"
#include "Vst3/hosting/HostPlugFrame.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

namespace glent::vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The X11 parent reports no frames, so there a frame is simply this much run-loop time: 10 frames
// are 250 ms.
constexpr int kX11FrameMs = 25;

// One pixel of exactly the fill colour is enough. An editor that paints this colour itself also
// counts as unpainted, and the capture loop then waits until its deadline.
bool showsUnpainted(const std::vector<std::uint8_t>& pixels)
{
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (std::equal(std::begin(EditorSession::kUnpainted), std::end(EditorSession::kUnpainted),
                       pixels.begin() + static_cast<std::ptrdiff_t>(i))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool EditorSession::run(PluginInstance& instance, HostApplication& host, const EditorOptions& options,
                        EditorResult& result, std::string& error, std::ostream& log)
{
    IEditController* controller = instance.controller();
    if (controller == nullptr) {
        error = "the plug-in has no controller";
        return false;
    }
    auto frame = IPtr<HostPlugFrame>::adopt(new HostPlugFrame(&host.runLoop()));
    auto view = IPtr<IPlugView>::adopt(controller->createView(ViewType::kEditor));
    if (!view) {
        error = "the plug-in has no editor";
        return false;
    }
    ViewRect rect;
    view->getSize(&rect);
    // A size of zero or less becomes 1, so the pixel buffer and the window are never empty.
    result.width = std::clamp(rect.getWidth(), 1, kep::platform::HeadlessParent::kMaxSide);
    result.height = std::clamp(rect.getHeight(), 1, kep::platform::HeadlessParent::kMaxSide);
    // Set before attached, because a VST 3 editor on Linux asks its frame for the run loop.
    view->setFrame(frame.get());

    const bool headless = options.parent == EditorOptions::Parent::Headless;
    const std::string type = headless ? kHeadlessType : kX11Type;
    kep::platform::HeadlessParent record;
    std::unique_ptr<X11Parent> x11;
    void* parent = nullptr;
    if (headless) {
        // Four bytes per pixel, so 400 x 300 takes 480000 bytes. Each pixel starts as the opaque
        // fill colour, which makes places the editor leaves out visible.
        result.pixels.resize(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height) * 4);
        for (std::size_t i = 0; i < result.pixels.size(); i += 4) {
            std::copy(std::begin(kUnpainted), std::end(kUnpainted), result.pixels.begin() + static_cast<std::ptrdiff_t>(i));
            result.pixels[i + 3] = 255;
        }
        record.width = result.width;
        record.height = result.height;
        result.pictureWidth = result.width;
        result.pictureHeight = result.height;
        // The editor is given the address of this buffer, so result.pixels must not be resized
        // while a headless view is attached.
        record.pixels = result.pixels.data();
        parent = &record;
    } else {
        x11 = X11Parent::open(result.width, result.height, {kUnpainted[0], kUnpainted[1], kUnpainted[2]}, error);
        // The view is not attached yet, so clearing the frame is all there is to undo.
        if (!x11) {
            view->setFrame(nullptr);
            return false;
        }
        // For X11 the VST 3 parent handle is the window id itself carried in a pointer, not the
        // address of anything.
        parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(x11->window()));
    }

    if (view->isPlatformTypeSupported(type.c_str()) != kResultTrue) {
        // Some hosts attach anyway: the plug-in must refuse that too and make nothing.
        const tresult attached = view->attached(parent, type.c_str());
        error = "the plug-in refuses platform type " + type + " (attached answered " + resultName(attached) + ")";
        // A plug-in that attached in spite of its own refusal must still be detached before its
        // parent goes away.
        if (attached == kResultTrue) {
            view->removed();
        }
        if (x11) {
            x11->sync();
            error += "; windows below the parent: " + std::to_string(x11->childCount());
        }
        view->setFrame(nullptr);
        return false;
    }
    const tresult attached = view->attached(parent, type.c_str());
    if (attached != kResultTrue) {
        error = "attached answered " + resultName(attached);
        view->setFrame(nullptr);
        return false;
    }
    log << "editor attached to " << type << " parent of " << result.width << " x " << result.height << "\n";

    // The time starts after attaching and covers the whole session, not each click; the X11
    // runFrames below does not look at it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    if (headless) {
        // Each click waits for the frames before it, then for the frame that takes it and the
        // frames after it.
        const auto framesUntil = [&](std::uint64_t frames, std::uint32_t clicks) {
            // Both conditions must hold, enough frames and the click count reached, unless the
            // deadline ends the wait first. The callers find out which it was by looking at
            // record.
            while ((record.frames < frames || record.clicksDone != clicks) && std::chrono::steady_clock::now() < deadline) {
                host.runLoop().runFor(5);
            }
        };
        const auto frames = static_cast<std::uint64_t>(options.frames);
        // Running out of time here is not reported at once: a following click fails straight away,
        // or else the frame check at the end does.
        framesUntil(frames, 0);
        for (const EditorOptions::Point& point : options.clicks) {
            record.clickX = point.x;
            record.clickY = point.y;
            // The count is raised after the coordinates are set, so they are in place when the new
            // request shows.
            ++record.clicksRequested;
            framesUntil(0, record.clicksRequested);
            if (record.clicksDone != record.clicksRequested) {
                error = "the editor took no click at " + std::to_string(point.x) + ", " + std::to_string(point.y) +
                        " in " + std::to_string(options.timeoutMs) + " ms";
                view->removed();
                view->setFrame(nullptr);
                return false;
            }
            log << "click at " << point.x << ", " << point.y << "\n";
            // Then the frames again, as far as the click changed anything to paint.
            const std::uint64_t taken = record.frames;
            // A click that changes nothing may bring no new frames, so this wait has its own
            // limit, 100 ms for 4 frames, and reaching it is no error.
            const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(kX11FrameMs * options.frames);
            while (record.frames < taken + frames && std::chrono::steady_clock::now() < std::min(settled, deadline)) {
                host.runLoop().runFor(5);
            }
        }
        result.frames = record.frames;
    } else {
        auto runFrames = [&] {
            for (int i = 0; i < options.frames; ++i) {
                host.runLoop().runFor(kX11FrameMs);
            }
            x11->sync();
        };
        runFrames();
        for (const EditorOptions::Point& point : options.clicks) {
            if (!x11->click(point.x, point.y, error)) {
                view->removed();
                view->setFrame(nullptr);
                return false;
            }
            log << "click at " << point.x << ", " << point.y << "\n";
            runFrames();
        }
        // Calculated rather than measured: 4 frames and 2 clicks give 12. The frame check at the
        // end therefore matters for the headless parent.
        result.frames = static_cast<std::uint64_t>(options.frames) * (options.clicks.size() + 1);
        result.childWindows = x11->childCount();
    }
    // The screenshot is taken while the editor still shows. The plug-in paints through its own
    // connection, after the host cannot tell when: while the window still shows unpainted pixels,
    // the run loop turns on until the deadline.
    std::string captureError;
    // A failed capture is only noted here and reported after the editor has been detached.
    bool captured = true;
    const std::vector<unsigned long> topLevels = headless ? std::vector<unsigned long>{} : x11->pluginTopLevels();
    // The 1 stands for the editor's own window.
    result.topLevelWindows = 1 + static_cast<int>(topLevels.size());
    // When the plug-in has opened windows of its own, the last one listed is pictured instead of
    // the editor, so the picture size can differ from the editor's.
    if (!topLevels.empty() && !options.ppmPath.empty()) {
        captured = x11->capture(topLevels.back(), result.pictureWidth, result.pictureHeight, result.pixels, captureError);
    } else if (!headless && !options.ppmPath.empty()) {
        for (;;) {
            captured = x11->capture(result.pictureWidth, result.pictureHeight, result.pixels, captureError);
            // At least one picture is taken even past the deadline, and the last one is kept
            // though it may still show unpainted pixels.
            if (!captured || !showsUnpainted(result.pixels) || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            host.runLoop().runFor(kX11FrameMs);
            x11->sync();
        }
    }
    for (const ViewRect& r : frame->resizeRequests()) {
        log << "resize request " << r.getWidth() << " x " << r.getHeight() << "\n";
    }
    // The view must let go of its parent while record and x11 still exist; both are locals of this
    // function.
    view->removed();
    view->setFrame(nullptr);
    if (!captured) {
        error = "no screenshot of the window: " + captureError;
        return false;
    }
    // In headless mode this is where an editor that painted too few frames before the deadline is
    // reported.
    if (result.frames < static_cast<std::uint64_t>(options.frames)) {
        error = "the editor presented " + std::to_string(result.frames) + " of " + std::to_string(options.frames) +
                " frames in " + std::to_string(options.timeoutMs) + " ms";
        return false;
    }
    return true;
}

bool EditorSession::writePpm(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels,
                             std::string& error)
{
    // The sides are widened before multiplying, so a large picture cannot overflow int.
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = "no pixels to write";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << width << " " << height << "\n255\n";
    // PPM has no alpha, so a row shrinks from four bytes per pixel to three.
    std::vector<char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        // Rows are packed without padding: at width 400, row 2 starts at byte 3200.
        const std::uint8_t* from = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x) * 3 + 0] = static_cast<char>(from[x * 4 + 0]);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(from[x * 4 + 1]);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(from[x * 4 + 2]);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // Closing flushes the buffer, so the test below sees late write errors as well as a failed
    // open.
    out.close();
    if (!out) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

} // namespace glent::vst3host
