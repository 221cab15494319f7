#pragma once
// Clicks on the views of an editor in process as a user's mouse gives them: through the headless
// back-end's input (pointer move, left press and release over the view's window), so the window's
// hit test, focus and popup handling run as they do on a display; keys typed likewise. Also tells where a view lies in
// pixels of the main window, the coordinates the command-line host's --click takes.

#include "Platform/HeadlessWindowBackend.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "Vst3/hosting/HostRunLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace glent::test {

class EditorClicks {
public:
    EditorClicks(kep::platform::WindowBackend* backend, Steinberg::Vst::HostRunLoop* loop, kep::CWindowRenderer* main)
        : m_backend(dynamic_cast<kep::platform::HeadlessWindowBackend*>(backend)), m_loop(loop), m_main(main)
    {
    }

    // The middle of view on the screen (points), or none when its window is not shown.
    std::optional<kep::platform::Point> screenPoint(kep::CView* view) const
    {
        if (view == nullptr || view->getArea() == nullptr) {
            return std::nullopt;
        }
        const kep::CRectD& box = view->getArea()->totalRect();
        return screenPointOf(view->getWindowRenderer(), box.x + box.width / 2, box.y + box.height / 2);
    }
    // A pixel (x, y) of window on the screen (points), or none when the window is not shown.
    std::optional<kep::platform::Point> screenPointOf(kep::CWindowRenderer* window, double x, double y) const
    {
        if (window == nullptr || m_backend == nullptr) {
            return std::nullopt;
        }
        const auto record = m_backend->window(window->getContentView());
        if (!record.has_value()) {
            return std::nullopt;
        }
        // Points are pixels over the display scale; the UI scale only sizes what the pixels show.
        const double scale = window->getDisplayScale();
        return kep::platform::Point{record->frame.x + x / scale, record->frame.y + y / scale};
    }

    // The middle of view in whole pixels of the main window, or none.
    std::optional<kep::platform::Point> mainWindowPixel(kep::CView* view) const
    {
        const auto at = screenPoint(view);
        const auto origin = m_backend != nullptr ? m_backend->window(m_main->getContentView()) : std::nullopt;
        if (!at.has_value() || !origin.has_value()) {
            return std::nullopt;
        }
        const double scale = m_main->getDisplayScale();
        return kep::platform::Point{std::floor((at->x - origin->frame.x) * scale),
                                    std::floor((at->y - origin->frame.y) * scale)};
    }

    // Moves the pointer to the middle of view; false when view is not shown.
    bool pointAt(kep::CView* view)
    {
        const auto at = screenPoint(view);
        EXPECT_TRUE(at.has_value()) << "the view is shown";
        if (!at.has_value()) {
            return false;
        }
        m_backend->movePointer(view->getWindowRenderer()->getContentView(), *at);
        m_loop->runFor(20);
        return true;
    }

    // A click of button (the left one unless told) in the middle of view.
    void click(kep::CView* view, kep::platform::MouseButton button = kep::platform::MouseButton::Left)
    {
        if (pointAt(view)) {
            const kep::platform::ViewId content = view->getWindowRenderer()->getContentView();
            m_backend->pressButton(content, button);
            m_backend->releaseButton(content, button);
            m_loop->runFor(20);
        }
    }

    // Types text and then key (none: no key after the text) into window, where the view with the
    // key focus (an open edit box) takes them.
    void type(kep::CWindowRenderer* window, const std::u32string& text,
              kep::platform::NamedKey key = kep::platform::NamedKey::None)
    {
        ASSERT_NE(m_backend, nullptr);
        const kep::platform::ViewId content = window->getContentView();
        for (const char32_t c : text) {
            EXPECT_TRUE(m_backend->keyDown(content, kep::platform::NamedKey::None, c));
            m_backend->keyUp(content);
        }
        if (key != kep::platform::NamedKey::None) {
            EXPECT_TRUE(m_backend->keyDown(content, key));
            m_backend->keyUp(content);
        }
        m_loop->runFor(20);
    }

private:
    kep::platform::HeadlessWindowBackend* m_backend;
    Steinberg::Vst::HostRunLoop* m_loop;
    kep::CWindowRenderer* m_main;
};

} // namespace glent::test
