// The product's lists of the stored user banks follow what another process stores: the main
// window's "Presets" list shows a bank another process added, also after a preset manager read it
// first, and an open preset manager shows it without being reopened; nothing wakes to look while
// nothing changes.

#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/ProductEditorFixture.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/FileTestSupport.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace glent::test {
namespace {

constexpr const char* kFollowPopupTag = "ui:window-app-popup-list";

class ProductPresetListsFollowTest : public ProductEditorFixture {
protected:
    std::string storeFolder() const { return config.path() + "/Drovask/Audio Plug-Ins/Glent/"; }

    // Another process stores the user banks with one bank of this name.
    void storeInAnotherProcess(const char* bankName)
    {
        kep::CObjArray<kep::CAudioPresetBank> banks;
        banks.addNew()->name = kep::CString(bankName);
        kep::CBuffer<std::uint8_t> payload;
        ASSERT_EQ(kep::CErrorPtr(kep::CPresetManager::writeUserBankList(banks, payload)), nullptr);
        std::filesystem::create_directories(storeFolder());
        ASSERT_TRUE(replaceFileInChildProcess(storeFolder() + "shared-banks",
                                              itemFile(textOf(payload), kep::kBlockIdPresetList)));
    }

    static std::vector<std::string> rows(const kep::CTextView* list)
    {
        std::vector<std::string> out;
        const kep::CTextWrapper* wrapper = list->getWrapper();
        for (std::int32_t i = 0; i < wrapper->paragraphCount(); ++i) {
            out.emplace_back(wrapper->paragraph(i).rawText.data8());
        }
        return out;
    }
    static bool lists(const kep::CTextView* list, const std::string& row)
    {
        const std::vector<std::string> all = rows(list);
        return std::find(all.begin(), all.end(), row) != all.end();
    }

    // The list of the open "Presets" popup, or null.
    kep::CTextView* presetsPopupList() const
    {
        kep::CView* root = findOpenWindow(kFollowPopupTag);
        return root != nullptr ? dynamic_cast<kep::CTextView*>(root->findObject(kep::CString(".list"))) : nullptr;
    }

    kep::CPresetManager* openManager()
    {
        return dynamic_cast<kep::CPresetManager*>(
            openBy(mainWindow, "title-bar.preset-manager", "ui:win-preset-manager"));
    }
};

TEST_F(ProductPresetListsFollowTest, ThePresetsListShowsABankAnotherProcessAddedAlsoAfterAPresetManagerReadIt)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_NO_FATAL_FAILURE(storeInAnotherProcess("FromTwo"));
    // A preset manager opened now reads the list anew and shows the bank.
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(runUntil(3000, [&] { return lists(manager->getBankList(), "FromTwo"); }));
    ASSERT_EQ(kep::CErrorPtr(manager->getWindowRenderer()->runEvent(kep::CString("close-window"))), nullptr);
    ASSERT_TRUE(runUntil(3000, [&] { return findOpenWindow("ui:win-preset-manager") == nullptr; }));

    // So does the main window's list of banks.
    kep::CView* button = findViewEndingIn(mainWindow, "title-bar.presets");
    ASSERT_NE(button, nullptr);
    clicks().click(button);
    kep::CTextView* list = nullptr;
    EXPECT_TRUE(runUntil(5000, [&] {
        list = presetsPopupList();
        return list != nullptr && lists(list, "FromTwo");
    })) << ::testing::PrintToString(list != nullptr ? rows(list) : std::vector<std::string>{});
}

TEST_F(ProductPresetListsFollowTest, AnOpenPresetManagerShowsABankAnotherProcessAddedWithoutWakingMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    editorLoop->runFor(300);
    // The store's folder is watched, and while nothing changes nothing wakes to look.
    kep::CAppData* store = kep::CAppData::localStore();
    const std::uint64_t wakes = store->getWatchWakeCount();
    editorLoop->runFor(500);
    EXPECT_EQ(store->getWatchWakeCount(), wakes);

    ASSERT_NO_FATAL_FAILURE(storeInAnotherProcess("FromTwo"));
    EXPECT_TRUE(runUntil(5000, [&] { return lists(manager->getBankList(), "FromTwo"); }))
        << ::testing::PrintToString(rows(manager->getBankList()));
    EXPECT_GT(store->getWatchWakeCount(), wakes);
}

} // namespace
} // namespace glent::test
