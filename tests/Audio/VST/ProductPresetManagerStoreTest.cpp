// The product's preset manager over a stored user-bank list that is not as this build writes it,
// then a change in the window: a list it cannot read is told of when the window opens, then set
// aside under a new name and told of again; a list it cannot save stays as it is and a message
// window says why; a list that another process holds locked takes the change later while the
// editor keeps drawing, however long after the window closed, and an unload while it is still held
// keeps the change beside the list for the next window to take in; a list with two names that
// another program rewrites in place takes the change later as well; a failed rewrite of a list or
// bank file with two names puts its old content back. A bank file, or a quick preset selector's
// colour file, whose save still waits for another program when its window (or the whole editor)
// closes is kept beside it, and the main window of the editor that is open then, or of the next
// one, tells where, once, and after a message it shows; the selector tells its saves that wait or
// fail.

#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/ModuleDescription.h"
#include "Audio/VST/ProductEditorFixture.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CInputStream.h"
#include "Core/CLeftoverSettler.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/FileTestSupport.h"
#include "Core/FileWriterTestSupport.h"
#include "Core/LogCapture.h"
#include "Core/StreamTestSupport.h"
#include "Platform/HeadlessPresentTarget.h"
#include "Platform/PlatformTypes.h"
#include "UI/CPendingFileSaves.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "support/SystemWaitCounter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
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

// The bytes of a user-bank list of empty banks of the names given.
std::string storeTestNamedList(const std::vector<std::string>& names)
{
    kep::CObjArray<kep::CAudioPresetBank> banks;
    for (const std::string& name : names) {
        banks.addNew()->name = kep::CString(name.c_str());
    }
    kep::CBuffer<std::uint8_t> bytes;
    EXPECT_EQ(kep::CErrorPtr(kep::CPresetManager::writeUserBankList(banks, bytes)), nullptr);
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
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
        return openManagerWindow();
    }
    // The preset manager window of the open editor; null when it does not open.
    kep::CPresetManager* openManagerWindow()
    {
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

    // The names in the store's folder that begin with prefix, sorted.
    std::vector<std::string> namesBeginningWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(storeFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                out.push_back(name);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> setAsideNames() const { return namesBeginningWith("shared-banks.unreadable-"); }
    // The kept changes beside the list, and those set aside as unreadable.
    std::vector<std::string> keptNames() const
    {
        std::vector<std::string> out;
        for (const std::string& name : namesBeginningWith("shared-banks.pending-")) {
            if (name.find(".unreadable-") == std::string::npos) {
                out.push_back(name);
            }
        }
        return out;
    }
    std::vector<std::string> keptSetAsideNames() const
    {
        std::vector<std::string> out;
        for (const std::string& name : namesBeginningWith("shared-banks.pending-")) {
            if (name.find(".unreadable-") != std::string::npos) {
                out.push_back(name);
            }
        }
        return out;
    }

    // Renames the user bank of paragraph as the bank list's edit box does.
    static void renameBank(kep::CPresetManager* manager, std::int32_t paragraph, const char* name)
    {
        kep::CAttrMap args;
        args.setFromString(kep::CString("text"), kep::CString(name));
        args.setInt(kep::CString("paragraph-index"), paragraph);
        EXPECT_EQ(kep::CErrorPtr(manager->getBankList()->runEvent(kep::CString("editbox-text-changed"), args)),
                  nullptr);
    }

    // Another process's window renames the banks of the stored list base to names, while the list
    // is locked, and its plug-in goes before the lock is free: its store keeps the change beside the
    // list.
    void renameInAnotherProcess(const std::string& base, const std::vector<std::string>& names)
    {
        kep::CObjArray<kep::CAudioPresetBank> ours;
        for (const std::string& name : names) {
            ours.addNew()->name = kep::CString(name.c_str());
        }
        kep::CBuffer<std::uint8_t> baseBytes;
        baseBytes.alloc(static_cast<std::int32_t>(base.size()));
        std::memcpy(baseBytes.data(), base.data(), base.size());
        kep::CBuffer<std::uint8_t> kept;
        ASSERT_EQ(kep::CErrorPtr(kep::CPresetManager::writeKeptChange(baseBytes, ours, kept)), nullptr);
        const std::size_t before = keptNames().size();
        kep::CAppDataLocal other("Drovask", "Audio Plug-Ins", "Glent");
        other.modifyLater(
            kep::CString("shared-banks"), kep::kBlockIdPresetList,
            [kept](const kep::CBuffer<std::uint8_t>& stored, kep::CBuffer<std::uint8_t>& out) -> kep::CError* {
                return kep::CPresetManager::takeInKeptChange(kept, stored, false, out);
            },
            kep::CPresetManager::keptListOptions(), kept);
        other.stopLater(std::chrono::steady_clock::now());
        ASSERT_EQ(keptNames().size(), before + 1) << "the other process's change is kept beside the list";
    }

    // The text of the message window that tells of a change waiting to be stored, which opens after
    // a few tries ("" when none did).
    std::string waitingMessage(kep::CPresetManager* manager)
    {
        std::string text;
        runUntil(20000, [&] {
            kep::CView* message = popupOf(manager, "ui:win-error-message");
            text = message != nullptr ? message->getAttrString("title-message").data8() : "";
            return !text.empty();
        });
        return text;
    }
    // The text of the message window of tag over view's window, once it opened ("" when none did).
    std::string messageText(kep::CView* view, const char* tag)
    {
        kep::CView* message = waitForPopup(view, tag);
        return message != nullptr ? std::string(message->getAttrString("title-message").data8()) : std::string();
    }
    // Closes the message window of tag over view's window.
    void closeMessage(kep::CView* view, const char* tag)
    {
        kep::CView* message = popupOf(view, tag);
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(kep::CErrorPtr(message->getWindowRenderer()->runEvent(kep::CString("close-window"))), nullptr);
        ASSERT_TRUE(runUntil(3000, [&] { return popupOf(view, tag) == nullptr; }));
    }
    // Closes the window whose root view is root (opened by tag) and waits until it has gone.
    void closeWindow(kep::CView* root, const char* tag)
    {
        ASSERT_EQ(kep::CErrorPtr(root->getWindowRenderer()->runEvent(kep::CString("close-window"))), nullptr);
        ASSERT_TRUE(runUntil(3000, [&] { return findOpenWindow(tag) == nullptr; }));
    }
    // The names in folder that begin with prefix.
    static std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                out.push_back(name);
            }
        }
        return out;
    }
    // Keys as the keyboard gives them: to the window that holds it; false when none does.
    bool typeOnKeyboard(const std::u32string& text, kep::platform::NamedKey key)
    {
        const kep::platform::ViewId holder = backend()->keyView();
        if (holder == 0) {
            return false;
        }
        for (const char32_t c : text) {
            backend()->keyDown(holder, kep::platform::NamedKey::None, c);
            backend()->keyUp(holder);
        }
        backend()->keyDown(holder, key);
        backend()->keyUp(holder);
        editorLoop->runFor(60);
        return true;
    }
    // Stores the list as another window of this process would.
    static void storeList(const std::string& payload)
    {
        kep::CBuffer<std::uint8_t> bytes;
        bytes.alloc(static_cast<std::int32_t>(payload.size()));
        std::memcpy(bytes.data(), payload.data(), payload.size());
        kep::CAppData::localStore()->save(kep::CString("shared-banks"), bytes, nullptr, kep::kBlockIdPresetList);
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
        // Said in words; the block's numbers go to the log.
        {"a damaged file", "not a list at all", "the file is damaged or is not a bank list"},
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
        // Told when the window opens, not only at the first change.
        const std::string opening = messageText(manager, "ui:win-error-message");
        EXPECT_NE(opening.find("The stored user banks \"" + listPath() + "\" cannot be read (" + c.reason),
                  std::string::npos)
            << opening;
        EXPECT_EQ(opening.find("Invalid ID"), std::string::npos) << opening;
        ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));
        EXPECT_EQ(setAsideNames(), before) << "opening sets nothing aside";
        addBank(manager);
        // The message waits for the new bank's name, which Return enters as it is.
        ASSERT_TRUE(runUntil(3000, [&] { return !manager->getBankList()->getEditboxName().isEmpty(); }));
        ASSERT_TRUE(typeOnKeyboard(U"", kep::platform::NamedKey::Return));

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
        EXPECT_NE(text.find("could not be read (" + c.reason + ")"), std::string::npos) << text;
        EXPECT_NE(text.find("\"" + storeFolder() + asideName + "\""), std::string::npos) << text;
        EXPECT_EQ(std::string(message->getAttrString("title").data8()), "Preset Manager");
        EXPECT_EQ(storedBankNames(), std::vector<std::string>{"Bank"}) << "then the window's banks are saved";
        EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"}));
        closeEditor();
    }
}

// A notice that comes while a new bank's name is typed (the change sets aside a stored list that
// cannot be read) waits for the name: the name typed as the keyboard gives it goes into the bank
// and is stored. A message window holds the keyboard while it shows, and Return closes it.
TEST_F(ProductPresetManagerStoreTest, ANoticeWaitsForTheNameBeingTypedAndReturnClosesItsMessage)
{
    std::filesystem::create_directories(storeFolder());
    ASSERT_TRUE(writeFile(listPath(), "not a list at all"));
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(waitForPopup(manager, "ui:win-error-message"), nullptr) << "told when the window opens";
    EXPECT_TRUE(typeOnKeyboard(U"", kep::platform::NamedKey::Return)) << "the message holds the keyboard";
    EXPECT_TRUE(runUntil(3000, [&] { return popupOf(manager, "ui:win-error-message") == nullptr; }))
        << "Return closes the message";
    if (popupOf(manager, "ui:win-error-message") != nullptr) {
        ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));
    }

    addBank(manager);
    ASSERT_TRUE(runUntil(3000, [&] { return !manager->getBankList()->getEditboxName().isEmpty(); }))
        << "the new bank's name opens for typing";
    EXPECT_TRUE(typeOnKeyboard(U"Mine", kep::platform::NamedKey::Return)) << "the name holds the keyboard";
    EXPECT_TRUE(runUntil(3000, [&] { return storedBankNames() == std::vector<std::string>{"Mine"}; }))
        << testing::PrintToString(storedBankNames().value_or(std::vector<std::string>{"(none)"}));

    const std::string text = messageText(manager, "ui:win-error-message");
    EXPECT_NE(text.find("The stored user banks could not be read"), std::string::npos) << text;
    // A click on its copy button leaves it the keyboard.
    kep::CView* copy = findViewEndingIn(popupOf(manager, "ui:win-error-message"), "buttons.copy");
    ASSERT_NE(copy, nullptr);
    clicks().click(copy);
    EXPECT_TRUE(typeOnKeyboard(U"", kep::platform::NamedKey::Return)) << "the message holds the keyboard";
    EXPECT_TRUE(runUntil(3000, [&] { return popupOf(manager, "ui:win-error-message") == nullptr; }))
        << "Return closes the message";
    EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
    EXPECT_EQ(storedBankNames(), std::vector<std::string>{"Mine"});
}

TEST_F(ProductPresetManagerStoreTest, AListThatCannotBeSavedStaysAsItIsAndAMessageWindowSaysWhy)
{
    std::filesystem::create_directories(storeFolder());
    struct Case {
        const char* what;
        std::function<void()> make; // puts what is in the list's place
        std::string reason;         // what the message says after "could not be saved ("
    };
    const Case cases[] = {
        // Another user's list, or one a tool left write-only: it cannot be read, though it could
        // be written over.
        {"a list that cannot be opened",
         [&] {
             ASSERT_TRUE(writeFile(listPath(), itemFile(storeTestListPayload(2, 1), kep::kBlockIdPresetList)));
             ASSERT_EQ(::chmod(listPath().c_str(), 0200), 0);
         },
         "Unable to open file '" + listPath() + "' for reading (error 13)"},
        {"a folder", [&] { std::filesystem::create_directories(listPath()); },
         "Unable to open file '" + listPath() + "' for reading: it is not a"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(listPath().c_str(), 0644), 0); },
         "Unable to open file '" + listPath() + "' for reading: it is not a"},
        {"a list with as many banks as it holds",
         [&] {
             ASSERT_TRUE(writeFile(listPath(), itemFile(storeTestListPayload(kep::CPresetManager::kMaxUserBanks, 0),
                                                        kep::kBlockIdPresetList)));
         },
         "A user-bank list of 1025 banks is refused (at most 1024)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(listPath());
        ASSERT_NO_FATAL_FAILURE(c.make());
        struct stat before {};
        ASSERT_EQ(::stat(listPath().c_str(), &before), 0);
        const std::string kept = S_ISREG(before.st_mode) ? readFile(listPath()) : std::string();
        {
            // The editor's thread cannot pass the permission bits (the tests may run as root).
            WithoutPermissionOverride noOverride;
            kep::CPresetManager* manager = openManager();
            ASSERT_NE(manager, nullptr);
            if (popupOf(manager, "ui:win-error-message") != nullptr) {
                ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));
            }
            const std::vector<std::string> shown = bankTexts(manager);
            addBank(manager);
            const std::string text = messageText(manager, "ui:win-error-message");
            EXPECT_NE(text.find("The user banks could not be saved (" + c.reason), std::string::npos) << text;
            EXPECT_EQ(popupOf(manager, "ui:win-message"), nullptr) << "not the bank file's message";
            EXPECT_EQ(bankTexts(manager), shown) << "the window shows what is stored";
            closeEditor();
        }
        ::chmod(listPath().c_str(), 0644);
        struct stat after {};
        ASSERT_EQ(::stat(listPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(readFile(listPath()), kept) << "the stored list stays byte for byte";
        }
        EXPECT_EQ(setAsideNames(), std::vector<std::string>{});
    }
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

TEST_F(ProductPresetManagerStoreTest, AChangeStillWaitingForTheLockWhenTheWindowClosesIsStoredHoweverLongTheWait)
{
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    {
        ChildLockHolder holder(storeFolder() + ".shared-banks.lock", ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        addBank(manager);
        ASSERT_TRUE(runUntil(3000, [&] { return !manager->getBankList()->getEditboxName().isEmpty(); }));
        ASSERT_TRUE(typeOnKeyboard(U"", kep::platform::NamedKey::Return));
        // A wait of a few tries is told in words, with where the change goes.
        const std::string text = waitingMessage(manager);
        EXPECT_NE(text.find("Another program holds the user banks (\"" + listPath() + "\")"), std::string::npos)
            << text;
        EXPECT_NE(text.find("\"" + listPath() + ".pending-...\""), std::string::npos) << text;
        closeEditor();
        // The other program keeps the list longer than any one wait for its lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(kep::CAppData::kLockTimeoutMilliseconds + 1500));
        EXPECT_FALSE(std::filesystem::exists(listPath()));
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (storedBankNames() != std::vector<std::string>{"Bank"} && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(storedBankNames(), std::vector<std::string>{"Bank"}) << "the change is stored once the lock is free";
    EXPECT_EQ(keptNames(), std::vector<std::string>{});
}

TEST_F(ProductPresetManagerStoreTest, AnUnloadWhileTheListIsLockedKeepsTheChangeBesideItForTheNextWindow)
{
    storeList(storeTestListPayload(1, 0));
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    ChildLockHolder holder(storeFolder() + ".shared-banks.lock", ChildLockHolder::Kind::Flock);
    ASSERT_TRUE(holder.held());
    addBank(manager);
    ASSERT_TRUE(runUntil(3000, [&] { return bankTexts(manager).size() == 4; }));
    closeEditor();

    // The host unloads the module while the other program still holds the list.
    const auto start = std::chrono::steady_clock::now();
    kep::finalizeModuleStatics();
    const auto unload = std::chrono::steady_clock::now() - start;
    // About a second for the lock, and the rest of the teardown on a loaded machine; a wait for the
    // lock as long as a window's change may wait would take five.
    EXPECT_LT(unload, std::chrono::seconds(4)) << "the unload waits about a second for the lock, no more";
    EXPECT_EQ(storedBankNames(), std::vector<std::string>{"Theirs 0"});
    const std::vector<std::string> kept = keptNames();
    ASSERT_EQ(kept.size(), 1u) << "the change is kept beside the list";

    // The next load of the module: a window opened once the lock is free takes the change in.
    kep::initModuleStatics(kep::glentModuleDescription(nullptr));
    kep::platform::PlatformTypes::enableHeadlessParent(true);
    holder.release();
    manager = openManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Theirs 0", "Bank"}));
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"Theirs 0", "Bank"}));
    EXPECT_EQ(keptNames(), std::vector<std::string>{});
    const std::string text = messageText(manager, "ui:win-error-message");
    EXPECT_NE(text.find("was kept as \"" + storeFolder() + kept[0] + "\"; it has now been saved"), std::string::npos)
        << text;
}

TEST_F(ProductPresetManagerStoreTest, AChangeWhileAnotherProgramRewritesTheListUnderItsOtherNameIsStoredOnceItIsDone)
{
    storeList(storeTestListPayload(1, 0));
    const std::string alias = storeFolder() + "shared-banks-alias";
    ASSERT_EQ(::link(listPath().c_str(), alias.c_str()), 0);
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    const std::vector<std::string> shown{"Session Bank", "Factory ROM", "Theirs 0", "Bank"};
    {
        // The other program rewrites the list in place through its other name: it holds the
        // file's own lock, which a rewrite of the list under either name needs.
        ChildLockHolder holder(alias, ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        const auto start = std::chrono::steady_clock::now();
        addBank(manager);
        // A wait for that lock as long as a bank file save may wait would take five seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the window does not wait";
        EXPECT_TRUE(runUntil(3000, [&] { return bankTexts(manager) == shown; })) << "the change is kept";
        EXPECT_EQ(storedBankNames(), std::vector<std::string>{"Theirs 0"});
        editorLoop->runFor(300);
        EXPECT_EQ(popupOf(manager, "ui:win-error-message"), nullptr) << "no error";
        EXPECT_EQ(bankTexts(manager), shown);
    }
    EXPECT_TRUE(runUntil(3000, [&] { return storedBankNames() == std::vector<std::string>{"Theirs 0", "Bank"}; }))
        << "the change is stored once the other program is done";
    EXPECT_EQ(readFile(alias), readFile(listPath())) << "the list keeps both its names";
    EXPECT_EQ(bankTexts(manager), shown);
}

// Two hosts whose store folders share the list through a hard link: a crash in the other host tore
// it, and the copy of its old content lies beside the other host's name only.
TEST_F(ProductPresetManagerStoreTest, AListTornThroughAnotherHostsNameCannotBeReadNowAndAChangeWaitsForItsPutBack)
{
    std::filesystem::create_directories(storeFolder());
    ASSERT_TRUE(writeFile(listPath(), itemFile(storeTestNamedList({"Theirs", "Mine"}), kep::kBlockIdPresetList)));
    const std::string otherHost = config.path() + "/other-host/";
    std::filesystem::create_directories(otherHost);
    const std::string alias = otherHost + "shared-banks";
    ASSERT_EQ(::link(listPath().c_str(), alias.c_str()), 0);
    ASSERT_TRUE(tearInPlace(alias, storeTestNamedList({letterNoise(18, 3000)}), kep::kBlockIdPresetList));
    const std::string torn = readFile(listPath());
    const auto oneFile = [&] {
        struct stat a {};
        struct stat b {};
        return ::stat(listPath().c_str(), &a) == 0 && ::stat(alias.c_str(), &b) == 0 && a.st_ino == b.st_ino;
    };

    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    const std::string opening = messageText(manager, "ui:win-error-message");
    EXPECT_NE(opening.find("The stored user banks \"" + listPath() + "\" cannot be read now"), std::string::npos)
        << opening;
    EXPECT_EQ(opening.find("damaged"), std::string::npos) << opening;
    ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));

    addBank(manager);
    ASSERT_TRUE(runUntil(3000, [&] { return !manager->getBankList()->getEditboxName().isEmpty(); }));
    ASSERT_TRUE(typeOnKeyboard(U"", kep::platform::NamedKey::Return));
    // A wait of a few tries is told as what it is, not as another program's lock.
    const std::string waiting = waitingMessage(manager);
    EXPECT_NE(waiting.find("The user banks (\"" + listPath() + "\") cannot be read now"), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find("Another program holds"), std::string::npos) << waiting;
    ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));
    EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Bank"}));
    EXPECT_EQ(setAsideNames(), std::vector<std::string>{}) << "nothing set aside";
    EXPECT_TRUE(oneFile()) << "the hosts share the list still";
    EXPECT_TRUE(readFile(listPath()) == torn) << "nothing written over it";

    // The other host reads the list, which puts it back; the change waiting here goes in then.
    kep::CLeftoverSettler::CRepair repaired;
    EXPECT_EQ(takeMessage(kep::CLeftoverSettler::repair(kep::CString(alias.c_str()), repaired)), "");
    ASSERT_TRUE(repaired.restored);
    EXPECT_TRUE(runUntil(5000, [&] {
        return storedBankNames() == std::vector<std::string>{"Theirs", "Mine", "Bank"};
    })) << testing::PrintToString(storedBankNames().value_or(std::vector<std::string>{"(none)"}));
    EXPECT_TRUE(runUntil(3000, [&] {
        return bankTexts(manager) == std::vector<std::string>{"Session Bank", "Factory ROM", "Theirs", "Mine", "Bank"};
    }));
    EXPECT_TRUE(oneFile());
    EXPECT_EQ(setAsideNames(), std::vector<std::string>{});
    EXPECT_EQ(keptNames(), std::vector<std::string>{});
}

TEST_F(ProductPresetManagerStoreTest, AFailedRewriteOfAListOrABankFileWithTwoNamesPutsItsOldContentBack)
{
    storeList(storeTestListPayload(1, 3));
    const std::string alias = storeFolder() + "shared-banks-alias";
    ASSERT_EQ(::link(listPath().c_str(), alias.c_str()), 0);
    const std::string old = readFile(listPath());
    ASSERT_GT(old.size(), 40u);
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    {
        // The disk fails part-way through the stored list.
        FileWriterFaultScope faults;
        ASSERT_TRUE(FileWriterFaults::failFile(listPath(), 24, true));
        addBank(manager);
        const std::string text = messageText(manager, "ui:win-error-message");
        EXPECT_NE(text.find("The user banks could not be saved (\"" + listPath() +
                            "\" could not be saved: writing it failed part-way (the disk reported an error); its old "
                            "content was put back)"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(readFile(listPath()), old) << "byte for byte";
    EXPECT_EQ(readFile(alias), old) << "byte for byte";
    EXPECT_EQ(storedBankNames(), std::vector<std::string>{"Theirs 0"});
    EXPECT_EQ(bankTexts(manager), (std::vector<std::string>{"Session Bank", "Factory ROM", "Theirs 0"}));
    ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));

    // A bank file the user saves over, which has a second name.
    TempDir files;
    const std::string bankFile = files.file("mine.cbf");
    const std::string oldBank = "the user's old bank file, longer than what the disk takes";
    ASSERT_TRUE(writeFile(bankFile, oldBank));
    ASSERT_EQ(::link(bankFile.c_str(), files.file("alias.cbf").c_str()), 0);
    manager->getBankList()->selectParagraph(2);
    {
        FileWriterFaultScope faults;
        ASSERT_TRUE(FileWriterFaults::failFile(bankFile, 24, true));
        kep::CAttrMap args;
        args.setLiteral("path", kep::CString((files.path() + "/").c_str()));
        args.setLiteral("filename", kep::CString("mine.cbf"));
        ASSERT_EQ(kep::CErrorPtr(manager->runEvent(kep::CString("perform-bank-save"), args)), nullptr);
    }
    kep::CView* message = waitForPopup(manager, "ui:win-message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message->getAttrString("title").data8()), "Bank file save");
    EXPECT_EQ(std::string(message->getAttrString("title-message").data8()),
              "File write error: \"" + bankFile +
                  "\" could not be saved: writing it failed part-way (the disk reported an error); its old content "
                  "was put back.");
    EXPECT_EQ(readFile(bankFile), oldBank) << "byte for byte";
    EXPECT_EQ(readFile(files.file("alias.cbf")), oldBank) << "byte for byte";
}

TEST_F(ProductPresetManagerStoreTest, AFailedSaveNamesTheChosenFileAndSaysWhyInWords)
{
    storeList(storeTestListPayload(1, 2));
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    manager->getBankList()->selectParagraph(2);
    manager->getPresetList()->selectParagraph(0);
    TempDir files;
    const std::string folder = files.file("locked");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFile(folder + "/old.cpf", "the user's old preset"));
    ASSERT_EQ(::chmod((folder + "/old.cpf").c_str(), 0444), 0);
    struct Case {
        const char* event;
        const char* file;
        const char* title;
        std::string why;
    };
    const Case cases[] = {
        {"perform-bank-save", "myrooms.cbf", "Bank file save", "the folder is read-only"},
        {"perform-preset-save", "old.cpf", "Preset file save", "the file is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string chosen = folder + "/" + c.file;
        LogCapture log;
        {
            // The editor's thread cannot pass the permission bits (the tests may run as root).
            ReadOnlyFolder readOnly(folder);
            if (!readOnly.effective()) {
                GTEST_SKIP() << "the folder stays writable";
            }
            kep::CAttrMap args;
            args.setLiteral("path", kep::CString((folder + "/").c_str()));
            args.setLiteral("filename", kep::CString(c.file));
            ASSERT_EQ(kep::CErrorPtr(manager->runEvent(kep::CString(c.event), args)), nullptr);
        }
        kep::CView* message = waitForPopup(manager, "ui:win-message");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message->getAttrString("title").data8()), c.title);
        const std::string text = message->getAttrString("title-message").data8();
        EXPECT_EQ(text, "File write error: \"" + chosen + "\" could not be saved: " + c.why + ".");
        // The system's message with its number is logged, the temporary named only there.
        EXPECT_NE(log.text().find("(error 13)"), std::string::npos) << log.text();
        ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-message"));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "nothing left beside";
}

TEST_F(ProductPresetManagerStoreTest, ABankSaveOverAFileAnotherProgramHoldsLeavesTheEditorRunningAndIsWrittenOnceItIsFree)
{
    storeList(storeTestListPayload(1, 2));
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    manager->getBankList()->selectParagraph(2);
    TempDir files;
    const std::string bankFile = files.file("mine.cbf");
    const std::string alias = files.file("alias.cbf");
    const std::string old = "the user's old bank file";
    ASSERT_TRUE(writeFile(bankFile, old));
    ASSERT_EQ(::link(bankFile.c_str(), alias.c_str()), 0);
    const auto savedBank = [&] {
        kep::CAudioPresetBank bank;
        kep::CErrorPtr err(bank.loadFile(kep::CString(bankFile.c_str())));
        return err == nullptr ? std::string(bank.name.data8()) : std::string();
    };
    // Another program rewrites the file in place under its other name, or only reads it.
    for (const int held : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(held == LOCK_EX ? "a writer holds it" : "a reader holds it");
        ASSERT_TRUE(writeFile(bankFile, old));
        const int other = ::open(alias.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, held | LOCK_NB), 0);
        const std::uint64_t tries = flockCallsOnThisThread();
        const auto start = std::chrono::steady_clock::now();
        kep::CAttrMap args;
        args.setLiteral("path", kep::CString((files.path() + "/").c_str()));
        args.setLiteral("filename", kep::CString("mine.cbf"));
        ASSERT_EQ(kep::CErrorPtr(manager->runEvent(kep::CString("perform-bank-save"), args)), nullptr);
        // The editor's thread tried the lock once: a wait for it took five seconds.
        EXPECT_EQ(flockCallsOnThisThread() - tries, 1u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_EQ(readFile(bankFile), old);
        editorLoop->runFor(100);
        EXPECT_EQ(popupOf(manager, "ui:win-message"), nullptr) << "no error";
        if (held == LOCK_EX) {
            // A wait of a few tries is told in words, naming the file and where the bank goes.
            const std::string text = messageText(manager, "ui:win-error-message");
            EXPECT_NE(text.find("\"" + bankFile + "\""), std::string::npos) << text;
            EXPECT_NE(text.find("\"" + bankFile + ".new-...\""), std::string::npos) << text;
            EXPECT_EQ(readFile(bankFile), old);
            ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));
        }
        ::close(other);
        EXPECT_TRUE(runUntil(5000, [&] { return savedBank() == "Theirs 0"; })) << "written once the lock is free";
        EXPECT_EQ(readFile(alias), readFile(bankFile)) << "the file keeps both its names";
    }

    // Still held when the editor closes: the bank is kept beside the file, named for the user.
    const int other = ::open(alias.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(writeFile(bankFile, old));
    kep::CAttrMap args;
    args.setLiteral("path", kep::CString((files.path() + "/").c_str()));
    args.setLiteral("filename", kep::CString("mine.cbf"));
    ASSERT_EQ(kep::CErrorPtr(manager->runEvent(kep::CString("perform-bank-save"), args)), nullptr);
    closeEditor();
    ::close(other);
    EXPECT_EQ(readFile(bankFile), old);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(files.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mine.cbf.new-", 0) == 0) {
            kept.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    kep::CAudioPresetBank keptBank;
    ASSERT_EQ(kep::CErrorPtr(keptBank.loadFile(kep::CString(kept[0].c_str()))), nullptr);
    EXPECT_EQ(std::string(keptBank.name.data8()), "Theirs 0");
}

// A bank file whose save still waits for another program when its window closes, or when the
// whole editor closes, is kept beside it; the main window of the editor that is open then, or of
// the next one, says where, once.
TEST_F(ProductPresetManagerStoreTest, ABankSaveKeptBesideItsFileWhenItsWindowWentIsToldOnceByTheMainWindow)
{
    for (const bool wholeEditor : {true, false}) {
        SCOPED_TRACE(wholeEditor ? "the whole editor closed" : "the preset manager closed");
        storeList(storeTestListPayload(1, 2));
        kep::CPresetManager* manager = openManager();
        ASSERT_NE(manager, nullptr);
        manager->getBankList()->selectParagraph(2);
        TempDir files;
        const std::string bankFile = files.file("mine.cbf");
        ASSERT_TRUE(writeFile(bankFile, "the user's old bank file"));
        ASSERT_EQ(::link(bankFile.c_str(), files.file("alias.cbf").c_str()), 0);
        {
            // Another program rewrites the file under its other name until after the window
            // closed, which it does well before the save's wait is told.
            ChildLockHolder holder(files.file("alias.cbf"), ChildLockHolder::Kind::Flock);
            ASSERT_TRUE(holder.held());
            kep::CAttrMap args;
            args.setLiteral("path", kep::CString((files.path() + "/").c_str()));
            args.setLiteral("filename", kep::CString("mine.cbf"));
            ASSERT_EQ(kep::CErrorPtr(manager->runEvent(kep::CString("perform-bank-save"), args)), nullptr);
            if (wholeEditor) {
                closeEditor();
            } else {
                ASSERT_NO_FATAL_FAILURE(closeWindow(manager, "ui:win-preset-manager"));
            }
        }
        const std::vector<std::string> kept = namesIn(files.path(), "mine.cbf.new-");
        ASSERT_EQ(kept.size(), 1u);
        if (wholeEditor) {
            openEditor();
            ASSERT_FALSE(HasFatalFailure());
        }

        // The main window says where the bank is, with the file it was for.
        const std::string text = messageText(mainWindow, "ui:win-error-message");
        EXPECT_NE(text.find("\"" + bankFile + "\" was not saved"), std::string::npos) << text;
        EXPECT_NE(text.find("kept in \"" + files.path() + "/" + kept[0] + "\""), std::string::npos) << text;
        ASSERT_NO_FATAL_FAILURE(closeMessage(mainWindow, "ui:win-error-message"));

        // Told once: neither the preset manager opened now nor the next editor tells it again.
        for (const bool newEditor : {false, true}) {
            SCOPED_TRACE(newEditor ? "the next editor" : "the preset manager opened");
            if (newEditor) {
                closeEditor();
            }
            manager = newEditor ? openManager() : openManagerWindow();
            ASSERT_NE(manager, nullptr);
            editorLoop->runFor(300);
            EXPECT_EQ(popupOf(manager, "ui:win-error-message"), nullptr);
            EXPECT_EQ(popupOf(mainWindow, "ui:win-error-message"), nullptr);
        }
        closeEditor();
    }
}

TEST_F(ProductPresetManagerStoreTest, TheQuickPresetSelectorsSavesThatAreNotMadeAreTold)
{
    openEditor();
    kep::CView* settings = openBy(mainWindow, "title-bar.settings", "ui:win-settings");
    ASSERT_NE(settings, nullptr);
    auto* selector = dynamic_cast<kep::CQuickPresetSelector*>(findViewEndingIn(settings, "colors.selector"));
    ASSERT_NE(selector, nullptr);
    TempDir files;
    const std::string colourFile = files.file("mine.ccf");
    ASSERT_TRUE(writeFile(colourFile, "the user's old colour file"));
    ASSERT_EQ(::link(colourFile.c_str(), files.file("alias.ccf").c_str()), 0);
    const auto save = [&](kep::CQuickPresetSelector* on, const std::string& folder, const char* name) {
        kep::CAttrMap args;
        args.setLiteral("path", kep::CString((folder + "/").c_str()));
        args.setLiteral("filename", kep::CString(name));
        EXPECT_EQ(kep::CErrorPtr(on->runEvent(kep::CString("perform-save-preset"), args)), nullptr);
    };
    {
        // Another program holds the file until after the settings window closed.
        ChildLockHolder holder(files.file("alias.ccf"), ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        save(selector, files.path(), "mine.ccf");
        ASSERT_TRUE(runUntil(3000, [&] { return selector->pendingRequests().isEmpty(); })) << "answered";
        // A wait of a few tries is told in the selector's window.
        ASSERT_TRUE(runUntil(6000, [&] { return popupOf(settings, "ui:win-error-message") != nullptr; }));
        const std::string waiting = messageText(settings, "ui:win-error-message");
        EXPECT_NE(waiting.find("Another program holds \"" + colourFile + "\""), std::string::npos) << waiting;
        ASSERT_NO_FATAL_FAILURE(closeMessage(settings, "ui:win-error-message"));
        ASSERT_NO_FATAL_FAILURE(closeWindow(settings, "ui:win-settings"));
    }
    const std::vector<std::string> kept = namesIn(files.path(), "mine.ccf.new-");
    ASSERT_EQ(kept.size(), 1u);

    // The main window says where the colours are; the selector's window opened again, and the
    // next window, do not.
    std::string text = messageText(mainWindow, "ui:win-error-message");
    EXPECT_NE(text.find("\"" + colourFile + "\" was not saved"), std::string::npos) << text;
    EXPECT_NE(text.find("kept in \"" + files.path() + "/" + kept[0] + "\""), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(closeMessage(mainWindow, "ui:win-error-message"));
    settings = openBy(mainWindow, "title-bar.settings", "ui:win-settings");
    ASSERT_NE(settings, nullptr);
    kep::CView* manager = openManagerWindow();
    ASSERT_NE(manager, nullptr);
    editorLoop->runFor(300);
    for (kep::CView* window : {settings, manager, mainWindow}) {
        EXPECT_EQ(popupOf(window, "ui:win-error-message"), nullptr) << "told once";
    }

    // A save that fails at once is told in the selector's window.
    selector = dynamic_cast<kep::CQuickPresetSelector*>(findViewEndingIn(settings, "colors.selector"));
    ASSERT_NE(selector, nullptr);
    save(selector, files.file("gone"), "mine.ccf");
    text = messageText(settings, "ui:win-error-message");
    EXPECT_NE(text.find("\"" + files.file("gone") + "/mine.ccf\" could not be saved"), std::string::npos) << text;
}

// A save kept while the main window shows a message (of an earlier one) is told once that message
// has closed, not in its place.
TEST_F(ProductPresetManagerStoreTest, ASaveKeptWhileTheMainWindowShowsAMessageIsToldAfterIt)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    TempDir files;
    // A save of the file name that still waits for another program's lock when its owner goes.
    const auto keep = [&](const std::string& name) {
        const std::string file = files.file(name);
        ASSERT_TRUE(writeFile(file, "old"));
        ASSERT_EQ(::link(file.c_str(), (file + ".alias").c_str()), 0);
        const int other = ::open((file + ".alias").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        {
            kep::CPendingFileSaves saves(nullptr, nullptr);
            kep::CBuffer<std::uint8_t> bytes;
            bytes.alloc(3);
            std::memcpy(bytes.data(), "new", 3);
            EXPECT_EQ(kep::CErrorPtr(saves.save(kep::CString(file.c_str()), bytes, kep::kBlockIdBank)), nullptr);
            EXPECT_EQ(saves.waitingCount(), 1);
        }
        ::close(other);
    };
    const std::string first = "\"" + files.file("first.cbf") + "\" was not saved";
    const std::string second = "\"" + files.file("second.cbf") + "\" was not saved";
    ASSERT_NO_FATAL_FAILURE(keep("first.cbf"));
    const std::string shown = messageText(mainWindow, "ui:win-error-message");
    EXPECT_NE(shown.find(first), std::string::npos) << shown;

    ASSERT_NO_FATAL_FAILURE(keep("second.cbf"));
    editorLoop->runFor(300);
    kep::CView* message = popupOf(mainWindow, "ui:win-error-message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message->getAttrString("title-message").data8()), shown) << "not replaced";
    ASSERT_EQ(kep::CErrorPtr(message->getWindowRenderer()->runEvent(kep::CString("close-window"))), nullptr);
    std::string text;
    EXPECT_TRUE(runUntil(3000, [&] {
        message = popupOf(mainWindow, "ui:win-error-message");
        text = message != nullptr ? message->getAttrString("title-message").data8() : "";
        return text.find(second) != std::string::npos;
    })) << text;
    EXPECT_EQ(text.find(first), std::string::npos) << "the first is told once: " << text;
}

TEST_F(ProductPresetManagerStoreTest, ChangesThatWaitedForTheListsLockAreStoredInTheOrderTheyWereMade)
{
    const std::string base = storeTestNamedList({"One", "Two"});
    // This window's change waits while the other process's later one is kept beside the list; then
    // the lock frees, with the window open or after it closed.
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "the window closed first" : "the window open");
        storeList(base);
        kep::CPresetManager* manager = openManager();
        ASSERT_NE(manager, nullptr);
        {
            ChildLockHolder holder(storeFolder() + ".shared-banks.lock", ChildLockHolder::Kind::Flock);
            ASSERT_TRUE(holder.held());
            renameBank(manager, 2, "Mine 1");
            renameBank(manager, 3, "Mine 2");
            ASSERT_TRUE(runUntil(3000, [&] {
                return bankTexts(manager) ==
                       std::vector<std::string>{"Session Bank", "Factory ROM", "Mine 1", "Mine 2"};
            }));
            ASSERT_TRUE(manager->isStorePending());
            ASSERT_NO_FATAL_FAILURE(renameInAnotherProcess(base, {"Theirs 1", "Theirs 2"}));
            if (closeFirst) {
                closeEditor();
            }
        }
        const std::vector<std::string> newest{"Theirs 1", "Theirs 2"};
        EXPECT_TRUE(runUntil(5000, [&] { return storedBankNames() == newest; }))
            << "the newer change of each bank wins; stored: "
            << ::testing::PrintToString(storedBankNames().value_or(std::vector<std::string>{}));
        if (!closeFirst) {
            EXPECT_TRUE(runUntil(3000, [&] {
                return bankTexts(manager) ==
                       std::vector<std::string>{"Session Bank", "Factory ROM", "Theirs 1", "Theirs 2"};
            }));
            closeEditor();
        }
        // The files are removed once the list is written.
        EXPECT_TRUE(runUntil(3000, [&] { return keptNames().empty(); }));
    }
}

TEST_F(ProductPresetManagerStoreTest, AKeptChangeStatingMoreThanAChangeCanHoldIsSetAsideUnreadOnce)
{
    storeList(storeTestNamedList({"One"}));
    // Sixty-four MiB of zeros in one block.
    const std::string kept = storeFolder() + "shared-banks.pending-20240102-030405";
    ASSERT_TRUE(writeFile(kept, itemFile(std::string(std::size_t{64} << 20, '\0'), kep::kBlockIdData)));
    const std::string keptBytes = readFile(kept);
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    const std::string text = messageText(manager, "ui:win-error-message");
    EXPECT_NE(text.find("Uncompressed length 67108864 exceeds the limit"), std::string::npos)
        << "refused before it is unpacked: " << text;
    ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));
    const std::vector<std::string> aside = keptSetAsideNames();
    ASSERT_EQ(aside.size(), 1u) << "set aside under a new name";
    EXPECT_NE(text.find(storeFolder() + aside[0]), std::string::npos) << text;
    EXPECT_EQ(readFile(storeFolder() + aside[0]), keptBytes) << "byte for byte";
    EXPECT_EQ(keptNames(), std::vector<std::string>{});

    // Later changes no longer meet it.
    addBank(manager);
    EXPECT_TRUE(runUntil(3000, [&] { return storedBankNames() == std::vector<std::string>{"One", "Bank"}; }));
    editorLoop->runFor(300);
    EXPECT_EQ(popupOf(manager, "ui:win-error-message"), nullptr);
    EXPECT_EQ(keptSetAsideNames(), aside);
}

TEST_F(ProductPresetManagerStoreTest, ManyKeptChangesThatCannotBeTakenInAreSetAsideAndToldOfInOneNotice)
{
    storeList(storeTestNamedList({"One"}));
    constexpr int kDamaged = 2000;
    for (int i = 1; i <= kDamaged; ++i) {
        ASSERT_TRUE(writeFile(storeFolder() + "shared-banks.pending-20240102-030405-" + std::to_string(i),
                              "not a kept change"));
    }
    kep::CPresetManager* manager = openManager();
    ASSERT_NE(manager, nullptr);
    const std::string text = messageText(manager, "ui:win-error-message");
    std::size_t paragraphs = 0;
    for (std::size_t at = text.find("pending-20240102"); at != std::string::npos;
         at = text.find("pending-20240102", at + 1)) {
        ++paragraphs;
    }
    EXPECT_EQ(paragraphs, 1u) << "one notice: " << text.substr(0, 2000);
    EXPECT_NE(text.find("2000 changes"), std::string::npos) << text.substr(0, 2000);
    ASSERT_NO_FATAL_FAILURE(closeMessage(manager, "ui:win-error-message"));
    EXPECT_EQ(keptNames(), std::vector<std::string>{});
    EXPECT_EQ(keptSetAsideNames().size(), static_cast<std::size_t>(kDamaged));

    addBank(manager);
    EXPECT_TRUE(runUntil(3000, [&] { return storedBankNames() == std::vector<std::string>{"One", "Bank"}; }));
    editorLoop->runFor(300);
    EXPECT_EQ(popupOf(manager, "ui:win-error-message"), nullptr) << "told once";
}

} // namespace
} // namespace glent::test
