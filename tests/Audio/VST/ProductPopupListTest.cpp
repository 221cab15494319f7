// Every popup list of the product's windows, opened in process as a user opens it, at UI scale 1,
// 1.5 and 1.75: the list buttons are found in the windows' own data (a view whose "popup-params"
// open "ui:window-app-popup-list"), and the bank list's sub-lists are opened from its rows. Each
// list's widest row lies wholly inside the list's visible part, left of its scroll bar when one
// shows; a popup as wide as its button lies under it edge to edge and exactly as wide, a centred
// one under its middle, and its rows align as the button's text, and no list is narrower than its
// button; every list shows whole rows, also as it scrolls; and a click at the far end of the widest
// row of a scrolling list, or on any column of the list's window, chooses that row. A bank's
// presets open beside the bank's row as the list shows it, scrolled too, without overlapping the
// bank list, on its left where the screen ends on its right; they follow what another process makes
// of their bank; an empty bank offers nothing to open; Escape closes the lists. The lists of the
// preset manager and the colour windows show whole rows too. The preset manager and the bank list
// with a bank's presets beside it are reference pictures (after a deliberate change,
// GLENT_UPDATE_GOLDENS=1 writes them again; look at them before committing them).

#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/ProductEditorFixture.h"
#include "Audio/VST/WindowPictureSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "UI/CPresetManager.h"
#include "UI/CTextLine.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CScrollerBar.h"
#include "host/GoldenPictureSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace glent::test {
namespace {

constexpr const char* kPopupListTag = "ui:window-app-popup-list";

// "100", "150" or "175" for the UI scale "1.0", "1.5" or "1.75".
std::string scaleSuffix(const std::string& scale)
{
    return std::to_string(static_cast<int>(std::lround(std::stod(scale) * 100.0)));
}

// The registry id that the names of this plug-in's presets begin with.
const std::string kCode = std::string(GLENT_PLUGIN_CODE) + ":";
// The presets of the bank "Long Names": one longer than any list button.
const std::vector<std::string> kLongNames = {kCode + "A preset whose name is longer than its button", kCode + "Short"};

// User banks (or a list of colour presets), each a name and the names of its presets, under key of
// store.
using PopupListBanks = std::vector<std::pair<std::string, std::vector<std::string>>>;
void storePopupListBanks(kep::CAppData* store, const char* key, const PopupListBanks& specs)
{
    kep::CObjArray<kep::CAudioPresetBank> banks;
    for (const auto& [bankName, names] : specs) {
        kep::CAudioPresetBank* bank = banks.addNew();
        bank->name = kep::CString(bankName.c_str());
        for (const std::string& name : names) {
            bank->addPreset()->name = kep::CString(name.c_str());
        }
    }
    kep::CBuffer<std::uint8_t> bytes;
    ASSERT_EQ(kep::CErrorPtr(kep::CPresetManager::writeUserBankList(banks, bytes)), nullptr);
    store->save(kep::CString(key), bytes, nullptr, kep::kBlockIdPresetList);
}

// The views below from whose "popup-params" open a popup list.
void collectPopupListButtons(kep::CObject* from, std::vector<kep::CView*>& out)
{
    auto* view = dynamic_cast<kep::CView*>(from);
    kep::CObject* params = view != nullptr ? view->findChild(kep::CString("popup-params")) : nullptr;
    if (params != nullptr) {
        for (kep::CObject* param : params->getChildren()) {
            if (param->getAttrString("attr") == kep::CString("popup-tag") &&
                param->getAttrString("value") == kep::CString(kPopupListTag)) {
                out.push_back(view);
            }
        }
    }
    for (kep::CObject* child : from->getChildren()) {
        collectPopupListButtons(child, out);
    }
}

// A window of the product: the views clicked in turn to open it (each in the window opened last)
// and the templates of the windows they open.
struct PopupListStep {
    const char* tail;
    const char* tag;
};
struct PopupListWindow {
    const char* what;
    std::vector<PopupListStep> opens;
};

const PopupListStep kPopupListSettings{"title-bar.settings", "ui:win-settings"};
const PopupListStep kPopupListColorEditor{"colors.edit", "ui:uicolor-editor"};

const PopupListWindow kPopupListWindows[] = {
    {"main window", {}},
    {"settings", {kPopupListSettings}},
    {"global settings", {kPopupListSettings, {"global.open", "ui:win-global-settings"}}},
    {"version history", {kPopupListSettings, {"history.open", "ui:win-whatsnew"}}},
    {"colour editor", {kPopupListSettings, kPopupListColorEditor}},
    {"colour presets", {kPopupListSettings, kPopupListColorEditor, {"title-bar.presets", "ui:presets"}}},
    {"preset manager", {{"title-bar.preset-manager", "ui:win-preset-manager"}}},
};

class PopupListFixture : public ProductEditorFixture {
protected:
    // The UI scale the editor opens at.
    virtual const char* uiScale() const = 0;

    void SetUp() override
    {
        ProductEditorFixture::SetUp();
        // User banks: one with a name longer than any list button, one longer than a list shows
        // (and than the preset manager's list) and an empty one; and user colour presets that make
        // the colour list longer than the 16 rows it shows.
        std::vector<std::string> many;
        for (int i = 1; i <= 30; ++i) {
            many.push_back(kCode + "Preset " + std::to_string(i));
        }
        ASSERT_NO_FATAL_FAILURE(storePopupListBanks(kep::CAppData::localStore(), "shared-banks",
                                                    {{"Long Names", kLongNames}, {"Many", many}, {"Empty", {}}}));
        ASSERT_NO_FATAL_FAILURE(storePopupListBanks(
            kep::CAppData::globalStore(), "uicolor-presets-user",
            {{"Colors",
              {"DKUS:Evening over the harbour", "DKUS:Night", "DKUS:Fog", "DKUS:Rain", "DKUS:Dusk-to-Dawn"}}}));
        ASSERT_NO_FATAL_FAILURE(openEditor(uiScale()));
    }

    // The open popup lists, oldest first.
    std::vector<kep::CView*> openLists() const
    {
        std::vector<kep::CView*> lists;
        for (const kep::CString* path : mainWindow->getWindowSharedData()->getWindowList()) {
            auto* renderer = dynamic_cast<kep::CWindowRenderer*>(mainWindow->findObject(*path));
            kep::CView* root = renderer != nullptr ? renderer->getRootView() : nullptr;
            if (root != nullptr && root->getSourceTemplate() != nullptr &&
                root->getSourceTemplate()->getName() == kep::CString(kPopupListTag)) {
                lists.push_back(root);
            }
        }
        return lists;
    }

    // The list of the newest popup list window other than the one of the list named previous (a
    // list of a window that may have closed since), once it shows its rows and its scroll bar has
    // settled; null when none opens.
    kep::CTextView* waitForList(const std::string& previous = std::string())
    {
        kep::CTextView* list = nullptr;
        const auto isNew = [&] { return list != nullptr && std::string(list->getFullName().data8()) != previous; };
        runUntil(5000, [&] {
            const std::vector<kep::CView*> now = openLists();
            list = now.empty() ? nullptr : dynamic_cast<kep::CTextView*>(now.back()->findObject(kep::CString(".list")));
            return isNew() && list->getWrapper()->paragraphCount() > 0 && list->getWindowRenderer()->getPaintCount() > 0;
        });
        // The scroll bar shows at once in a new window, and the window takes the list's new width.
        editorLoop->runFor(300);
        return isNew() ? list : nullptr;
    }

    // Moves the pointer to the pixel (x, y) of view's window.
    void moveTo(const kep::CView* view, double x, double y)
    {
        const auto at = clicks().screenPointOf(view->getWindowRenderer(), x, y);
        ASSERT_TRUE(at.has_value());
        backend()->movePointer(contentOf(view), *at);
        editorLoop->runFor(60);
    }

    // A left click at the pixel (x, y) of view's window.
    void clickAt(const kep::CView* view, double x, double y)
    {
        ASSERT_NO_FATAL_FAILURE(moveTo(view, x, y));
        backend()->pressButton(contentOf(view), kep::platform::MouseButton::Left);
        backend()->releaseButton(contentOf(view), kep::platform::MouseButton::Left);
        editorLoop->runFor(60);
    }

    // The window's frame on the screen, in points.
    kep::platform::Rect frameOf(const kep::CView* view) const
    {
        const auto record = backend()->window(contentOf(view));
        EXPECT_TRUE(record.has_value());
        return record.has_value() ? record->frame : kep::platform::Rect{};
    }

    // Checks the widest row of list against its visible part and its scroll bar; the row's index.
    static std::int32_t expectWidestRowShown(kep::CTextView* list, const std::string& what)
    {
        kep::CTextWrapper* wrapper = list->getWrapper();
        std::int32_t widest = -1;
        double width = -1.0;
        for (std::int32_t i = 0; i < wrapper->paragraphCount(); ++i) {
            const kep::CTextParagraph& p = wrapper->paragraph(i);
            if (!p.lines.isEmpty() && p.lines[0]->width > width) {
                width = p.lines[0]->width;
                widest = i;
            }
        }
        if (widest < 0) {
            ADD_FAILURE() << what << ": no rows";
            return -1;
        }
        const kep::CTextLine& line = *wrapper->paragraph(widest).lines[0];
        const double left = list->getTotalRect().x + line.x;
        const double right = left + line.width;
        const kep::CRectD& clip = list->getClipRect();
        const std::string row = wrapper->paragraph(widest).text.data8();
        EXPECT_GE(left, clip.x - 0.5) << what << ": '" << row << "' starts inside the list";
        EXPECT_LE(right, clip.x + clip.width + 0.5) << what << ": '" << row << "' ends inside the list";
        auto* scroller = dynamic_cast<kep::CView*>(list->findObject(kep::CString(".scroller-v")));
        if (scroller != nullptr && scroller->getArea()->totalRect().width > 0.0) {
            EXPECT_LE(right, scroller->getArea()->totalRect().x + 0.5)
                << what << ": '" << row << "' ends left of the scroll bar";
        }
        return widest;
    }

    // A popup that a button opens lies under it as its data asks: as wide as the button and edge to
    // edge with it, or centred under it.
    void expectUnderItsButton(kep::CView* button, kep::CTextView* list, const std::string& what)
    {
        const kep::CRectD& box = button->getArea()->totalRect();
        const auto topLeft = clicks().screenPointOf(button->getWindowRenderer(), box.x, box.y);
        const auto bottomRight =
            clicks().screenPointOf(button->getWindowRenderer(), box.x + box.width, box.y + box.height);
        ASSERT_TRUE(topLeft.has_value() && bottomRight.has_value());
        const kep::platform::Rect popup = frameOf(list);
        const kep::CObject* params = button->findChild(kep::CString("popup-params"));
        bool sameWidth = false;
        bool centred = false;
        for (kep::CObject* param : params->getChildren()) {
            const kep::CString& attr = param->getAttrString("attr");
            sameWidth = sameWidth || (attr == kep::CString("is-same-width") && param->getAttrBool("value"));
            centred = centred || (attr == kep::CString("window-alignment") &&
                                  param->getAttrString("value") == kep::CString("bottom-local-center"));
        }
        const double buttonWidth = bottomRight->x - topLeft->x;
        if (centred) {
            EXPECT_NEAR(popup.x + popup.width / 2, topLeft->x + buttonWidth / 2, 1.0) << what << ": centred";
        } else {
            EXPECT_EQ(popup.x, topLeft->x) << what << ": the left edges line up";
        }
        if (sameWidth) {
            // As wide as the button, unless its rows need more; a centred one too (the scale
            // list was 2 to 6 pixels narrower). The button's width in points may end in a half
            // pixel, which the window's frame rounds.
            const kep::CViewArea* area = list->getArea();
            const double rows = list->getWrapper()->textWidth + area->cellValue(kep::CViewArea::innerBorderLeft) +
                                area->cellValue(kep::CViewArea::innerBorderRight) +
                                area->cellValue(kep::CViewArea::scrollerWidth);
            if (rows < list->getClipRect().width - 0.5) {
                EXPECT_NEAR(popup.width, buttonWidth, 0.5) << what << ": as wide as its button";
            } else {
                EXPECT_GE(popup.width, buttonWidth - 0.5) << what << ": at least as wide as its button";
            }
        }
        // No list is a narrow strip under its button: one whose rows are short takes the button's
        // width.
        EXPECT_GE(popup.width, buttonWidth - 0.5) << what << ": a list at least as wide as its button";
        // The rows line up as the button's own text does.
        if (const kep::CObject* caption = button->findChild(kep::CString("caption"))) {
            EXPECT_EQ(std::string(list->getAttrString("text-alignment").data8()),
                      std::string(caption->getAttrString("text-alignment").data8()))
                << what << ": the rows align as the button's text";
        }
    }

    // Every row of list that shows lies wholly inside its visible part.
    static void expectWholeRows(kep::CTextView* list, const std::string& what)
    {
        const kep::CRectD& clip = list->getClipRect();
        const double top = list->getTotalRect().y;
        constexpr double kTolerance = 0.01; // px
        int shown = 0;
        for (std::int32_t i = 0; i < list->getWrapper()->paragraphCount(); ++i) {
            const kep::CTextParagraph& p = list->getWrapper()->paragraph(i);
            const double a = top + p.y;
            const double b = a + p.height;
            if (b <= clip.y + kTolerance || a >= clip.y + clip.height - kTolerance) {
                continue;
            }
            ++shown;
            EXPECT_GE(a, clip.y - kTolerance) << what << ": row " << i << " '" << p.text.data8() << "' starts "
                                              << clip.y - a << " px above the list's top";
            EXPECT_LE(b, clip.y + clip.height + kTolerance)
                << what << ": row " << i << " '" << p.text.data8() << "' ends " << b - clip.y - clip.height
                << " px below the list's bottom";
        }
        EXPECT_GT(shown, 0) << what << ": rows show";
    }

    // Opens the window w by its clicks, each opened window appended to opened; the last one (the
    // main window when w needs no click), or null when one does not open.
    kep::CView* openWindow(const PopupListWindow& w, std::vector<kep::CView*>& opened)
    {
        kep::CView* window = mainWindow;
        for (const PopupListStep& step : w.opens) {
            window = openBy(window, step.tail, step.tag);
            EXPECT_NE(window, nullptr) << step.tail;
            if (window == nullptr) {
                return nullptr;
            }
            opened.push_back(window);
        }
        return window;
    }

    // Closes the windows opened, newest first.
    void closeWindows(const std::vector<kep::CView*>& opened)
    {
        for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
            EXPECT_EQ(kep::CErrorPtr((*it)->getWindowRenderer()->runEvent(kep::CString("close-window"))), nullptr);
            editorLoop->runFor(60);
        }
    }

    // Opens every popup list of the product's windows as a user does, the bank list's sub-lists
    // included (opened from its rows), and runs check on each once it shows (button: the one that
    // opened it, null for a sub-list; what: its name). The names of the lists checked.
    std::vector<std::string>
    forEveryList(const std::function<void(kep::CView* button, kep::CTextView* list, const std::string& what)>& check)
    {
        std::vector<std::string> checked;
        for (const PopupListWindow& w : kPopupListWindows) {
            SCOPED_TRACE(w.what);
            std::vector<kep::CView*> opened;
            kep::CView* window = openWindow(w, opened);
            if (window == nullptr) {
                return checked;
            }
            std::vector<kep::CView*> buttons;
            collectPopupListButtons(window, buttons);
            for (kep::CView* button : buttons) {
                const std::string what = std::string(button->getFullName().data8());
                SCOPED_TRACE(what);
                clicks().click(button);
                kep::CTextView* list = waitForList();
                EXPECT_NE(list, nullptr) << "the list opens";
                if (list == nullptr) {
                    return checked;
                }
                check(button, list, what);
                checked.push_back(what);

                // The bank list's rows open their presets beside it, but for the empty bank's.
                std::string presets = std::string(list->getFullName().data8());
                const bool isBankList = button->findChild(kep::CString("dynlist-presets")) != nullptr;
                for (std::int32_t row = 0; isBankList && row < list->getWrapper()->paragraphCount(); ++row) {
                    const kep::CTextParagraph& p = list->getWrapper()->paragraph(row);
                    if (p.text == kep::CString("Empty")) {
                        continue;
                    }
                    const std::string sub = what + " > " + p.text.data8();
                    clickAt(list, list->getTotalRect().x + 10.0, list->getTotalRect().y + p.y + p.height / 2);
                    kep::CTextView* sublist = waitForList(presets);
                    EXPECT_NE(sublist, nullptr) << sub << " opens";
                    if (sublist == nullptr) {
                        return checked;
                    }
                    presets = sublist->getFullName().data8();
                    check(nullptr, sublist, sub);
                    checked.push_back(sub);
                }
                closePopups();
            }
            closeWindows(opened);
        }
        return checked;
    }

    // The inner height of list (its visible height less its top and bottom inner borders) is a
    // whole number of rows.
    static void expectWholeRowHeight(kep::CTextView* list, const std::string& what)
    {
        const kep::CViewArea* area = list->getArea();
        const double inner = list->getClipRect().height - area->cellValue(kep::CViewArea::innerBorderTop) -
                             area->cellValue(kep::CViewArea::innerBorderBottom);
        const double pitch = list->rowPitch();
        const double spacing = list->getWrapper()->paragraphSpacing * list->getWindowScale();
        const double rows = std::floor((inner + spacing) / pitch + 1e-9);
        EXPECT_GE(rows, 1.0) << what;
        EXPECT_NEAR(rows * pitch - spacing, inner, 0.01)
            << what << ": " << inner << " px hold " << rows << " rows of " << pitch << " px and "
            << inner - (rows * pitch - spacing) << " px of the next";
    }

    // The views below from that are scrollable lists of selectable rows.
    static void collectLists(kep::CObject* from, std::vector<kep::CTextView*>& out)
    {
        auto* list = dynamic_cast<kep::CTextView*>(from);
        if (list != nullptr && list->isParagraphSelectable() && list->getAttrBool("is-scrollable")) {
            out.push_back(list);
        }
        for (kep::CObject* child : from->getChildren()) {
            collectLists(child, out);
        }
    }

    // The screen as the windows of views show it once they have settled, back to front as the
    // back-end stacks them, over black, cut to the rectangle they cover (points are pixels here).
    Picture screenPicture(const std::vector<const kep::CView*>& views)
    {
        for (const kep::CView* view : views) {
            EXPECT_TRUE(waitUntilSettled(view->getWindowRenderer())) << "every window shows what it holds";
        }
        std::vector<const kep::CView*> stacked;
        const std::vector<kep::platform::ViewId> order = backend()->windowOrder();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            for (const kep::CView* view : views) {
                if (contentOf(view) == *it) {
                    stacked.push_back(view);
                }
            }
        }
        EXPECT_EQ(stacked.size(), views.size()) << "every window is shown";
        double left = 1e9;
        double top = 1e9;
        double right = -1e9;
        double bottom = -1e9;
        for (const kep::CView* view : stacked) {
            const kep::platform::Rect f = frameOf(view);
            left = std::min(left, f.x);
            top = std::min(top, f.y);
            right = std::max(right, f.x + f.width);
            bottom = std::max(bottom, f.y + f.height);
        }
        Picture out;
        if (stacked.empty()) {
            return out;
        }
        out.width = static_cast<int>(std::lround(right - left));
        out.height = static_cast<int>(std::lround(bottom - top));
        out.rgb.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3, 0);
        for (const kep::CView* view : stacked) {
            const Picture window = presentedPicture(backend(), contentOf(view));
            const kep::platform::Rect f = frameOf(view);
            const int x0 = static_cast<int>(std::lround(f.x - left));
            const int y0 = static_cast<int>(std::lround(f.y - top));
            for (int y = 0; y < window.height && y0 + y < out.height; ++y) {
                const int w = std::min(window.width, out.width - x0);
                std::copy_n(window.rgb.begin() + static_cast<std::ptrdiff_t>(y) * window.width * 3, w * 3,
                            out.rgb.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * out.width + x0) * 3);
            }
        }
        return out;
    }

    // Opens the bank list of the "Presets" button; null when it does not open.
    kep::CTextView* openBankList()
    {
        clicks().click(findViewEndingIn(mainWindow, "title-bar.presets"));
        kep::CTextView* banks = waitForList();
        EXPECT_NE(banks, nullptr);
        return banks;
    }

    // The paragraph of list whose text is text, or -1.
    static std::int32_t rowOf(kep::CTextView* list, const char* text)
    {
        for (std::int32_t i = 0; i < list->getWrapper()->paragraphCount(); ++i) {
            if (list->getWrapper()->paragraph(i).text == kep::CString(text)) {
                return i;
            }
        }
        return -1;
    }

    void closePopups()
    {
        for (auto lists = openLists(); !lists.empty(); lists = openLists()) {
            ASSERT_EQ(kep::CErrorPtr(lists.front()->getWindowRenderer()->runEvent(kep::CString("close-window"))),
                      nullptr);
            editorLoop->runFor(60);
        }
    }

    // Clicks the middle of row of list at the window pixel column x (the window's own columns, its
    // frame's included).
    void clickRowAt(kep::CTextView* list, std::int32_t row, double x)
    {
        const kep::CTextParagraph& p = list->getWrapper()->paragraph(row);
        ASSERT_NO_FATAL_FAILURE(clickAt(list, x, list->getTotalRect().y + p.y + p.height / 2));
    }

    // Opens the presets of the bank list's row bank (a click at its text); null when none open.
    kep::CTextView* openPresetsOf(kep::CTextView* banks, const char* bank)
    {
        const std::int32_t row = rowOf(banks, bank);
        EXPECT_GE(row, 0) << bank;
        if (row < 0) {
            return nullptr;
        }
        clickRowAt(banks, row, banks->getTotalRect().x + 10.0);
        kep::CTextView* presets = waitForList(banks->getFullName().data8());
        EXPECT_NE(presets, nullptr) << bank << "'s presets open";
        return presets;
    }

    // The row of a sub-list starts level with the row of its list that opened it, as both show.
    void expectLevelWithItsRow(kep::CTextView* list, std::int32_t row, kep::CTextView* sublist)
    {
        const kep::CTextParagraph& opener = list->getWrapper()->paragraph(row);
        const kep::CTextParagraph& first = sublist->getWrapper()->paragraph(0);
        EXPECT_NEAR(frameOf(sublist).y + sublist->getTotalRect().y + first.y,
                    frameOf(list).y + list->getTotalRect().y + opener.y, 1.0)
            << "the first row of the sub-list level with '" << opener.text.data8() << "'";
    }

    // Whether the name of the current program reads text, within a while.
    bool becomesCurrent(const std::string& text)
    {
        kep::CView* readout = findViewEndingIn(mainWindow, "instance-preset.preset-name.readout");
        EXPECT_NE(readout, nullptr);
        return readout != nullptr &&
               runUntil(2000, [&] { return std::string(readout->getAttrString("title").data8()) == text; });
    }
};

class ProductPopupListTest : public PopupListFixture, public ::testing::WithParamInterface<const char*> {
protected:
    const char* uiScale() const override { return GetParam(); }
};

// What does not depend on the scale, at one that rounds (1.5).
class ProductPopupListAtOneScaleTest : public PopupListFixture {
protected:
    const char* uiScale() const override { return "1.5"; }
};

TEST_P(ProductPopupListTest, EveryListsWidestRowShowsBesideItsScrollBarUnderItsButton)
{
    const std::vector<std::string> checked =
        forEveryList([&](kep::CView* button, kep::CTextView* list, const std::string& what) {
            expectWidestRowShown(list, what);
            if (button != nullptr) {
                expectUnderItsButton(button, list, what);
            }
        });
    // The lists a user meets first are among them: the modes, the presets by bank, the UI scale
    // and the colours.
    const std::vector<std::string> expected = {"fb-mode.array.object0.button", "title-bar.presets > Factory ROM",
                                               "title-bar.presets > Long Names", "scale.selector.button",
                                               "colors.selector"};
    for (const std::string& tail : expected) {
        bool found = false;
        for (const std::string& name : checked) {
            found = found ||
                    (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0);
        }
        EXPECT_TRUE(found) << tail << " is among " << testing::PrintToString(checked);
    }
}

// Every list shows whole rows when it opens, after a wheel notch over it and after a drag of its
// scroll bar's thumb: no row is cut by the bottom of its visible part (the Factory ROM list's last
// row at 1.5) or by the top (its first row after a notch at 1).
TEST_P(ProductPopupListTest, EveryListShowsWholeRowsAsItOpensAndAsItScrolls)
{
    int scrolled = 0;
    forEveryList([&](kep::CView*, kep::CTextView* list, const std::string& what) {
        expectWholeRows(list, what + " as it opens");
        const kep::CRectD& clip = list->getClipRect();
        ASSERT_NO_FATAL_FAILURE(moveTo(list, clip.x + clip.width / 2, clip.y + clip.height / 2));
        const double before = list->getAttrDouble("offset-y");
        backend()->scrollWheel(contentOf(list), -1.0);
        editorLoop->runFor(100);
        scrolled += list->getAttrDouble("offset-y") > before ? 1 : 0;
        expectWholeRows(list, what + " after a wheel notch");
        // The scroll bar's thumb dragged a few pixels up (the notch took the list to its end):
        // the list follows in whole rows.
        auto* bar = dynamic_cast<kep::CScrollerBar*>(list->findObject(kep::CString(".scroller-v.bar")));
        if (bar != nullptr && bar->getArea()->totalRect().width > 0.0) {
            const kep::CRectD& track = bar->getArea()->totalRect();
            const kep::CRectD& thumb = bar->getPartRect(kep::CScrollerBar::partBody);
            const double x = track.x + thumb.x + thumb.width / 2;
            const double y = track.y + thumb.y + thumb.height / 2;
            ASSERT_NO_FATAL_FAILURE(moveTo(list, x, y));
            const double dragged = list->getAttrDouble("offset-y");
            backend()->pressButton(contentOf(list), kep::platform::MouseButton::Left);
            editorLoop->runFor(60);
            ASSERT_NO_FATAL_FAILURE(moveTo(list, x, y - 7.0));
            backend()->releaseButton(contentOf(list), kep::platform::MouseButton::Left);
            editorLoop->runFor(100);
            EXPECT_NE(list->getAttrDouble("offset-y"), dragged) << what << ": the thumb moves the list";
            expectWholeRows(list, what + " after a drag of its scroll bar's thumb");
        }
    });
    EXPECT_GE(scrolled, 3) << "the long lists scroll (the factory programs, the long names, the colours)";
}

// The colour list of the product's own presets (their names shorter than the button): as wide as
// its button and edge to edge under it, as the other lists lie, not a narrow strip under its middle.
TEST_P(ProductPopupListTest, TheColourListOfShortNamesIsAsWideAsItsButton)
{
    ASSERT_NO_FATAL_FAILURE(
        storePopupListBanks(kep::CAppData::globalStore(), "uicolor-presets-user", {{"Colors", {}}}));
    kep::CView* settings = openBy(mainWindow, "title-bar.settings", "ui:win-settings");
    ASSERT_NE(settings, nullptr);
    kep::CView* button = findViewEndingIn(settings, "colors.selector");
    ASSERT_NE(button, nullptr);
    clicks().click(button);
    kep::CTextView* list = waitForList();
    ASSERT_NE(list, nullptr);
    const kep::CRectD& box = button->getArea()->totalRect();
    const auto left = clicks().screenPointOf(button->getWindowRenderer(), box.x, box.y);
    const auto right = clicks().screenPointOf(button->getWindowRenderer(), box.x + box.width, box.y);
    ASSERT_TRUE(left.has_value() && right.has_value());
    const kep::platform::Rect popup = frameOf(list);
    EXPECT_NEAR(popup.x, left->x, 1.0) << "the left edges line up";
    EXPECT_NEAR(popup.width, right->x - left->x, 1.0) << "as wide as the button";
}

// A click at the far end of the widest factory program, where a scroll bar laid over the list
// would take it, chooses that program.
TEST_P(ProductPopupListTest, AClickAtTheFarEndOfARowChoosesIt)
{
    clicks().click(findViewEndingIn(mainWindow, "title-bar.presets"));
    kep::CTextView* banks = waitForList();
    ASSERT_NE(banks, nullptr);
    const kep::CTextParagraph& factory = banks->getWrapper()->paragraph(1);
    ASSERT_NO_FATAL_FAILURE(
        clickAt(banks, banks->getTotalRect().x + 10.0, banks->getTotalRect().y + factory.y + factory.height / 2));
    kep::CTextView* programs = waitForList(banks->getFullName().data8());
    ASSERT_NE(programs, nullptr);
    ASSERT_EQ(programs->getWrapper()->paragraphCount(), 20);
    auto* scroller = dynamic_cast<kep::CView*>(programs->findObject(kep::CString(".scroller-v")));
    ASSERT_NE(scroller, nullptr);
    ASSERT_GT(scroller->getArea()->totalRect().width, 0.0) << "twenty programs scroll";

    const std::int32_t widest = expectWidestRowShown(programs, "Factory ROM");
    ASSERT_GE(widest, 1) << "a program other than the current one";
    const kep::CTextParagraph& row = programs->getWrapper()->paragraph(widest);
    const kep::CTextLine& line = *row.lines[0];
    // Taken now: the choice closes the list with its rows.
    const std::string chosen = row.text.data8();
    ASSERT_NO_FATAL_FAILURE(clickAt(programs, programs->getTotalRect().x + line.x + line.width - 1.0,
                                    programs->getTotalRect().y + row.y + row.height / 2));
    // The factory preset becomes the current program's settings, and its name shows.
    kep::CView* readout = findViewEndingIn(mainWindow, "instance-preset.preset-name.readout");
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(runUntil(2000, [&] { return std::string(readout->getAttrString("title").data8()) == chosen; }))
        << "'" << chosen << "' is chosen, not '" << readout->getAttrString("title").data8() << "'";
}

// Every column of a list's window belongs to the list, its first and its last (the frame's
// outermost, where a pointer stands at the window's very edge): a click there beside a row chooses
// the row as a click on its text does, on a bank list (it opens the bank's presets), on a sub-list
// (the preset is taken) and on a plain list (the mode is set); beside a scroll bar it is the scroll
// bar's, and the lists stay open. A click on the first column closed every list and chose nothing.
TEST_P(ProductPopupListTest, EveryColumnOfAListBelongsToIt)
{
    // The window pixel columns of a list's window: its first and its last.
    const auto column = [&](kep::CTextView* list, bool first) { return first ? 0.0 : frameOf(list).width - 1.0; };
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first column" : "last column");
        kep::CTextView* banks = openBankList();
        ASSERT_NE(banks, nullptr);
        const std::int32_t longNames = rowOf(banks, "Long Names");
        ASSERT_GE(longNames, 0);
        ASSERT_NO_FATAL_FAILURE(clickRowAt(banks, longNames, column(banks, first)));
        kep::CTextView* presets = waitForList(banks->getFullName().data8());
        ASSERT_NE(presets, nullptr) << "the bank's presets open";
        ASSERT_EQ(presets->getWrapper()->paragraphCount(), 2);
        const std::int32_t row = first ? 1 : 0;
        const std::string chosen = presets->getWrapper()->paragraph(row).text.data8();
        ASSERT_NO_FATAL_FAILURE(clickRowAt(presets, row, column(presets, first)));
        EXPECT_TRUE(becomesCurrent(chosen)) << "'" << chosen << "' is chosen";
        ASSERT_NO_FATAL_FAILURE(closePopups());

        kep::CView* modes = findViewEndingIn(mainWindow, "fb-mode.array.object0.button");
        ASSERT_NE(modes, nullptr);
        clicks().click(modes);
        kep::CTextView* list = waitForList();
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->getWrapper()->paragraphCount(), 3);
        const std::int32_t mode = list->getWrapper()->paragraphCount() - (first ? 1 : 2);
        const std::string text = list->getWrapper()->paragraph(mode).text.data8();
        ASSERT_NE(std::string(modes->getAttrString("title").data8()), text);
        ASSERT_NO_FATAL_FAILURE(clickRowAt(list, mode, column(list, first)));
        EXPECT_TRUE(runUntil(2000, [&] { return std::string(modes->getAttrString("title").data8()) == text; }))
            << "the mode '" << text << "' is set, not '" << modes->getAttrString("title").data8() << "'";
        ASSERT_NO_FATAL_FAILURE(closePopups());
    }

    // The factory programs scroll: the last column beside their scroll bar is the scroll bar's.
    kep::CTextView* banks = openBankList();
    ASSERT_NE(banks, nullptr);
    kep::CTextView* programs = openPresetsOf(banks, "Factory ROM");
    ASSERT_NE(programs, nullptr);
    auto* scroller = dynamic_cast<kep::CView*>(programs->findObject(kep::CString(".scroller-v")));
    ASSERT_NE(scroller, nullptr);
    ASSERT_GT(scroller->getArea()->totalRect().width, 0.0) << "twenty programs scroll";
    const kep::CRectD& clip = programs->getClipRect();
    ASSERT_NO_FATAL_FAILURE(clickAt(programs, column(programs, false), clip.y + clip.height * 0.75));
    editorLoop->runFor(200);
    EXPECT_EQ(openLists().size(), 2u) << "the bank list and the programs stay open";
}

// The lists of the preset manager and of the colour windows fill their panels with whole rows: the
// inner height of each is a whole number of rows at every scale, and stays so after a wheel notch.
// The preset manager, showing the bank of 30 presets, is a reference picture.
TEST_P(ProductPopupListTest, TheListsOfThePresetAndColourWindowsShowWholeRows)
{
    // The manager shows the bank "Many" (paragraph 3), longer than its list.
    kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString(kep::CPresetManager::kSelectionKey),
                              kep::CString("3 0"), nullptr);
    const PopupListWindow windows[] = {
        {"preset manager", {{"title-bar.preset-manager", "ui:win-preset-manager"}}},
        {"colour editor", {kPopupListSettings, kPopupListColorEditor}},
        {"colour presets", {kPopupListSettings, kPopupListColorEditor, {"title-bar.presets", "ui:presets"}}},
    };
    int checked = 0;
    for (const PopupListWindow& w : windows) {
        SCOPED_TRACE(w.what);
        std::vector<kep::CView*> opened;
        kep::CView* window = openWindow(w, opened);
        ASSERT_NE(window, nullptr);
        editorLoop->runFor(200);
        std::vector<kep::CTextView*> lists;
        collectLists(window, lists);
        if (opened.size() == 1) {
            EXPECT_TRUE(runUntil(5000, [&] {
                return std::all_of(lists.begin(), lists.end(),
                                   [](kep::CTextView* list) { return list->getWrapper()->paragraphCount() > 0; }) &&
                       hasSettled(window->getWindowRenderer());
            })) << "the manager shows its lists filled";
            expectGoldenPicture(presentedPicture(backend(), contentOf(window)),
                                std::string(GLENT_SOURCE_DIR) + "/tests/Audio/VST/data",
                                "PresetManagerLists" + scaleSuffix(GetParam()));
        }
        for (kep::CTextView* list : lists) {
            const std::string what = list->getFullName().data8();
            expectWholeRowHeight(list, what);
            expectWholeRows(list, what + " as it opens");
            const kep::CRectD& clip = list->getClipRect();
            ASSERT_NO_FATAL_FAILURE(moveTo(list, clip.x + clip.width / 2, clip.y + clip.height / 2));
            backend()->scrollWheel(contentOf(list), -1.0);
            editorLoop->runFor(100);
            expectWholeRowHeight(list, what + " after a wheel notch");
            expectWholeRows(list, what + " after a wheel notch");
            ++checked;
        }
        closeWindows(opened);
    }
    EXPECT_EQ(checked, 4) << "the manager's two lists, the colour list, the colour presets' list";
}

// A bank's presets open beside the bank list, edge to edge, level with the bank's row: the two
// windows do not overlap, so neither hides a part of the other whichever a window manager stacks on
// top (the bank list's arrows and highlight covered the presets' first 5 points), and a click on
// the first column of the presets' window, its frame, chooses the row beside it. The picture of the
// two lists is a reference picture, in which the empty bank's row has no arrow.
TEST_P(ProductPopupListTest, ABanksPresetsOpenBesideTheBankListAndTheirFirstColumnChoosesARow)
{
    kep::CTextView* banks = openBankList();
    ASSERT_NE(banks, nullptr);
    const std::int32_t many = rowOf(banks, "Many");
    ASSERT_GE(many, 0);
    kep::CTextView* presets = openPresetsOf(banks, "Many");
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->getWrapper()->paragraphCount(), 30);

    EXPECT_EQ(frameOf(presets).x, frameOf(banks).x + frameOf(banks).width) << "beside the bank list, edge to edge";
    expectLevelWithItsRow(banks, many, presets);
    expectGoldenPicture(screenPicture({banks->getRootView(), presets->getRootView()}),
                        std::string(GLENT_SOURCE_DIR) + "/tests/Audio/VST/data",
                        "PresetsBesideBanks" + scaleSuffix(GetParam()));

    // The second preset, beside the empty bank's row: where the windows overlapped, the bank list
    // took the click.
    const std::string chosen = presets->getWrapper()->paragraph(1).text.data8();
    ASSERT_NO_FATAL_FAILURE(clickRowAt(presets, 1, 0.5));
    EXPECT_TRUE(becomesCurrent(chosen)) << "'" << chosen << "' is chosen";
}

// A bank's presets open beside its row as the scrolled bank list shows it, not where the row would
// be without scrolling (they hung up to 330 px below it): 27 banks, the list scrolled to its end,
// and its last bank and one in the middle opened.
TEST_P(ProductPopupListTest, ThePresetsOfABankOfAScrolledListOpenBesideItsRow)
{
    PopupListBanks many;
    for (int i = 1; i <= 27; ++i) {
        const std::string name = "B" + std::to_string(i);
        many.push_back({name, {kCode + name + " first", kCode + name + " second"}});
    }
    ASSERT_NO_FATAL_FAILURE(storePopupListBanks(kep::CAppData::localStore(), "shared-banks", many));
    editorLoop->runFor(100);
    kep::CTextView* banks = openBankList();
    ASSERT_NE(banks, nullptr);
    ASSERT_EQ(banks->getWrapper()->paragraphCount(), 29);
    const kep::CRectD& clip = banks->getClipRect();
    ASSERT_NO_FATAL_FAILURE(moveTo(banks, clip.x + clip.width / 2, clip.y + clip.height / 2));
    for (int notch = 0; notch < 40 && banks->getAttrDouble("offset-y") + banks->getAttrDouble("ratio-y") < 1.0 - 1e-9;
         ++notch) {
        backend()->scrollWheel(contentOf(banks), -1.0);
        editorLoop->runFor(40);
    }
    ASSERT_GT(banks->getAttrDouble("offset-y"), 0.0) << "the list scrolls to its end";
    for (const char* bank : {"B27", "B20"}) {
        SCOPED_TRACE(bank);
        const std::int32_t row = rowOf(banks, bank);
        ASSERT_GE(row, 0);
        const kep::CTextParagraph& p = banks->getWrapper()->paragraph(row);
        ASSERT_GE(banks->getTotalRect().y + p.y, clip.y) << "the row shows";
        kep::CTextView* presets = openPresetsOf(banks, bank);
        ASSERT_NE(presets, nullptr);
        EXPECT_EQ(std::string(presets->getWrapper()->paragraph(0).text.data8()), std::string(bank) + " first");
        expectLevelWithItsRow(banks, row, presets);
        EXPECT_EQ(frameOf(presets).x, frameOf(banks).x + frameOf(banks).width) << "beside the bank list";
    }
}

// With no room right of the bank list (the editor near the screen's right edge), a bank's presets
// open on its left, edge to edge and level with the bank, wholly on the screen: not pushed back
// under the bank list, which covered them and took their clicks. A click on one takes it.
TEST_F(ProductPopupListAtOneScaleTest, NearTheScreensRightEdgeABanksPresetsOpenOnTheLeftOfTheBankList)
{
    kep::CTextView* banks = openBankList();
    ASSERT_NE(banks, nullptr);
    const kep::platform::Rect parent = frameOf(banks);
    const double right = parent.x + parent.width + 40.0;
    backend()->setScreens({kep::platform::Screen{{0, 0, right, 1080}, {0, 0, right, 1040}, 1.0}});
    const std::int32_t row = rowOf(banks, "Many");
    ASSERT_GE(row, 0);
    kep::CTextView* presets = openPresetsOf(banks, "Many");
    ASSERT_NE(presets, nullptr);
    const kep::platform::Rect sub = frameOf(presets);
    ASSERT_GT(sub.width, 40.0) << "no room for the presets right of the bank list";
    EXPECT_EQ(sub.x + sub.width, parent.x) << "on the left of the bank list, edge to edge";
    EXPECT_GE(sub.x, 0.0) << "on the screen";
    expectLevelWithItsRow(banks, row, presets);

    const std::string chosen = presets->getWrapper()->paragraph(2).text.data8();
    ASSERT_NO_FATAL_FAILURE(clickRowAt(presets, 2, presets->getTotalRect().x + 10.0));
    EXPECT_TRUE(becomesCurrent(chosen)) << "'" << chosen << "' is chosen";
}

// Another process changes the stored banks while a bank's presets are open: when the bank that
// they show is no longer at its row (deleted, or another before it deleted) or has no presets any
// more, they close, and the bank list shows the banks as they now are (a bank deleted left an
// 18x32 box with stray arrows); a change that keeps the bank shows its presets as they now are.
TEST_F(ProductPopupListAtOneScaleTest, ABanksOpenPresetsFollowWhatBecomesOfTheBank)
{
    std::vector<std::string> many;
    for (int i = 1; i <= 30; ++i) {
        many.push_back(kCode + "Preset " + std::to_string(i));
    }
    std::vector<std::string> more = many;
    more.push_back(kCode + "Preset 31");
    const std::vector<std::string>& longNames = kLongNames;
    const std::vector<std::string> other = {kCode + "Other one"};
    struct Case {
        const char* what;
        PopupListBanks banks;
        bool stays;
    };
    // Before each: "Long Names", "Many", "Other"; "Many"'s presets open.
    const Case cases[] = {
        {"its bank deleted", {{"Long Names", longNames}, {"Other", other}}, false},
        {"its bank emptied", {{"Long Names", longNames}, {"Many", {}}, {"Other", other}}, false},
        {"its bank and the last deleted", {{"Long Names", longNames}}, false},
        {"a preset added to its bank", {{"Long Names", longNames}, {"Many", more}, {"Other", other}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(storePopupListBanks(kep::CAppData::localStore(), "shared-banks",
                                                    {{"Long Names", longNames}, {"Many", many}, {"Other", other}}));
        editorLoop->runFor(100);
        kep::CTextView* banks = openBankList();
        ASSERT_NE(banks, nullptr);
        kep::CTextView* presets = openPresetsOf(banks, "Many");
        ASSERT_NE(presets, nullptr);
        ASSERT_EQ(presets->getWrapper()->paragraphCount(), 30);

        ASSERT_NO_FATAL_FAILURE(storePopupListBanks(kep::CAppData::localStore(), "shared-banks", c.banks));
        EXPECT_TRUE(runUntil(2000, [&] {
            return banks->getWrapper()->paragraphCount() == static_cast<std::int32_t>(c.banks.size()) + 2;
        })) << "the bank list shows the banks as they now are";
        if (c.stays) {
            EXPECT_TRUE(runUntil(2000, [&] { return presets->getWrapper()->paragraphCount() == 31; }))
                << "showing the bank as it now is";
            editorLoop->runFor(200);
            EXPECT_EQ(openLists().size(), 2u) << "the presets stay open";
        } else {
            EXPECT_TRUE(runUntil(2000, [&] { return openLists().size() == 1; })) << "the presets close";
            ASSERT_FALSE(openLists().empty());
            EXPECT_EQ(openLists()[0]->findObject(kep::CString(".list")), banks) << "the bank list stays open";
        }
        ASSERT_NO_FATAL_FAILURE(closePopups());
    }
}

// Escape closes the open lists, a bank's presets beside its bank list too, and gives the keyboard
// back to the host. The lists took no keys: Escape went to the host and they stayed open.
TEST_F(ProductPopupListAtOneScaleTest, EscapeClosesTheOpenLists)
{
    kep::CTextView* banks = openBankList();
    ASSERT_NE(banks, nullptr);
    ASSERT_NE(openPresetsOf(banks, "Many"), nullptr);
    ASSERT_EQ(openLists().size(), 2u);
    EXPECT_TRUE(backend()->keyDown(contentOf(mainWindow), kep::platform::NamedKey::Escape))
        << "the lists take the key";
    backend()->keyUp(contentOf(mainWindow));
    EXPECT_TRUE(runUntil(1000, [&] { return openLists().empty(); })) << "Escape closes the lists";
    EXPECT_EQ(backend()->keyView(), 0u) << "the keyboard is the host's again";
    EXPECT_FALSE(backend()->keyDown(contentOf(mainWindow), kep::platform::NamedKey::Escape));
}

// An empty bank has nothing to open: its row shows no arrow where a bank with presets shows one,
// and a click on it opens no list beside the bank list (it opened an empty box). A bank's arrow
// shows on the highlight of its row too, under the pointer and chosen (there it took the
// highlight's own colour and could not be seen).
TEST_P(ProductPopupListTest, AnEmptyBankShowsNoArrowAndABanksArrowShowsOnItsHighlight)
{
    kep::CTextView* banks = openBankList();
    ASSERT_NE(banks, nullptr);
    // Pixels that stand out from the row's ground at the right end of a row, where the arrow is
    // drawn.
    const auto arrowPixels = [&](const char* text) {
        EXPECT_TRUE(waitUntilSettled(banks->getWindowRenderer())) << "the bank list shows what it holds";
        const Picture picture = presentedPicture(backend(), contentOf(banks));
        const std::int32_t index = rowOf(banks, text);
        EXPECT_GE(index, 0) << text;
        if (index < 0) {
            return -1;
        }
        const kep::CTextParagraph& p = banks->getWrapper()->paragraph(index);
        const kep::CRectD& box = banks->getTotalRect();
        const auto green = [&](int x, int y) {
            return static_cast<int>(picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3 + 1]);
        };
        const int ground = green(static_cast<int>(box.x) + 1, static_cast<int>(box.y + p.y + p.height / 2));
        int lit = 0;
        const double scale = banks->getWindowScale();
        for (int y = static_cast<int>(box.y + p.y); y < static_cast<int>(box.y + p.y + p.height); ++y) {
            for (int x = static_cast<int>(box.x + box.width - 12.0 * scale); x < static_cast<int>(box.x + box.width);
                 ++x) {
                lit += std::abs(green(x, y) - ground) > 48 ? 1 : 0;
            }
        }
        return lit;
    };
    const int shown = arrowPixels("Many");
    EXPECT_GT(shown, 0) << "a bank of presets shows its arrow";
    EXPECT_EQ(arrowPixels("Empty"), 0) << "the empty bank shows none";

    const std::int32_t empty = rowOf(banks, "Empty");
    ASSERT_GE(empty, 0);
    const std::string name = banks->getFullName().data8();
    ASSERT_NO_FATAL_FAILURE(clickRowAt(banks, empty, banks->getTotalRect().x + 10.0));
    editorLoop->runFor(300);
    for (kep::CView* open : openLists()) {
        auto* list = dynamic_cast<kep::CTextView*>(open->findObject(kep::CString(".list")));
        EXPECT_EQ(list != nullptr ? std::string(list->getFullName().data8()) : std::string(), name)
            << "no list opens beside the bank list";
    }

    // The pointer on a bank's row highlights it; a click opens its presets, and the row, chosen
    // now, stays highlighted under the pointer.
    ASSERT_NO_FATAL_FAILURE(closePopups());
    banks = openBankList();
    ASSERT_NE(banks, nullptr);
    const std::int32_t many = rowOf(banks, "Many");
    ASSERT_GE(many, 0);
    const kep::CTextParagraph& row = banks->getWrapper()->paragraph(many);
    ASSERT_NO_FATAL_FAILURE(
        moveTo(banks, banks->getTotalRect().x + 10.0, banks->getTotalRect().y + row.y + row.height / 2));
    ASSERT_EQ(banks->getWrapper()->hoverParagraph, many);
    EXPECT_GT(arrowPixels("Many"), shown / 2) << "the arrow shows on the highlight of the row under the pointer";
    pressAndRelease(banks);
    ASSERT_NE(waitForList(banks->getFullName().data8()), nullptr) << "the bank's presets open";
    ASSERT_EQ(banks->getWrapper()->selectedParagraph, many);
    EXPECT_GT(arrowPixels("Many"), shown / 2) << "the arrow shows on the highlight of the chosen row";
}

INSTANTIATE_TEST_SUITE_P(, ProductPopupListTest, ::testing::Values("1.0", "1.5", "1.75"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Scale") + scaleSuffix(info.param);
                         });

} // namespace
} // namespace glent::test
