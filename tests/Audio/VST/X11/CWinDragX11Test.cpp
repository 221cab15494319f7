// A message window of the editor on a real X server: an XTest drag on its frame moves its X
// window by the pointer's way, and the text it copies is read by another client.

#include "EditorX11Fixture.h"
#include "UI/Controls/CWinErrorMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace glent::test {
namespace {

class WinDragX11Test : public EditorX11Fixture {
protected:
    void SetUp() override
    {
        EditorX11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(openEditor());
        // An error window made as the interface data makes its windows: a draggable root that
        // holds the pointer while pressed.
        const Node message{"ui:win-error-message",
                           "message",
                           {{"is-root-view", "true"},
                            {"is-window-draggable", "true"},
                            {"is-intercepting", "true"},
                            {"window-alignment", "center"},
                            {"width", "240"},
                            {"height", "120"},
                            {"title-message", "Unable to read 'Hall.cpf'"}},
                           {ownWindowRenderer()}};
        kep::CObject* ui = editor()->getUIRoot()->findObject(kep::CString("ui"));
        ASSERT_NE(ui, nullptr);
        errorWindow = dynamic_cast<kep::CWinErrorMessage*>(build(ui, message));
        ASSERT_NE(errorWindow, nullptr);
        messageRenderer = dynamic_cast<kep::CWindowRenderer*>(errorWindow->findChild(kep::CString("window-renderer")));
        ASSERT_NE(messageRenderer, nullptr);
        ASSERT_TRUE(runUntil([&] { return messageRenderer->getContentView() != 0 && messageRenderer->getPaintCount() > 0; }))
            << "the message window shows";
    }

    // The message window's top left on the screen as the server has it.
    std::pair<int, int> messageOrigin() const
    {
        XSync(host, False);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(host, windowOf(messageRenderer), root, 0, 0, &x, &y, &child);
        return {x, y};
    }

    kep::CWinErrorMessage* errorWindow = nullptr;
    kep::CWindowRenderer* messageRenderer = nullptr;
};

TEST_F(WinDragX11Test, AnXTestDragOnTheFrameMovesTheWindowByThePointersWay)
{
    const auto [x0, y0] = messageOrigin();
    ASSERT_NO_FATAL_FAILURE(restAt(x0 + 20, y0 + 20, messageRenderer));
    button(1, true);
    ASSERT_TRUE(runUntil([&] { return errorWindow->isDragging(); })) << "the press starts a drag";
    moveTo(x0 + 30, y0 + 25);
    settle(50);
    moveTo(x0 + 45, y0 + 30);
    const std::pair<int, int> expected{x0 + 25, y0 + 10};
    EXPECT_TRUE(runUntil([&] { return messageOrigin() == expected; }))
        << "at " << messageOrigin().first << ", " << messageOrigin().second;
    button(1, false);
    ASSERT_TRUE(runUntil([&] { return !errorWindow->isDragging(); })) << "the release ends it";
    settle(50);
    EXPECT_EQ(messageOrigin(), expected) << "on screen: the release keeps it there";
}

TEST_F(WinDragX11Test, TheCopiedMessageIsReadByAnotherClient)
{
    ASSERT_EQ(errorWindow->runEvent(kep::CString("copy-to-clipboard")), nullptr);
    EXPECT_EQ(clipboardOfOtherClient(hostWindow, [this](const std::function<bool()>& done) { return runUntil(done); }),
              "Unable to read 'Hall.cpf'");
}

} // namespace
} // namespace glent::test
