// The file-panel service through scripted headless panels: what reaches the panel, the result
// event's arguments for each kind of panel, cancels, remembered folders in the local and the
// global store, ids, and refused requests.

#include "UI/CFileDialog.h"

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CInputStream.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/LogCapture.h"
#include "Platform/MainLoop.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using glent::test::ProbeObject;
using glent::test::utf8;
using kep::CFileDialog;
using kep::CFileDialogRequest;
using kep::CString;
using kep::platform::FilePanelRequest;
using kep::platform::MainLoop;

// Drives the dialog service end to end without a real panel. A test queues an answer in the
// headless backend, opens a request for the object ui.selector and pumps the main loop. It then
// reads the outcome from the recorded panel requests and from the event calls the probe collected.
// The probe listens for the same event name that request() puts into its requests, so the two must
// stay in step. The service and the loop are shared instances, so tests compare entry counts with
// a value taken beforehand instead of with zero.
class FileDialogTest : public glent::test::WindowFixture {
protected:
    void SetUp() override
    {
        // The registry map must exist before the base class builds the tree, and TearDown()
        // finalizes it after the tree is gone, so it outlives the objects that subscribe through
        // it.
        kep::CObjectEventRegistry::initRegistryMap();
        WindowFixture::SetUp();
        owner = add(ui, "selector");
        probe = static_cast<ProbeObject*>(add(ui, "probe", "test:probe"));
        // The subscription is keyed by the owner's full name, so a test that opens dialogs for
        // other owners has to subscribe to those as well.
        probe->listenObject(owner->getFullName(), CString("on-result"), CString("probe"));
    }
    void TearDown() override
    {
        // Pending dialogs finish while the tree and the backend still exist, which keeps their
        // work from running into the next test.
        settle();
        WindowFixture::TearDown();
        kep::CObjectEventRegistry::finalizeRegistryMap();
    }

    // Runs a fixed eight turns, more than a dialog needs here: the panel shows on one turn and its
    // answer comes on the next. The fixed number also means the helper ends even if work keeps
    // being posted.
    static void settle()
    {
        for (int i = 0; i < 8; ++i) {
            MainLoop::instance().pump();
        }
    }

    // The start path stays at its default, which the remembered-folder test sees arriving at the
    // panel as ".".
    static CFileDialogRequest request(std::int32_t mode, const char* key = "")
    {
        CFileDialogRequest r;
        r.mode = mode;
        r.resultEvent = CString("on-result");
        r.defaultPathKey = CString(key);
        return r;
    }
    // The extension is the key and the description its value; the panel receives them as pairs
    // with the extension first.
    static void addFilter(CFileDialogRequest& r, const char* extension, const char* text)
    {
        r.filters.findOrInsert(CString(extension))->value = CString(text);
    }

    // Opens r with answer scripted; the result event's arguments, or none when nothing arrived.
    std::optional<kep::CAttrMap> run(const CFileDialogRequest& r, kep::platform::WindowBackend::FilePanelAnswer answer)
    {
        // The answer has to be queued before the loop runs, because the panel takes it when it
        // shows. An empty optional stands for a cancel.
        backend.queueFilePanelAnswer(std::move(answer));
        probe->calls.clear();
        // A null result does not mean the request was accepted: the invalid mode also comes back
        // without an error here, and its refusal shows in the log and in the missing event.
        EXPECT_EQ(CFileDialog::instance().open(*owner, r), nullptr);
        settle();
        // One dialog may send at most one result, whatever the number of chosen files.
        EXPECT_EQ(probe->calls.size() <= 1, true);
        if (probe->calls.empty()) {
            return std::nullopt;
        }
        return probe->calls.back();
    }
    // Needs at least one recorded request, since back() on an empty container is undefined. Tests
    // that expect no panel check for emptiness instead.
    const FilePanelRequest& lastPanel() const { return backend.filePanelRequests().back(); }

    // Also checks the stored kind, so a file name such as "123" that had turned into a number
    // would fail. The placeholder lets the caller's comparison fail readably instead of
    // dereferencing null.
    static std::string text(const kep::CAttrMap& args, const char* name)
    {
        const kep::CAttrValue* v = args.get(name);
        EXPECT_NE(v, nullptr) << name;
        if (v == nullptr) {
            return "<missing>";
        }
        EXPECT_EQ(v->kind(), kep::CAttrValue::kString) << name;
        return utf8(v->getString());
    }
    // Reads the folder back as the service stores it, one stream string inside a data block. The
    // bracketed results keep "nothing stored" and "unreadable" apart from a real path.
    static std::string remembered(kep::CAppData* store, const char* key)
    {
        kep::CBuffer<std::uint8_t> data;
        store->load(CString(key), data, kep::kBlockIdData, true);
        if (data.size() == 0) {
            return "<none>";
        }
        kep::CMemoryReader reader(data.data(), data.size());
        CString folder;
        // The smart pointer takes over the returned error, so a failed read releases it on leaving
        // the function.
        kep::CErrorPtr err(reader.readString(folder));
        return err ? "<damaged>" : utf8(folder);
    }

    kep::CObject* owner = nullptr;
    ProbeObject* probe = nullptr;
};

TEST_F(FileDialogTest, SavingCleansTheProposedNameAndAddsTheDefaultExtension)
{
    struct Case {
        const char* chosen;
        const char* filename;
    };
    // The first name has no extension and gets the filter's; the second keeps .txt although no
    // filter offers it; the third shows that characters outside ASCII survive the way to the
    // panel's answer and back.
    for (const Case& c : {Case{"/home/u/presets/Hall", "Hall.cpf"}, Case{"/home/u/presets/Hall.txt", "Hall.txt"},
                          Case{"/home/u/presets/Größe ✓", "Größe ✓.cpf"}}) {
        SCOPED_TRACE(c.chosen);
        CFileDialogRequest r = request(CFileDialogRequest::kSave);
        // Control characters (a line feed, a tab, DEL, the C1 "next line") would reach the dialog
        // program's argument: they go; the path characters become blanks.
        r.defaultFileName = CString("a/b:c?d|e\n-f\tg\x7Fh\x85i");
        addFilter(r, "cpf", "Compressed preset files");
        // Extra parameters of the request must come back in the result event beside the path and
        // the file name.
        r.resultParams.setInt("slot", 4);
        const auto args = run(r, std::vector<std::string>{c.chosen});

        EXPECT_EQ(lastPanel().mode, FilePanelRequest::Mode::Save);
        // The slash, the question mark and the bar each become a blank and the colon stays. The
        // four control characters vanish without a gap, so "e", line feed, "-f" closes up to
        // "e-f".
        EXPECT_EQ(lastPanel().proposedName, "a b:c d e-fghi");
        ASSERT_EQ(lastPanel().filters.size(), 1u);
        EXPECT_EQ(lastPanel().filters[0].first, "cpf");
        ASSERT_TRUE(args);
        // The choice is split after its last slash, so the path keeps the slash and the file name
        // has none.
        EXPECT_EQ(text(*args, "path"), "/home/u/presets/");
        EXPECT_EQ(text(*args, "filename"), c.filename);
        EXPECT_EQ(args->getInt("slot", 0), 4);
        EXPECT_EQ(utf8(args->getString("sender")), "ui.selector");
    }
}

TEST_F(FileDialogTest, ResultArgumentsForEachKindOfPanel)
{
    struct Case {
        const char* name;
        std::int32_t mode;
        bool multi;
        std::vector<std::string> chosen;
        // Lists just the texts a case wants checked; further arguments are not looked at, apart
        // from "count" and "filename" below.
        std::vector<std::pair<const char*, const char*>> expected; // name -> text
        std::int32_t count;                                       // -1: no "count"
    };
    // A chosen folder is not split: it arrives whole in "path", without an added slash, and its
    // name is empty. With multiple selection the names are numbered from "0" and "count" takes the
    // place of "filename", even for a single choice.
    const Case cases[] = {
        {"open without filters", CFileDialogRequest::kOpen, false, {"/p/Bank"}, {{"path", "/p/"}, {"filename", "Bank"}}, -1},
        {"folder", CFileDialogRequest::kChooseFolder, false, {"/home/u/dir"}, {{"path", "/home/u/dir"}, {"filename", ""}}, -1},
        {"three files", CFileDialogRequest::kOpen, true, {"/d/a.cpf", "/d/b.cpf", "/d/c"},
         {{"path", "/d/"}, {"0", "a.cpf"}, {"1", "b.cpf"}, {"2", "c"}}, 3},
        {"multi, one saved", CFileDialogRequest::kSave, true, {"/d/x.cpf"}, {{"path", "/d/"}, {"0", "x.cpf"}}, 1},
        {"multi, one folder", CFileDialogRequest::kChooseFolder, true, {"/d/sub"}, {{"path", "/d/sub"}, {"0", ""}}, 1},
        {"names stay text", CFileDialogRequest::kOpen, true, {"/d/true", "/d/123"}, {{"0", "true"}, {"1", "123"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFileDialogRequest r = request(c.mode);
        r.isMultiSelect = c.multi;
        const auto args = run(r, c.chosen);
        // Without a filter there is no default extension either, which is why "Bank" comes back
        // unchanged.
        EXPECT_TRUE(lastPanel().filters.empty());
        // The panel is asked for multiple selection in open mode alone, yet the shape of the
        // result follows the request's flag. A save with the flag set therefore still reports "0"
        // and a count of 1.
        EXPECT_EQ(lastPanel().multiSelect, c.multi && c.mode == CFileDialogRequest::kOpen);
        ASSERT_TRUE(args);
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(text(*args, name), value) << name;
        }
        if (c.count < 0) {
            EXPECT_EQ(args->get("count"), nullptr);
        } else {
            EXPECT_EQ(args->getInt("count", -1), c.count);
            EXPECT_EQ(args->get("filename"), nullptr);
        }
    }
}

TEST_F(FileDialogTest, AFolderIsRememberedPerKeyAndACancelKeepsIt)
{
    kep::CAppData* local = kep::CAppData::localStore();
    kep::CAppData* global = kep::CAppData::globalStore();

    // Nothing stored: the caller's start folder reaches the panel.
    EXPECT_FALSE(run(request(CFileDialogRequest::kOpen, "defpath-bank"), std::nullopt));
    EXPECT_EQ(lastPanel().startFolder, ".");
    // A cancel with nothing stored must not create an entry, not even one for the default folder.
    EXPECT_EQ(remembered(local, "defpath-bank"), "<none>");

    // The folder part is what gets stored, so choosing /banks/A.cbf leaves "/banks/".
    ASSERT_TRUE(run(request(CFileDialogRequest::kOpen, "defpath-bank"), std::vector<std::string>{"/banks/A.cbf"}));
    // A leading slash in the key selects the global store, and the entry is filed there without
    // the slash.
    ASSERT_TRUE(run(request(CFileDialogRequest::kOpen, "/defpath-colors"), std::vector<std::string>{"/colors/c.ccf"}));
    EXPECT_EQ(remembered(local, "defpath-bank"), "/banks/");
    EXPECT_EQ(remembered(global, "defpath-colors"), "/colors/");
    // Both stores are asked for the other's key, to show that a folder lands in one of them and
    // not in both.
    EXPECT_EQ(remembered(local, "defpath-colors"), "<none>");
    EXPECT_EQ(remembered(global, "defpath-bank"), "<none>");

    // A cancel sends nothing and keeps the folder, which the next panel starts in.
    EXPECT_FALSE(run(request(CFileDialogRequest::kSave, "defpath-bank"), std::nullopt));
    EXPECT_EQ(remembered(local, "defpath-bank"), "/banks/");
    EXPECT_FALSE(run(request(CFileDialogRequest::kOpen, "defpath-bank"), std::nullopt));
    EXPECT_EQ(lastPanel().startFolder, "/banks/");
}

TEST_F(FileDialogTest, ADamagedRememberedFolderIsLoggedAndTheCallersFolderStands)
{
    glent::test::LogCapture log;
    // A stream string that claims more bytes than it holds.
    kep::CBuffer<std::uint8_t> damaged;
    damaged.alloc(6);
    const std::uint8_t bytes[] = {0xff, 0xff, 0x00, 0x00, 'x', 'y'};
    std::memcpy(damaged.data(), bytes, sizeof bytes);
    // The block itself is stored normally and just the string inside it is broken, so the failure
    // appears when the folder is read from the loaded data.
    kep::CAppData::localStore()->save(CString("defpath-preset"), damaged, nullptr, kep::kBlockIdData);

    CFileDialogRequest r = request(CFileDialogRequest::kOpen, "defpath-preset");
    r.startPath = CString("/start/");
    ASSERT_TRUE(run(r, std::vector<std::string>{"/p/x.cpf"}));
    EXPECT_EQ(lastPanel().startFolder, "/start/");
    EXPECT_NE(log.text().find("UI/CFileDialog"), std::string::npos);
    // The successful choice replaces the damaged entry, so a later panel finds a readable folder
    // again.
    EXPECT_EQ(remembered(kep::CAppData::localStore(), "defpath-preset"), "/p/");
}

TEST_F(FileDialogTest, DialogsGetConsecutiveIdsAndCloseIndependently)
{
    CFileDialog& service = CFileDialog::instance();
    const std::int32_t before = service.getEntryCount();
    // One answer is enough for two dialogs, because the second is closed before it can show its
    // panel.
    backend.queueFilePanelAnswer(std::vector<std::string>{"/a/1"});
    ASSERT_EQ(service.open(*owner, request(CFileDialogRequest::kOpen)), nullptr);
    ASSERT_EQ(service.open(*owner, request(CFileDialogRequest::kOpen)), nullptr);
    ASSERT_EQ(service.getEntryCount(), before + 2);
    // The two newest ids: n and n + 1.
    std::int32_t n = 0;
    // open() does not return the id, so the test searches for the first live one. That is the
    // older of the two dialogs as long as no earlier dialog is still registered; the upper bound
    // ends the search if none is found.
    for (std::int32_t id = 1; id < 100000 && n == 0; ++id) {
        if (service.findEntry(id).host != nullptr) {
            n = id;
        }
    }
    ASSERT_NE(n, 0);
    EXPECT_NE(service.findEntry(n + 1).host, nullptr);

    service.close(n + 1);
    EXPECT_EQ(service.findEntry(n + 1).host, nullptr);
    EXPECT_NE(service.findEntry(n).host, nullptr);
    settle();
    // An entry disappears by itself once its result has been delivered, without a call to close().
    EXPECT_EQ(service.findEntry(n).host, nullptr);
    EXPECT_EQ(service.getEntryCount(), before);
    EXPECT_EQ(probe->calls.size(), 1u); // the closed one never asked for its panel
    EXPECT_EQ(backend.filePanelRequests().size(), 1u);
}

// A window that closes takes the dialogs of its views with it: a panel shown closes (its answer
// reaches nobody), one not shown yet never asks, and nothing is sent. The dialog of another window,
// whose name begins with the same letters, goes on.
TEST_F(FileDialogTest, DialogsCloseWithTheWindowOfTheirOwner)
{
    kep::CObject* window = add(ui, "win");
    kep::CObject* load = add(window, "load");
    // The full name ui.window starts with ui.win, so comparing bare prefixes would close this
    // dialog too. Ownership has to follow whole name parts.
    kep::CObject* other = add(ui, "window");
    for (const kep::CObject* asking : {load, other}) {
        probe->listenObject(asking->getFullName(), CString("on-result"), CString("probe"));
    }
    CFileDialog& service = CFileDialog::instance();
    const std::int32_t before = service.getEntryCount();
    // Answers go out in the order the panels show: the first to the dialog of "load", the second
    // to that of "window".
    backend.queueFilePanelAnswer(std::vector<std::string>{"/a/Shown.cpf"});
    backend.queueFilePanelAnswer(std::vector<std::string>{"/b/Other.cpf"});
    ASSERT_EQ(service.open(*load, request(CFileDialogRequest::kOpen)), nullptr);
    ASSERT_EQ(service.open(*other, request(CFileDialogRequest::kOpen)), nullptr);
    MainLoop::instance().pump(); // both panels show; their answers come on the next turn
    ASSERT_EQ(backend.openFilePanelCount(), 2u);
    // Opened after the pump, so its panel is still waiting. Its owner is the window itself, which
    // shows that closing covers the window as well as the views below it.
    ASSERT_EQ(service.open(*window, request(CFileDialogRequest::kSave)), nullptr);

    service.closeDialogsOf(*window);
    // The panel count drops during the call itself, before the loop runs again.
    EXPECT_EQ(backend.openFilePanelCount(), 1u) << "the window's panel closes";
    settle();
    ASSERT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(text(probe->calls[0], "path"), "/b/");
    EXPECT_EQ(backend.filePanelRequests().size(), 2u) << "the dialog not shown yet never asks";
    EXPECT_EQ(service.getEntryCount(), before);
}

TEST_F(FileDialogTest, AnInvalidModeIsLoggedAndItsEntryRemoved)
{
    glent::test::LogCapture log;
    const std::int32_t before = CFileDialog::instance().getEntryCount();
    // 7 is no known mode. The queued answer stays unused, since no panel is requested.
    EXPECT_FALSE(run(request(7), std::vector<std::string>{"/x/y"}));
    EXPECT_TRUE(backend.filePanelRequests().empty());
    EXPECT_NE(log.text().find("Invalid file dialog mode."), std::string::npos);
    EXPECT_EQ(CFileDialog::instance().getEntryCount(), before);
}

TEST_F(FileDialogTest, AnOwnerTreeClosedBeforeThePanelAsksForNothing)
{
    ASSERT_EQ(CFileDialog::instance().open(*owner, request(CFileDialogRequest::kOpen)), nullptr);
    // Taken after open(), so it already includes the new dialog; that is why the end of the test
    // expects one less.
    const std::int32_t before = CFileDialog::instance().getEntryCount();
    root->destroy();
    // The pointer is cleared so that nothing afterwards reaches the destroyed tree through it.
    root = nullptr;
    settle();
    EXPECT_TRUE(backend.filePanelRequests().empty());
    EXPECT_EQ(CFileDialog::instance().getEntryCount(), before - 1);
}

} // namespace
