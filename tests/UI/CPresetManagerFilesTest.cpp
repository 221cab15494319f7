// The preset manager's files: the file panels it asks for, preset and bank files written by it
// (their exact block), files loaded into the user banks or the Session Bank, saves of the
// registry's banks when its answer arrives, and files from outside that are damaged, too large,
// of another kind or of another registry.

#include "UI/CPresetManager.h"

#include "Core/CFileWriter.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/CZipStream.h"
#include "Core/FileTestSupport.h"
#include "Platform/DesktopServices.h"
#include "Platform/MainLoop.h"
#include "UI/CViewCommand.h"
#include "UI/PresetManagerTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// The five view commands of failed file operations, in the order shown() lists them.
constexpr const char* kPresetFilesCommands[] = {"error-bank-load", "error-bank-save", "error-preset-load",
                                                "error-preset-save", "error-preset-type"};

std::string presetFilesBytes(const kep::CBuffer<std::uint8_t>& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size()));
}

template <typename Record>
std::string presetFilesRecord(const Record& record)
{
    kep::CWriteSeqBuffer out;
    EXPECT_EQ(record.save(out), nullptr);
    kep::CBuffer<std::uint8_t> bytes;
    out.moveTo(bytes);
    return presetFilesBytes(bytes);
}

std::uint32_t presetFilesU32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

std::string presetFilesLe32(std::uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A file as the product writes one: one compressed block of the record.
template <typename Record>
void presetFilesWrite(const std::string& path, const Record& record, std::uint32_t id)
{
    const std::string text = presetFilesRecord(record);
    kep::CBuffer<std::uint8_t> bytes;
    bytes.alloc(static_cast<std::int32_t>(text.size()));
    std::memcpy(bytes.data(), text.data(), text.size());
    kep::CErrorPtr err(kep::CFileWriter::replaceWithCompressedData(kep::CString(path.c_str()), bytes, id));
    ASSERT_EQ(err, nullptr);
}

kep::CAudioPreset presetFilesPreset(const std::string& name, const char* value = "v")
{
    kep::CAudioPreset preset;
    preset.name = kep::CString(name.c_str());
    kep::CBuffer<std::uint8_t>& bytes = preset.params.findOrInsert(kep::CString("room"))->value;
    bytes.alloc(static_cast<std::int32_t>(std::strlen(value)));
    std::memcpy(bytes.data(), value, std::strlen(value));
    return preset;
}

class PresetManagerFilesTest : public PresetManagerFixture {
protected:
    void SetUp() override
    {
        // The file panels deliver their results through the owners' registered bridges.
        kep::CObjectEventRegistry::initRegistryMap();
        PresetManagerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (const char* command : kPresetFilesCommands) {
            probes.push_back(static_cast<ProbeObject*>(add(ui, command, "test:probe")));
        }
    }
    void TearDown() override
    {
        pumpAll();
        PresetManagerFixture::TearDown();
        kep::CObjectEventRegistry::finalizeRegistryMap();
    }

    // A window with both lists (or without the bank list) whose file errors reach the probes, with
    // the registry's names in; its filename-prefix is "Glent_", its compatibility id "OLDC".
    kep::CPresetManager* openFilesManager(const std::string& name = "pm", bool withBankList = true)
    {
        kep::CPresetManager* manager = openManager(
            name, {{"has-view-states", "true"}, {"filename-prefix", "Glent_"}, {"preset-id-compat", "OLDC"}},
            withBankList);
        EXPECT_NE(manager, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        if (manager == nullptr) {
            return nullptr;
        }
        for (const char* command : kPresetFilesCommands) {
            EXPECT_NE(build(manager, NodeSpec{"ui:view-command",
                                              std::string("on-") + command,
                                              {{"on-event", command},
                                               {"run-event", "probe"},
                                               {"run-event-target", std::string("ui.") + command}},
                                              {}}),
                      nullptr);
        }
        tick();
        messages();
        return manager;
    }

    // The error commands run since the last call, by name.
    std::vector<std::string> shown()
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            for (std::size_t k = 0; k < probes[i]->calls.size(); ++k) {
                out.emplace_back(kPresetFilesCommands[i]);
            }
            probes[i]->calls.clear();
        }
        return out;
    }

    // Runs a perform event as a panel's result does: folder and name of path.
    static kep::CError* perform(kep::CPresetManager* manager, const char* event, const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        kep::CAttrMap args;
        args.setLiteral("path", kep::CString(path.substr(0, slash + 1).c_str()));
        args.setLiteral("filename", kep::CString(path.substr(slash + 1).c_str()));
        return manager->runEvent(kep::CString(event), args);
    }
    void performOk(kep::CPresetManager* manager, const char* event, const std::string& path)
    {
        kep::CErrorPtr err(perform(manager, event, path));
        EXPECT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    }

    std::string id(const char* display) const { return kMasterId + ":" + display; }

    static std::vector<std::string> presetNames(const kep::CAudioPresetBank& bank)
    {
        std::vector<std::string> out;
        for (const kep::CAudioPreset* preset : bank.presets) {
            out.emplace_back(preset->name.data8());
        }
        return out;
    }

    TempDir files;
    std::vector<ProbeObject*> probes;
};

TEST_F(PresetManagerFilesTest, WrittenFilesHoldOneBlockOfTheRecordAndLoadBackEqual)
{
    storeBanks({{"Mine", {id("Hall"), id("Plate")}}});
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    kep::CAudioPreset& hall = *manager->userBanks()[0]->presets[0];
    hall = presetFilesPreset(id("Hall"), "hall value");
    selectBank(manager, 2);
    selectPreset(manager, 0);
    performOk(manager, "perform-preset-save", files.file("hall.cpf"));
    performOk(manager, "perform-bank-save", files.file("mine.cbf"));
    EXPECT_EQ(shown(), std::vector<std::string>{});

    struct Case {
        const char* file;
        const char* blockId;
        std::string record;
    };
    const Case cases[] = {{"hall.cpf", "aprs", presetFilesRecord(hall)},
                          {"mine.cbf", "abnk", presetFilesRecord(*manager->userBanks()[0])}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = readFile(files.file(c.file));
        ASSERT_GT(bytes.size(), 12u);
        EXPECT_EQ(bytes.substr(0, 4), c.blockId);
        EXPECT_EQ(presetFilesU32(bytes, 4), c.record.size());
        EXPECT_EQ(presetFilesU32(bytes, 8), kep::CZipStream::checksum(bytes.data() + 4, 4));
        std::string inflated(c.record.size() + 16, '\0');
        uLongf length = inflated.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                             reinterpret_cast<const Bytef*>(bytes.data() + 12), bytes.size() - 12),
                  Z_OK);
        inflated.resize(length);
        EXPECT_TRUE(inflated == c.record);
    }
    // Nothing beside them: the temporaries are gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 2);

    // Loaded back: the preset below the selected one, the bank below the selected bank.
    const std::string bankRecord = cases[1].record;
    performOk(manager, "perform-preset-load", files.file("hall.cpf"));
    performOk(manager, "perform-bank-load", files.file("mine.cbf"));
    EXPECT_EQ(shown(), std::vector<std::string>{});
    ASSERT_EQ(manager->userBanks().count(), 2);
    const kep::CAudioPresetBank& mine = *manager->userBanks()[0];
    EXPECT_EQ(presetNames(mine), (std::vector<std::string>{id("Hall"), id("Hall"), id("Plate")}));
    EXPECT_TRUE(presetFilesRecord(*mine.presets[1]) == presetFilesRecord(*mine.presets[0]));
    EXPECT_TRUE(presetFilesRecord(*manager->userBanks()[1]) == bankRecord);

    // A window without a bank list saves its one bank.
    kep::CPresetManager* single = openFilesManager("single", false);
    ASSERT_NE(single, nullptr);
    performOk(single, "perform-bank-save", files.file("single.cbf"));
    kep::CAudioPresetBank saved;
    ASSERT_EQ(saved.loadFile(kep::CString(files.file("single.cbf").c_str())), nullptr);
    EXPECT_TRUE(presetFilesRecord(saved) == presetFilesRecord(*single->userBanks()[0]));
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(PresetManagerFilesTest, PanelsCarryTheirKindsAndNamesRememberTheirFoldersAndACancelChangesNothing)
{
    storeBanks({{"Bank/One", {id("A*B"), id("C")}}});
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    selectBank(manager, 2);
    selectPreset(manager, 0);
    for (const char* event : {"bank-load", "bank-save", "preset-load", "preset-save"}) {
        ASSERT_EQ(manager->runEvent(kep::CString(event)), nullptr) << event;
    }
    pumpAll();
    using Mode = kep::platform::FilePanelRequest::Mode;
    using Filters = std::vector<std::pair<std::string, std::string>>;
    const Filters banks{{"cbf", "Compressed bank files"}};
    const Filters presets{{"cpf", "Compressed preset files"}};
    const std::vector<kep::platform::FilePanelRequest>& panels = backend.filePanelRequests();
    ASSERT_EQ(panels.size(), 4u);
    EXPECT_EQ(panels[0].mode, Mode::Open);
    EXPECT_EQ(panels[0].filters, banks);
    EXPECT_EQ(panels[1].mode, Mode::Save);
    EXPECT_EQ(panels[1].proposedName, "Glent_Bank One");
    EXPECT_EQ(panels[1].filters, banks);
    EXPECT_EQ(panels[2].mode, Mode::Open);
    EXPECT_EQ(panels[2].filters, presets);
    EXPECT_EQ(panels[3].proposedName, "Glent_A B");
    EXPECT_EQ(panels[3].filters, presets);
    // Every panel was cancelled (no scripted answer): nothing arrived, nothing changed.
    const std::vector<std::string> before = bankNames(manager);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 0);

    // An answer: the file is written and the next bank panel starts in its folder (local store).
    backend.queueFilePanelAnswer(std::vector<std::string>{files.file("chosen.cbf")});
    ASSERT_EQ(manager->runEvent(kep::CString("bank-save")), nullptr);
    pumpAll();
    EXPECT_TRUE(std::filesystem::exists(files.file("chosen.cbf")));
    ASSERT_EQ(manager->runEvent(kep::CString("bank-load")), nullptr);
    ASSERT_EQ(manager->runEvent(kep::CString("preset-load")), nullptr);
    pumpAll();
    ASSERT_EQ(panels.size(), 7u);
    EXPECT_EQ(panels[5].startFolder, files.path() + "/");
    EXPECT_EQ(panels[6].startFolder, ".") << "presets remember their own folder";
    kep::CBuffer<std::uint8_t> remembered;
    kep::CAppData::localStore()->load(kep::CString("defpath-bank"), remembered, kep::kBlockIdData, true);
    EXPECT_GT(remembered.size(), 0);

    // No bank list, or no selection: the prefix alone.
    manager->getPresetList()->selectParagraph(-1);
    ASSERT_EQ(manager->runEvent(kep::CString("preset-save")), nullptr);
    kep::CPresetManager* single = openFilesManager("single", false);
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->runEvent(kep::CString("bank-save")), nullptr);
    pumpAll();
    ASSERT_EQ(panels.size(), 9u);
    EXPECT_EQ(panels[7].proposedName, "Glent_");
    EXPECT_EQ(panels[8].proposedName, "Glent_");

    // A result without a file name (a cancel) does nothing in any perform handler.
    for (const char* event : {"perform-bank-load", "perform-bank-save", "perform-preset-load", "perform-preset-save"}) {
        performOk(manager, event, files.path() + "/");
    }
    pumpAll();
    EXPECT_EQ(bankNames(manager), before);
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(PresetManagerFilesTest, WithoutThePanelProgramNothingIsChosenAndNothingChanges)
{
    // The desktop's panels, with no program on PATH.
    class DesktopPanels : public kep::platform::HeadlessWindowBackend {
    public:
        std::uint64_t showFilePanel(const kep::platform::FilePanelRequest& request,
                                    FilePanelCallback callback) override
        {
            return services.showFilePanel(request, std::move(callback));
        }
        std::vector<std::string> logged;
        kep::platform::DesktopServices services{kep::platform::MainLoop::instance(),
                                                kep::platform::ProcessSpawner::system(),
                                                [this](const std::string& line) { logged.push_back(line); }};
    } desktop;
    ScopedEnv path("PATH", std::string());
    ASSERT_EQ(root->setAttrPointer(kep::CString(kep::CWindowBackendLink::kAttrBackend), &desktop, false), nullptr);
    storeBanks({{"Mine", {id("A")}}});
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    selectBank(manager, 2);
    for (const char* event : {"bank-load", "bank-save", "preset-load", "preset-save"}) {
        ASSERT_EQ(manager->runEvent(kep::CString(event)), nullptr) << event;
    }
    pumpAll();
    EXPECT_EQ(desktop.logged, std::vector<std::string>(4, "no file dialog available: zenity is not installed"));
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{"Mine"});
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 0);
    manager->destroy();
    pumpAll();
    ASSERT_EQ(root->setAttrPointer(kep::CString(kep::CWindowBackendLink::kAttrBackend), &backend, false), nullptr);
}

TEST_F(PresetManagerFilesTest, LoadsFileByTheSelectedBankAndRefuseWhatIsForeign)
{
    // Bank files.
    kep::CAudioPresetBank compat;
    compat.name = kep::CString("Old");
    *compat.addPreset() = presetFilesPreset("OLDC:Hall");
    *compat.addPreset() = presetFilesPreset(id("Room"));
    presetFilesWrite(files.file("compat.cbf"), compat, kep::kBlockIdBank);
    kep::CAudioPresetBank foreign;
    foreign.name = kep::CString("Foreign");
    *foreign.addPreset() = presetFilesPreset(id("Fine"));
    *foreign.addPreset() = presetFilesPreset("DKUS:Gray");
    presetFilesWrite(files.file("foreign.cbf"), foreign, kep::kBlockIdBank);
    kep::CAudioPresetBank markup;
    markup.name = kep::CString("[IMG=is.button#HR:Action]");
    *markup.addPreset() = presetFilesPreset(id("[N/A]x"));
    presetFilesWrite(files.file("markup.cbf"), markup, kep::kBlockIdBank);
    // Preset files.
    presetFilesWrite(files.file("new.cpf"), presetFilesPreset(id("New")), kep::kBlockIdPreset);
    presetFilesWrite(files.file("compat.cpf"), presetFilesPreset("OLDC:Older"), kep::kBlockIdPreset);
    presetFilesWrite(files.file("other.cpf"), presetFilesPreset("DKUS:Gray"), kep::kBlockIdPreset);
    presetFilesWrite(files.file("nameless.cpf"), presetFilesPreset("Nameless"), kep::kBlockIdPreset);

    struct Case {
        const char* what;
        std::int32_t bank; // selected bank paragraph
        std::int32_t preset;
        const char* event;
        const char* file;
        std::vector<std::string> banks; // user banks afterwards
        std::int32_t selectedBank;
        std::vector<std::string> presets; // the selected bank's presets afterwards
        std::int32_t selectedPreset;
        std::vector<std::string> shown;
    };
    const std::vector<PresetManagerBankSpec> start = {{"U0", {}}, {"U1", {id("a")}}, {"U2", {id("b"), id("c")}}};
    const Case cases[] = {
        {"compatible bank, Session Bank selected", 0, 0, "perform-bank-load", "compat.cbf",
         {"Old", "U0", "U1", "U2"}, 2, {id("Hall"), id("Room")}, 0, {}},
        {"bank below user bank 2", 4, 0, "perform-bank-load", "compat.cbf",
         {"U0", "U1", "U2", "Old"}, 5, {id("Hall"), id("Room")}, 0, {}},
        {"bank below user bank 0", 2, 0, "perform-bank-load", "compat.cbf",
         {"U0", "Old", "U1", "U2"}, 3, {id("Hall"), id("Room")}, 0, {}},
        {"one foreign preset refuses the bank", 3, 0, "perform-bank-load", "foreign.cbf",
         {"U0", "U1", "U2"}, 3, {id("a")}, 0, {"error-bank-load"}},
        {"names that look like markup stay names", 3, 0, "perform-bank-load", "markup.cbf",
         {"U0", "U1", "[IMG=is.button#HR:Action]", "U2"}, 4, {id("[N/A]x")}, 0, {}},
        {"preset into an empty bank", 2, -1, "perform-preset-load", "new.cpf",
         {"U0", "U1", "U2"}, 2, {id("New")}, 0, {}},
        {"preset below the selected one", 4, 0, "perform-preset-load", "compat.cpf",
         {"U0", "U1", "U2"}, 4, {id("b"), id("Older"), id("c")}, 1, {}},
        {"preset below the last one", 4, 1, "perform-preset-load", "new.cpf",
         {"U0", "U1", "U2"}, 4, {id("b"), id("c"), id("New")}, 2, {}},
        {"preset of another registry", 4, 0, "perform-preset-load", "other.cpf",
         {"U0", "U1", "U2"}, 4, {id("b"), id("c")}, 0, {"error-preset-load"}},
        {"preset without an id", 4, 0, "perform-preset-load", "nameless.cpf",
         {"U0", "U1", "U2"}, 4, {id("b"), id("c")}, 0, {"error-preset-load"}},
        {"a bank file is no preset file", 4, 0, "perform-preset-load", "compat.cbf",
         {"U0", "U1", "U2"}, 4, {id("b"), id("c")}, 0, {"error-preset-load"}},
        {"a preset file is no bank file", 4, 0, "perform-bank-load", "new.cpf",
         {"U0", "U1", "U2"}, 4, {id("b"), id("c")}, 0, {"error-bank-load"}},
        {"the Factory ROM takes no preset", 1, 0, "perform-preset-load", "new.cpf",
         {"U0", "U1", "U2"}, 1, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeBanks(start);
        storeSelection("");
        kep::CPresetManager* manager = openFilesManager();
        ASSERT_NE(manager, nullptr);
        selectBank(manager, c.bank);
        selectPreset(manager, c.preset);
        performOk(manager, c.event, files.file(c.file));
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(messages(), std::vector<std::string>{});
        pumpAll();
        EXPECT_EQ(bankNames(manager), c.banks);
        EXPECT_EQ(selected(manager->getBankList()), c.selectedBank);
        if (c.selectedBank >= 2) {
            EXPECT_EQ(presetNames(*manager->userBanks()[c.selectedBank - 2]), c.presets);
            EXPECT_EQ(selected(manager->getPresetList()), c.selectedPreset);
        }
        // What the lists show comes from the stored list, as another window sees it.
        kep::CPresetManager* other = openFilesManager("other");
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(bankNames(other), c.banks);
        if (std::string(c.file) == "markup.cbf") {
            EXPECT_EQ(texts(manager->getBankList())[4], "(IMG=is.button#HR:Action)");
            EXPECT_EQ(texts(manager->getPresetList()), std::vector<std::string>{"(N/A)x"});
        }
        other->destroy();
        manager->destroy();
        pumpAll();
    }
}

TEST_F(PresetManagerFilesTest, DamagedTruncatedAndOversizedFilesAreRefusedWithTheLoadMessage)
{
    kep::CAudioPresetBank bank;
    bank.name = kep::CString("B");
    *bank.addPreset() = presetFilesPreset(id("Hall"));
    presetFilesWrite(files.file("good.cbf"), bank, kep::kBlockIdBank);
    presetFilesWrite(files.file("good.cpf"), presetFilesPreset(id("Hall")), kep::kBlockIdPreset);
    const std::string goodBank = readFile(files.file("good.cbf"));
    const std::string goodPreset = readFile(files.file("good.cpf"));
    // A header stating 16 MiB + 1 unpacked, with a right checksum, over a zlib stream of zeros.
    const auto huge = [](const char* blockId) {
        const std::string length = presetFilesLe32((16u << 20) + 1);
        std::string zeros((16u << 20) + 1, '\0');
        std::string packed(compressBound(zeros.size()), '\0');
        uLongf size = packed.size();
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
                  zeros.size(), 5);
        packed.resize(size);
        return std::string(blockId) + length + presetFilesLe32(kep::CZipStream::checksum(length.data(), 4)) + packed;
    };
    // A bank record that announces a preset count far beyond its bytes.
    std::string forged = presetFilesRecord(bank);
    std::memcpy(forged.data() + 4 + 1, "\xff\xff\xff\x7f", 4);
    struct Case {
        const char* what;
        std::function<std::string(const std::string& good, const char* blockId)> bytes;
    };
    const Case cases[] = {
        {"empty", [](const std::string&, const char*) { return std::string(); }},
        {"text", [](const std::string&, const char*) { return std::string("not a preset file at all"); }},
        {"truncated header", [](const std::string& good, const char*) { return good.substr(0, 10); }},
        {"truncated payload", [](const std::string& good, const char*) { return good.substr(0, good.size() - 5); }},
        {"flipped payload byte",
         [](const std::string& good, const char*) {
             std::string bytes = good;
             bytes[14] = static_cast<char>(bytes[14] ^ 0x55);
             return bytes;
         }},
        {"over 16 MiB unpacked", [&](const std::string&, const char* blockId) { return huge(blockId); }},
    };
    storeBanks({{"U0", {id("a")}}});
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    selectBank(manager, 2);
    selectPreset(manager, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool isBank : {true, false}) {
            ASSERT_TRUE(writeFile(files.file("damaged"), c.bytes(isBank ? goodBank : goodPreset, isBank ? "abnk" : "aprs")));
            performOk(manager, isBank ? "perform-bank-load" : "perform-preset-load", files.file("damaged"));
            EXPECT_EQ(shown(), std::vector<std::string>{isBank ? "error-bank-load" : "error-preset-load"});
        }
    }
    // A file that is not there, and a record that promises more presets than it holds.
    performOk(manager, "perform-bank-load", files.file("missing.cbf"));
    EXPECT_EQ(shown(), std::vector<std::string>{"error-bank-load"});
    kep::CBuffer<std::uint8_t> record;
    record.alloc(static_cast<std::int32_t>(forged.size()));
    std::memcpy(record.data(), forged.data(), forged.size());
    ASSERT_EQ(kep::CFileWriter::replaceWithCompressedData(kep::CString(files.file("forged.cbf").c_str()), record,
                                                          kep::kBlockIdBank),
              nullptr);
    performOk(manager, "perform-bank-load", files.file("forged.cbf"));
    EXPECT_EQ(shown(), std::vector<std::string>{"error-bank-load"});

    pumpAll();
    EXPECT_EQ(messages(), std::vector<std::string>{});
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{"U0"});
    EXPECT_EQ(presetNames(*manager->userBanks()[0]), std::vector<std::string>{id("a")});
}

TEST_F(PresetManagerFilesTest, ANamedPipeIsRefusedWithTheLoadMessageWithoutWaitingForAWriter)
{
    storeBanks({{"U0", {id("a")}}});
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    selectBank(manager, 2);
    selectPreset(manager, 0);
    const std::string fifo = files.file("pipe.cbf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const char* event : {"perform-bank-load", "perform-preset-load"}) {
        SCOPED_TRACE(event);
        FifoWatchdog watchdog(fifo, std::chrono::seconds(5));
        performOk(manager, event, fifo);
        EXPECT_FALSE(watchdog.fired()) << "the editor thread waited for a writer";
        EXPECT_EQ(shown(), std::vector<std::string>{std::string(event) == "perform-bank-load" ? "error-bank-load"
                                                                                              : "error-preset-load"});
    }
    pumpAll();
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{"U0"});
    EXPECT_EQ(presetNames(*manager->userBanks()[0]), std::vector<std::string>{id("a")});
}

TEST_F(PresetManagerFilesTest, BanksAndListsBeyondTheirLimitsAreRefusedSoWhatIsStoredReadsBack)
{
    // As many presets as a bank holds, and one more.
    for (const std::int32_t count : {kep::CAudioPresetBank::kMaxPresets, kep::CAudioPresetBank::kMaxPresets + 1}) {
        kep::CAudioPresetBank bank;
        bank.name = kep::CString("Full");
        for (std::int32_t i = 0; i < count; ++i) {
            *bank.addPreset() = presetFilesPreset(id("p"));
        }
        presetFilesWrite(files.file(std::to_string(count) + ".cbf"), bank, kep::kBlockIdBank);
    }
    const std::string full = files.file(std::to_string(kep::CAudioPresetBank::kMaxPresets) + ".cbf");
    const std::string over = files.file(std::to_string(kep::CAudioPresetBank::kMaxPresets + 1) + ".cbf");
    storeBanks({{"U0", {}}});
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    selectBank(manager, 2);
    performOk(manager, "perform-bank-load", over);
    EXPECT_EQ(shown(), std::vector<std::string>{"error-bank-load"});
    // A full bank fits the list; a second would take it beyond what a list holds: not stored.
    performOk(manager, "perform-bank-load", full);
    EXPECT_EQ(shown(), std::vector<std::string>{});
    performOk(manager, "perform-bank-load", full);
    // The list's own message window says why (the product's tests read it), not the bank file's.
    EXPECT_EQ(shown(), std::vector<std::string>{});
    pumpAll();
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"U0", "Full"}));
    kep::CPresetManager* reopened = openFilesManager("reopened");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(bankNames(reopened), (std::vector<std::string>{"U0", "Full"}));
    reopened->destroy();
    manager->destroy();
    pumpAll();

    // A list of as many banks as it holds takes no further one.
    storeBanks(std::vector<PresetManagerBankSpec>(kep::CPresetManager::kMaxUserBanks, PresetManagerBankSpec{"B", {}}));
    manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->runEvent(kep::CString("bank-add")), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(manager->userBanks().count(), kep::CPresetManager::kMaxUserBanks);
}

TEST_F(PresetManagerFilesTest, AChangeTheStoreCannotWriteLeavesTheListShowingWhatIsStored)
{
    storeBanks({{"U0", {id("a")}}});
    presetFilesWrite(files.file("new.cpf"), presetFilesPreset(id("New")), kep::kBlockIdPreset);
    kep::CAudioPresetBank bank;
    bank.name = kep::CString("Loaded");
    *bank.addPreset() = presetFilesPreset(id("b"));
    presetFilesWrite(files.file("bank.cbf"), bank, kep::kBlockIdBank);
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    selectBank(manager, 2);
    selectPreset(manager, 0);
    std::string folder = utf8(kep::CAppData::localStore()->getPrimaryFolder());
    folder.pop_back();
    {
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.effective()) {
            GTEST_SKIP() << "the folder stays writable";
        }
        ASSERT_EQ(manager->runEvent(kep::CString("bank-add")), nullptr);
        performOk(manager, "perform-bank-load", files.file("bank.cbf"));
        selectBank(manager, 2);
        performOk(manager, "perform-preset-load", files.file("new.cpf"));
        pumpAll();
    }
    // The list's own message window says why, not the bank file's.
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{"U0"});
    EXPECT_EQ(texts(manager->getBankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "U0"}));
    EXPECT_EQ(presetNames(*manager->userBanks()[0]), std::vector<std::string>{id("a")});
    kep::CPresetManager* reopened = openFilesManager("reopened");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(bankNames(reopened), std::vector<std::string>{"U0"});
}

TEST_F(PresetManagerFilesTest, TheSessionBankTakesALoadedPresetThroughTheRegistry)
{
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    kep::CAudioPreset current;
    master->capturePreset(current, -1);
    ASSERT_GT(current.params.count(), 0);
    kep::CAudioPreset applied = current;
    applied.name = kep::CString("OLDC:Loaded");
    presetFilesWrite(files.file("applied.cpf"), applied, kep::kBlockIdPreset);
    // An entry that the parameter cannot read: the registry refuses the preset.
    kep::CAudioPreset refused = current;
    refused.name = kep::CString(id("Broken").c_str());
    refused.params.first()->value.alloc(3);
    std::memcpy(refused.params.first()->value.data(), "bad", 3);
    presetFilesWrite(files.file("refused.cpf"), refused, kep::kBlockIdPreset);

    selectBank(manager, 0);
    performOk(manager, "perform-preset-load", files.file("applied.cpf"));
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(messages(), std::vector<std::string>{"activate-preset -1 " + id("Loaded")});
    performOk(manager, "perform-preset-load", files.file("refused.cpf"));
    EXPECT_EQ(shown(), std::vector<std::string>{"error-preset-type"});
    EXPECT_EQ(messages(), std::vector<std::string>{"activate-preset -1 " + id("Broken")});
    tick();
    EXPECT_EQ(manager->userBanks().count(), 0);
}

TEST_F(PresetManagerFilesTest, TheRegistryBanksAreWrittenWhenItsAnswerArrives)
{
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    const std::vector<std::string> factory = registryNames(true);
    selectBank(manager, 1);
    performOk(manager, "perform-bank-save", files.file("rom.cbf"));
    selectPreset(manager, 1);
    performOk(manager, "perform-preset-save", files.file("rom1.cpf"));
    // A change since the program was stored: the registry stores the state into it first.
    ParamRegistryFixture::set("bind.room", 0.875);
    kep::CAudioPreset state;
    master->capturePreset(state, -1);
    const std::int32_t current = registryCurrent();
    selectBank(manager, 0);
    performOk(manager, "perform-bank-save", files.file("session.cbf"));
    EXPECT_EQ(messages(), (std::vector<std::string>{"request-bank 0 1", "request-preset 1 1 1 -1", "request-bank 2 0"}));
    EXPECT_FALSE(std::filesystem::exists(files.file("rom.cbf")));
    EXPECT_FALSE(std::filesystem::exists(files.file("session.cbf")));
    tick();
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_TRUE(manager->pendingRequests().isEmpty());

    kep::CAudioPresetBank rom;
    ASSERT_EQ(rom.loadFile(kep::CString(files.file("rom.cbf").c_str())), nullptr);
    std::vector<std::string> names;
    for (const kep::CAudioPreset* preset : rom.presets) {
        names.emplace_back(kep::CPresetManager::presetDisplayName(preset->name).data8());
    }
    EXPECT_EQ(names, factory);
    kep::CAudioPreset one;
    ASSERT_EQ(one.loadFile(kep::CString(files.file("rom1.cpf").c_str())), nullptr);
    EXPECT_TRUE(presetFilesRecord(one) == presetFilesRecord(*rom.presets[1]));
    // The Session Bank as the registry holds it, its current program taken from the current state.
    kep::CAudioPresetBank session;
    ASSERT_EQ(session.loadFile(kep::CString(files.file("session.cbf").c_str())), nullptr);
    EXPECT_TRUE(presetFilesRecord(session) == presetFilesRecord(*master->getSessionBank()));
    ASSERT_GE(current, 0);
    ASSERT_LT(current, session.presets.count());
    state.name = session.presets[current]->name;
    EXPECT_TRUE(presetFilesRecord(*session.presets[current]) == presetFilesRecord(state));

    // An answer to a window that closed first writes nothing.
    performOk(manager, "perform-bank-save", files.file("late.cbf"));
    manager->destroy();
    tick();
    pumpAll();
    EXPECT_FALSE(std::filesystem::exists(files.file("late.cbf")));
}

TEST_F(PresetManagerFilesTest, AFailedSaveShowsTheSaveMessageAndKeepsTheOldFile)
{
    storeBanks({{"Mine", {id("A")}}});
    kep::CPresetManager* manager = openFilesManager();
    ASSERT_NE(manager, nullptr);
    selectBank(manager, 2);
    selectPreset(manager, 0);
    const std::string folder = files.file("locked");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFile(folder + "/mine.cbf", "the user's old bank"));
    ASSERT_TRUE(writeFile(folder + "/a.cpf", "the user's old preset"));
    {
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.effective()) {
            GTEST_SKIP() << "the folder stays writable";
        }
        performOk(manager, "perform-bank-save", folder + "/mine.cbf");
        performOk(manager, "perform-preset-save", folder + "/a.cpf");
        // The registry's answer meets the same folder.
        selectBank(manager, 1);
        performOk(manager, "perform-bank-save", folder + "/mine.cbf");
        tick();
    }
    EXPECT_EQ(shown(), (std::vector<std::string>{"error-bank-save", "error-bank-save", "error-preset-save"}));
    EXPECT_EQ(readFile(folder + "/mine.cbf"), "the user's old bank");
    EXPECT_EQ(readFile(folder + "/a.cpf"), "the user's old preset");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);

    // A file its owner made read-only, in a folder the user may write.
    ASSERT_EQ(::chmod((folder + "/a.cpf").c_str(), 0444), 0);
    selectBank(manager, 2);
    selectPreset(manager, 0);
    {
        WithoutPermissionOverride noOverride;
        if (!WithoutPermissionOverride::effective(folder + "/a.cpf")) {
            GTEST_SKIP() << "the file stays writable";
        }
        performOk(manager, "perform-preset-save", folder + "/a.cpf");
    }
    EXPECT_EQ(shown(), std::vector<std::string>{"error-preset-save"});
    EXPECT_EQ(readFile(folder + "/a.cpf"), "the user's old preset");
}

} // namespace
} // namespace glent::test
