// The product's preset manager window in the editor in process, over a user bank longer than its
// list: the selection stored by an earlier window comes back scrolled into view, a bank shown anew
// starts at its top while banks rebuilt from storage keep the shown bank's place, and the preset list
// scrolls by the mouse wheel, by its scroll bar's arrows and track, and by the keyboard once a click
// gave it the key focus.

#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/ProductEditorFixture.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CInputStream.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

constexpr std::int32_t kLongBankSize = 60;

class ProductPresetManagerTest : public ProductEditorFixture {
protected:
    void SetUp() override
    {
        ProductEditorFixture::SetUp();
        // One user bank of 60 presets, and the selection a window closed earlier left: that bank
        // (paragraph 2) and its preset 55.
        storeBanks({"Long"});
        ASSERT_FALSE(HasFatalFailure());
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString(kep::CPresetManager::kSelectionKey),
                                  kep::CString("2 55"), nullptr);

        openEditor();
        ASSERT_FALSE(HasFatalFailure());
        manager = dynamic_cast<kep::CPresetManager*>(openBy(mainWindow, "title-bar.preset-manager", "ui:win-preset-manager"));
        ASSERT_NE(manager, nullptr);
        list = manager->getPresetList();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(runUntil(3000, [&] { return list->getWrapper()->paragraphCount() == kLongBankSize; }));
        editorLoop->runFor(200);
    }

    // Stores user banks of 60 presets each under names, as another window or program would.
    static void storeBanks(const std::vector<std::string>& names)
    {
        kep::CObjArray<kep::CAudioPresetBank> banks;
        for (const std::string& name : names) {
            kep::CAudioPresetBank* bank = banks.addNew();
            bank->name = kep::CString(name.c_str());
            for (std::int32_t i = 0; i < kLongBankSize; ++i) {
                bank->addPreset()->name =
                    kep::CString((std::string(GLENT_PLUGIN_CODE) + ":Preset " + std::to_string(i)).c_str());
            }
        }
        kep::CBuffer<std::uint8_t> bytes;
        kep::CErrorPtr err(kep::CPresetManager::writeUserBankList(banks, bytes));
        ASSERT_EQ(err, nullptr);
        kep::CAppData::localStore()->save(kep::CString("shared-banks"), bytes, nullptr, kep::kBlockIdPresetList);
    }

    // The names of the user banks the window holds.
    std::vector<std::string> userBankNames() const
    {
        std::vector<std::string> names;
        for (const kep::CAudioPresetBank* bank : manager->userBanks()) {
            names.emplace_back(kep::CString::initNarrowCopy(bank->name).data8());
        }
        return names;
    }

    // The list's scroll offset in pixels of its text.
    double offsetPixels() const { return list->getAttrDouble("offset-y") * list->getWrapper()->textHeight; }

    // Whether paragraph index lies wholly inside the visible part of the list.
    bool isShown(std::int32_t index) const
    {
        const kep::CTextParagraph& p = list->getWrapper()->paragraph(index);
        const double top = offsetPixels();
        return top <= p.y + 0.5 && p.y + p.height <= top + list->getClipRect().height + 0.5;
    }

    double offset() const { return list->getAttrDouble("offset-y"); }

    kep::CPresetManager* manager = nullptr;
    kep::CTextView* list = nullptr;
};

TEST_F(ProductPresetManagerTest, TheRestoredSelectionIsScrolledIntoViewAndTheScrollBarShows)
{
    EXPECT_EQ(manager->getBankList()->getWrapper()->selectedParagraph, 2);
    EXPECT_EQ(list->getWrapper()->selectedParagraph, 55);
    EXPECT_GT(list->getWrapper()->textHeight, 2.0 * list->getClipRect().height) << "the bank does not fit";
    EXPECT_GT(list->getAttrDouble("offset-y"), 0.0);
    EXPECT_TRUE(isShown(55));
    auto* scroller = dynamic_cast<kep::CView*>(list->findObject(kep::CString(".scroller-v")));
    ASSERT_NE(scroller, nullptr);
    EXPECT_GE(scroller->getArea()->totalRect().width, 20.0) << "the scroller shows beside the list";
}

// A bank shown anew, loaded from a file or chosen in the bank list, starts at its top with its first
// preset selected: the previous bank's selection and scroll position (preset 55 of 60) mean nothing
// in it. A refill of the same bank keeps both.
TEST_F(ProductPresetManagerTest, ABankShownAnewStartsAtItsTop)
{
    ASSERT_GT(offset(), 0.0) << "the long bank is scrolled to its preset 55";
    TempDir files;
    const auto perform = [&](const char* event, const char* name) {
        kep::CAttrMap args;
        args.setLiteral("path", kep::CString((files.path() + "/").c_str()));
        args.setLiteral("filename", kep::CString(name));
        kep::CErrorPtr err(manager->runEvent(kep::CString(event), args));
        EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        editorLoop->runFor(200);
    };
    perform("perform-bank-save", "long.cbf");
    ASSERT_FALSE(readFile(files.file("long.cbf")).empty()) << "the bank is saved";
    ASSERT_EQ(manager->getBankList()->getWrapper()->selectedParagraph, 2);
    ASSERT_EQ(list->getWrapper()->selectedParagraph, 55) << "saving changes nothing";

    perform("perform-bank-load", "long.cbf");
    ASSERT_EQ(manager->getBankList()->getWrapper()->selectedParagraph, 3)
        << "the loaded bank is chosen; banks: " << manager->userBanks().count();
    ASSERT_EQ(list->getWrapper()->paragraphCount(), kLongBankSize);
    EXPECT_EQ(list->getWrapper()->selectedParagraph, 0);
    EXPECT_EQ(offset(), 0.0) << "the loaded bank starts at its top";

    // The long bank again, chosen by a click on its row; then a refill of it, which keeps the place.
    kep::CTextView* banks = manager->getBankList();
    const kep::CTextParagraph& row = banks->getWrapper()->paragraph(2);
    const kep::CRectD& box = banks->getArea()->totalRect();
    pointAtPixel(banks, box.x + 20.0, box.y + row.y + row.height / 2);
    pressAndRelease(banks);
    ASSERT_EQ(banks->getWrapper()->selectedParagraph, 2);
    EXPECT_EQ(list->getWrapper()->selectedParagraph, 0);
    EXPECT_EQ(offset(), 0.0) << "the long bank starts at its top";
    list->selectParagraph(40);
    list->setScrollTarget(40);
    ASSERT_EQ(kep::CErrorPtr(list->scrollToSelection(false)), nullptr);
    const double scrolled = offset();
    ASSERT_GT(scrolled, 0.0);
    ASSERT_EQ(kep::CErrorPtr(manager->runEvent(kep::CString("preset-update"))), nullptr);
    EXPECT_EQ(list->getWrapper()->selectedParagraph, 40);
    EXPECT_EQ(offset(), scrolled);
}

// Banks rebuilt from storage are the same banks: the bank still shown at its paragraph keeps its
// selection and scroll position (preset 40), whether the list another program stored is read back on
// its notice or merged with a change made here before the notice came. Deleting the shown bank shows
// the next one anew, at its top.
TEST_F(ProductPresetManagerTest, BanksRebuiltFromStorageKeepTheShownBanksPlace)
{
    storeBanks({"Long", "Other"});
    ASSERT_TRUE(runUntil(3000, [&] { return userBankNames() == std::vector<std::string>{"Long", "Other"}; }));
    kep::CTextView* banks = manager->getBankList();
    ASSERT_EQ(banks->getWrapper()->selectedParagraph, 2);
    list->selectParagraph(40);
    list->setScrollTarget(40);
    ASSERT_EQ(kep::CErrorPtr(list->scrollToSelection(false)), nullptr);
    const double scrolled = offset();
    ASSERT_GT(scrolled, 0.0);

    // Another program renames the other bank; preset 40 is renamed here before its notice comes.
    storeBanks({"Long", "Renamed"});
    kep::CAttrMap args;
    args.setFromString(kep::CString("text"), kep::CString("Mine"));
    args.setInt(kep::CString("paragraph-index"), 40);
    ASSERT_EQ(kep::CErrorPtr(list->runEvent(kep::CString("editbox-text-changed"), args)), nullptr);
    ASSERT_TRUE(runUntil(3000, [&] {
        return userBankNames() == std::vector<std::string>{"Long", "Renamed"} &&
               kep::CPresetManager::presetDisplayName(manager->userBanks()[0]->presets[40]->name) ==
                   kep::CString("Mine");
    })) << "both changes are stored";
    editorLoop->runFor(200);
    ASSERT_EQ(banks->getWrapper()->selectedParagraph, 2);
    EXPECT_EQ(list->getWrapper()->selectedParagraph, 40);
    EXPECT_EQ(offset(), scrolled);

    ASSERT_EQ(kep::CErrorPtr(manager->runEvent(kep::CString("bank-delete"))), nullptr);
    ASSERT_TRUE(runUntil(3000, [&] { return userBankNames() == std::vector<std::string>{"Renamed"}; }));
    editorLoop->runFor(200);
    ASSERT_EQ(banks->getWrapper()->selectedParagraph, 2) << "the next bank moved up";
    EXPECT_EQ(list->getWrapper()->selectedParagraph, 0);
    EXPECT_EQ(offset(), 0.0) << "the bank that moved up starts at its top";
}

TEST_F(ProductPresetManagerTest, TheWheelAndTheScrollBarMoveTheList)
{
    const double restored = offset();
    const kep::CRectD& box = list->getClipRect();
    pointAtPixel(list, box.x + box.width / 3, box.y + box.height / 2);
    backend()->scrollWheel(contentOf(list), 1.0);
    editorLoop->runFor(60);
    const double up = offset();
    EXPECT_LT(up, restored) << "a notch away from the user scrolls up";
    backend()->scrollWheel(contentOf(list), -1.0);
    editorLoop->runFor(60);
    EXPECT_GT(offset(), up) << "a notch towards the user scrolls down";

    auto* upArrow = dynamic_cast<kep::CView*>(list->findObject(kep::CString(".scroller-v.up")));
    auto* downArrow = dynamic_cast<kep::CView*>(list->findObject(kep::CString(".scroller-v.down")));
    auto* bar = dynamic_cast<kep::CView*>(list->findObject(kep::CString(".scroller-v.bar")));
    ASSERT_NE(upArrow, nullptr);
    ASSERT_NE(downArrow, nullptr);
    ASSERT_NE(bar, nullptr);
    const double beforeUp = offset();
    clicks().click(upArrow);
    const double afterUp = offset();
    EXPECT_LT(afterUp, beforeUp) << "the up arrow steps up";
    clicks().click(downArrow);
    EXPECT_GT(offset(), afterUp) << "the down arrow steps down";

    // A press on the track above the thumb pages towards the top.
    const double beforePage = offset();
    const kep::CRectD& track = bar->getArea()->totalRect();
    pointAtPixel(bar, track.x + track.width / 2, track.y + 2.0);
    pressAndRelease(bar);
    EXPECT_LT(offset(), beforePage) << "a press on the track pages towards it";
}

TEST_F(ProductPresetManagerTest, TheKeyboardMovesTheSelectionOfAFocusedListAndKeepsItInView)
{
    // A click on the restored preset gives the list the key focus and keeps the selection.
    const kep::CTextParagraph& restored = list->getWrapper()->paragraph(55);
    const kep::CRectD& box = list->getClipRect();
    pointAtPixel(list, box.x + box.width / 3, box.y + restored.y - offsetPixels() + restored.height / 2);
    pressAndRelease(list);
    ASSERT_EQ(list->getWrapper()->selectedParagraph, 55);
    ASSERT_EQ(list->getWindowSharedData()->getKeyFocusView(), list);

    struct KeyCase {
        kep::platform::NamedKey key;
        std::int32_t selected;
    };
    const KeyCase cases[] = {
        {kep::platform::NamedKey::Home, 0},
        {kep::platform::NamedKey::Down, 1},
        {kep::platform::NamedKey::Up, 0},
        {kep::platform::NamedKey::Up, 0},
        {kep::platform::NamedKey::End, kLongBankSize - 1},
        {kep::platform::NamedKey::Down, kLongBankSize - 1},
    };
    for (const KeyCase& c : cases) {
        pressKey(list, c.key);
        EXPECT_EQ(list->getWrapper()->selectedParagraph, c.selected) << static_cast<int>(c.key);
        EXPECT_TRUE(isShown(c.selected)) << static_cast<int>(c.key);
    }
    // Page Up moves by about a visible page, still in view; the window follows every move.
    pressKey(list, kep::platform::NamedKey::PageUp);
    const std::int32_t paged = list->getWrapper()->selectedParagraph;
    EXPECT_LT(paged, kLongBankSize - 5);
    EXPECT_GT(paged, 0);
    EXPECT_TRUE(isShown(paged));
    EXPECT_FALSE(manager->getButton(kep::CPresetManager::kPresetDelete)->isDisabled()) << "a user bank's preset";
}

} // namespace
} // namespace glent::test
