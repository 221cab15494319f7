// The product's preset manager over a stored user-bank list that is not as this build writes it,
// then a change in the window: a list it cannot read is set aside under a new name and a message
// window tells why and where, a list it cannot open stays as it is and the save error shows, and a
// list that another process holds locked takes the change later while the editor keeps drawing.

#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/ProductEditorFixture.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/FileTestSupport.h"
#include "Platform/HeadlessPresentTarget.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace glent::test {
namespace {

// The bytes of a user-bank list of count banks of presets presets each, written without the
// limits the window keeps to (as a later version might write one).
std::string storeTestListPayload(std::int32_t count, std::int32_t presets)
{
    kep::CWriteSeqBuffer buffer;
    EXPECT_EQ(buffer.writeValue(count), nullptr);
    for (std::int32_t i = 0; i < count; ++i) {
        kep::CAudioPresetBank bank;
        bank.name = kep::CString(("Theirs " + std::to_string(i)).c_str());
        for (std::int32_t p = 0; p < presets; ++p) {
            bank.addPreset()->name = kep::CString("GLNT:Hall");
        }
        EXPECT_EQ(bank.save(buffer), nullptr);
    }
    std::string out(static_cast<std::size_t>(buffer.getSize()), '\0');
    buffer.copyTo(out.data());
    return out;
}

class ProductPresetManagerStoreTest : public ProductEditorFixture {
protected:
    std::string storeFolder() const { return config.path() + "/Drovask/Audio Plug-Ins/Glent/"; }
    std::string listPath() const { return storeFolder() + "shared-banks"; }

    // The editor and its preset manager window; null when it does not open.
    kep::CPresetManager* openManager()
    {
        openEditor();
        if (HasFatalFailure()) {
            return nullptr;
        }
        return dynamic_cast<kep::CPresetManager*>(
            openBy(mainWindow, "title-bar.preset-manager", "ui:win-preset-manager"));
    }

    // A click on the bank list's "+": a bank named "Bank" is added.
    void addBank(kep::CPresetManager* manager)
    {
        kep::CView* add = findViewEndingIn(manager, "banks.buttons.add");
        ASSERT_NE(add, nullptr);
        clicks().click(add);
    }

    static std::vector<std::string> bankTexts(const kep::CPresetManager* manager)
    {
        std::vector<std::string> out;
        const kep::CTextWrapper* wrapper = manager->getBankList()->getWrapper();
        for (std::int32_t i = 0; i < wrapper->paragraphCount(); ++i) {
            out.emplace_back(wrapper->paragraph(i).rawText.data8());
        }
        return out;
    }

    // The names of the banks stored in the list's file; none when it holds no readable list.
    std::optional<std::vector<std::string>> storedBankNames() const
    {
        const std::string bytes = readFile(listPath());
        kep::CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        kep::CBuffer<std::uint8_t> payload;
        kep::CObjArray<kep::CAudioPresetBank> banks;
        kep::CErrorPtr err(reader.readCompressedData(payload, kep::kBlockIdPresetList));
        if (err == nullptr) {
            err.reset(kep::CPresetManager::readUserBankList(payload, banks));
        }
        if (err != nullptr) {
            return std::nullopt;
        }
        std::vector<std::string> out;
        for (const kep::CAudioPresetBank* bank : banks) {
            out.emplace_back(bank->name.data8());
        }
        return out;
    }

    std::vector<std::string> setAsideNames() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(storeFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("shared-banks.unreadable-", 0) == 0) {
                out.push_back(name);
            }
        }
        return out;
    }
};

TEST_F(ProductPresetManagerStoreTest, AStoredListThisBuildCannotReadIsSetAsideAndToldOfBeforeTheChangeIsSaved)
{
    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    // The store is the process's: a file it cannot read at all is answered from its cache of the
    // list (the bank the case before saved), so that one comes first.
    const Case cases[] = {
        {"a damaged file", "not a list at all", "Invalid ID encountered when reading compressed data"},
        {"more banks than a list holds", itemFile(storeTestListPayload(kep::CPresetManager::kMaxUserBanks + 1, 0), kep::kBlockIdPresetList),
         "A user-bank list of 1025 banks is refused (at most 1024)"},
        {"more presets than a list holds", itemFile(storeTestListPayload(2, 2100), kep::kBlockIdPresetList),
         "A user-bank list of more than 4096 presets is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(storeFolder());
        ASSERT_TRUE(writeFile(listPath(), c.file));
        const std::vector<std::string> before = setAsideNames();
        kep::CPresetManager* manager = openManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
        addBank(manager);

        kep::CView* message = waitForPopup(manager, "ui:win-error-message");
        ASSERT_NE(message, nullptr) << "a message window tells of the list";
        std::vector<std::string> aside = setAsideNames();
        ASSERT_EQ(aside.size(), before.size() + 1);
        std::string asideName;
        for (const std::string& name : aside) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                asideName = name;
            }
        }
        EXPECT_EQ(readFile(storeFolder() + asideName), c.file) << "the stored list survives byte for byte";
        const std::string text = message->getAttrString("title-message").data8();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("\"" + storeFolder() + asideName + "\""), std::string::npos) << text;
        EXPECT_EQ(std::string(message->getAttrString("title").data8()), "Preset Manager");
        EXPECT_EQ(storedBankNames(), std::vector<std::string>{"Bank"}) << "then the window's banks are saved";
        EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"}));
        closeEditor();
    }
}

TEST_F(ProductPresetManagerStoreTest, AStoredListThatCannotBeOpenedStaysAsItIsAndTheSaveErrorShows)
{
    std::filesystem::create_directories(storeFolder());
    const std::string kept = itemFile(storeTestListPayload(2, 1), kep::kBlockIdPresetList);
    ASSERT_TRUE(writeFile(listPath(), kept));
    // Another user's list, or one a tool left write-only: it cannot be read, though it could be
    // written over.
    ASSERT_EQ(::chmod(listPath().c_str(), 0200), 0);
    {
        // The editor's thread cannot pass the permission bits (the tests may run as root).
        WithoutPermissionOverride noOverride;
        const int fd = ::open(listPath().c_str(), O_RDONLY);
        const int openError = errno;
        ASSERT_LT(fd, 0) << "the list must not open for this test";
        ASSERT_EQ(openError, EACCES);

        kep::CPresetManager* manager = openManager();
        ASSERT_NE(manager, nullptr);
        addBank(manager);
        kep::CView* message = waitForPopup(manager, "ui:win-message");
        ASSERT_NE(message, nullptr) << "the save error shows";
        EXPECT_EQ(std::string(message->getAttrString("title").data8()), "Bank file save");
        EXPECT_EQ(std::string(message->getAttrString("title-message").data8()), "File write error.");
        EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
        EXPECT_EQ(popupOf(manager, "ui:win-error-message"), nullptr) << "nothing was set aside to tell of";
        closeEditor();
    }
    ASSERT_EQ(::chmod(listPath().c_str(), 0644), 0);
    EXPECT_EQ(readFile(listPath()), kept) << "the stored list stays byte for byte";
    EXPECT_EQ(setAsideNames(), std::vector<std::string>{});
}

TEST_F(ProductPresetManagerStoreTest, AChangeWhileAnotherProcessHoldsTheListsLockLeavesTheEditorDrawing)
{
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    kep::platform::HeadlessPresentTarget* surface = backend()->surface(contentOf(manager));
    ASSERT_NE(surface, nullptr);
    {
        ChildLockHolder holder(storeFolder() + ".shared-banks.lock", ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        const std::size_t presents = surface->calls().size();
        addBank(manager);
        EXPECT_TRUE(runUntil(3000, [&] {
            return bankTexts(manager) == std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"} &&
                   surface->calls().size() > presents;
        })) << "the new bank is drawn while the other process holds the list";
        EXPECT_FALSE(std::filesystem::exists(listPath())) << "nothing is written under another process's lock";
        EXPECT_EQ(popupOf(manager, "ui:win-message"), nullptr) << "no error";
        // A list stored meanwhile without the lock (as a writer of this process may): the waiting
        // change is merged with it, not replaced by it.
        kep::CBuffer<std::uint8_t> theirs;
        const std::string payload = storeTestListPayload(1, 0);
        theirs.alloc(static_cast<std::int32_t>(payload.size()));
        std::memcpy(theirs.data(), payload.data(), payload.size());
        kep::CAppData::localStore()->save(kep::CString("shared-banks"), theirs, nullptr, kep::kBlockIdPresetList);
        editorLoop->runFor(300);
        EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"}));
    }
    EXPECT_TRUE(runUntil(3000, [&] { return storedBankNames() == std::vector<std::string>{"Theirs 0", "Bank"}; }))
        << "the change is stored once the lock is free";
    EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Theirs 0", "Bank"}));
    EXPECT_EQ(manager->getBankList()->getWrapper()->selectedParagraph, 3) << "the selection follows the new bank";

    // A change still waiting when the window closes is made once the lock is free.
    ChildLockHolder holder(storeFolder() + ".shared-banks.lock", ChildLockHolder::Kind::Flock);
    ASSERT_TRUE(holder.held());
    addBank(manager);
    ASSERT_TRUE(runUntil(3000, [&] { return bankTexts(manager).size() == 5; }));
    closeEditor();
    const std::vector<std::string> after{"Theirs 0", "Bank", "Bank"};
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"Theirs 0", "Bank"}));
    holder.release();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (storedBankNames() != after && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(storedBankNames(), after);
}

} // namespace
} // namespace glent::test
