// The application data stores: where items are read and written, the embedded defaults, the
// cache and reload, damaged items, change notices, atomic saves and refused keys, and changes of
// shared items that never write over what they could not read. Every test runs in an empty
// temporary preferences folder beside a fake bundle folder.

#include "Core/CAppData.h"

#include "Core/AppDataTestSupport.h"
#include "Core/CAppDataListener.h"
#include "Core/CZipStream.h"
#include "Core/FileTestSupport.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace glent::test;
using kep::CAppData;
using kep::CAppDataGlobal;
using kep::CAppDataGroup;
using kep::CAppDataLocal;
using kep::CBuffer;
using kep::CString;
using kep::kBlockIdData;
using kep::kBlockIdString;

namespace fs = std::filesystem;

// Records every notice it gets: (source, change id).
class NoticeRecorder : public kep::CAppDataListener<void> {
public:
    // The null listen runs in this destructor's body, while the notices vector still exists and
    // notify still resolves to this class. In a base destructor both would already be gone.
    ~NoticeRecorder() override { listen(nullptr, nullptr); }
    // The source is kept as a bare address for comparison and is not dereferenced, so a test may
    // pass the address of any object. Repeated notices are appended, which lets tests count them.
    void notify(const kep::CUpdateRecord* update) override { notices.emplace_back(update->source, update->changeId); }
    std::vector<std::pair<const void*, std::int64_t>> notices;
};

// The names in a folder (empty when it does not exist).
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // The error_code overload yields an end iterator for a missing folder instead of throwing,
    // which is how such a folder comes out as an empty list.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted for comparison with literal
    // lists. The order is by byte: ".list.lock" comes before "list", and upper case before lower
    // case.
    std::sort(names.begin(), names.end());
    return names;
}

// The helpers turn the store's buffer calls into std::string calls, so that tests can compare
// payloads directly. They take the store as an argument because many tests use several stores over
// the same folder, for instance one to write and a new one with an empty cache to read.
class AppDataTest : public AppDataFixture {
protected:
    // The buffer starts empty, so "" is what a test sees for a missing item, a damaged one, one of
    // another type and one stored with no bytes. Tests that must tell these apart look at the log
    // or at the file.
    static std::string load(CAppData& store, const char* key, std::uint32_t typeId, bool reload = false)
    {
        CBuffer<std::uint8_t> out;
        store.load(key, out, typeId, reload);
        return textOf(out);
    }
    static void save(CAppData& store, const char* key, const std::string& payload, std::uint32_t typeId,
                     const void* source = nullptr)
    {
        store.save(key, bytesOf(payload), source, typeId);
    }
    // The default is a visible word, so a result of "" means that the store answered with the
    // empty text and not with the caller's default.
    static std::string loadString(CAppData& store, const char* key, const char* def = "default")
    {
        return utf8(CAppData::loadString(&store, key, def));
    }
};

TEST_F(AppDataTest, TheThreeStoresLieInTheVendorGroupAndProductFolders)
{
    // The stores have to be set up before the case table below is built, since the table copies
    // the three store pointers.
    CAppData::initStores(kVendor, kGroup, kProduct);
    struct Case {
        const char* type;
        CAppData* store;
        std::string folder;
    };
    for (const Case& c : {Case{"global", CAppData::globalStore(), globalFolder()},
                          Case{"group", CAppData::groupStore(), groupFolder()},
                          Case{"local", CAppData::localStore(), localFolder()}}) {
        ASSERT_NE(c.store, nullptr) << c.type;
        EXPECT_EQ(CAppData::storeOfType(c.type), c.store);
        // The save comes before the folder checks, so the folders compared below are those that a
        // real write used. Each store saves its own type name, which would expose two stores
        // sharing one folder.
        CAppData::saveString(c.store, "where", c.type, nullptr);
        EXPECT_EQ(utf8(c.store->getPrimaryFolder()), c.folder);
        EXPECT_EQ(utf8(c.store->getFallbackFolder()), "");
        EXPECT_EQ(readItemFile(c.folder + "where", kBlockIdString), stringPayload(c.type)) << c.type;
    }
    // The lookup by type is case-sensitive, and an unknown type gives null rather than some
    // default store.
    EXPECT_EQ(CAppData::storeOfType("Global"), nullptr);
    EXPECT_EQ(CAppData::storeOfType(""), nullptr);
    // The same key has its own id in each store.
    EXPECT_EQ(CAppData::globalStore()->getChangeId("where"), 1);
    // Saving "where" in the loop gave that key id 1 in the local store, so a key first mentioned
    // here gets 2. Asking for an id is enough to assign one.
    EXPECT_EQ(CAppData::localStore()->getChangeId("other"), 2);
}

TEST_F(AppDataTest, TheEmbeddedDefaultAnswersUntilAFileHoldsTheItem)
{
    {
        // This store lives in its own scope, so that nothing it remembers can answer for the
        // second store of the same name below.
        CAppDataLocal store(kVendor, kGroup, kProduct);
        EXPECT_EQ(loadString(store, "uicolor-name"), "Gray");
        // The check looks at the root of the preferences folder, so not even the outermost folder
        // of the path may have been made by the load.
        EXPECT_TRUE(namesIn(prefs.path()).empty()) << "a load creates no folder";
        // Other stores have no such default.
        CAppDataGlobal global(kVendor, kGroup);
        EXPECT_EQ(loadString(global, "uicolor-name"), "default");
    }
    putFile(localFolder() + "uicolor-name", itemFile(stringPayload("Blue"), kBlockIdString));
    // The file is now found first, so "Blue" wins over the embedded "Gray" under the same key.
    CAppDataLocal store(kVendor, kGroup, kProduct);
    EXPECT_EQ(loadString(store, "uicolor-name"), "Blue");
}

TEST_F(AppDataTest, AnUnknownKeyReadsEmptyAndKeepsTheIdItWasGiven)
{
    CAppDataGroup store(kVendor, kGroup);
    // Ids count up from 1 in the order in which keys are first mentioned. "first" takes 1,
    // "nothing-here" takes 2 although no item exists, and asking again for either returns the same
    // number.
    EXPECT_EQ(store.getChangeId("first"), 1);
    EXPECT_EQ(load(store, "nothing-here", kBlockIdData), "");
    EXPECT_EQ(store.getChangeId("nothing-here"), 2);
    EXPECT_EQ(store.getChangeId(CString("nothing-here")), 2);
    EXPECT_EQ(store.getChangeId("first"), 1);
}

TEST_F(AppDataTest, ASaveWritesOneBlockAndNotifiesTheKeysListenersOnceWithTheSource)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    // The recorders are declared after the store and are therefore destroyed before it, so their
    // destructors run while the store still exists.
    NoticeRecorder onKey, onKeyToo, onOther;
    onKey.listenItem(&store, "window-position");
    onKeyToo.listenItem(&store, "window-position");
    onOther.listenItem(&store, "other");
    // Nothing reads this variable; its address serves as a unique source that the notices must
    // carry back.
    int me = 0;

    const std::string payload(300, 'p'); // beyond the inline room of the buffers
    save(store, "window-position", payload, kBlockIdData, &me);

    const std::int64_t id = store.getChangeId("window-position");
    using Notices = std::vector<std::pair<const void*, std::int64_t>>;
    // Comparing the whole vector checks three things together: that there was exactly one notice,
    // that it carried the source, and that it carried the id of the key.
    EXPECT_EQ(onKey.notices, (Notices{{&me, id}}));
    EXPECT_EQ(onKeyToo.notices, (Notices{{&me, id}}));
    EXPECT_TRUE(onOther.notices.empty());
    EXPECT_EQ(readItemFile(localFolder() + "window-position", kBlockIdData), payload);
    EXPECT_EQ(namesIn(localFolder()), (std::vector<std::string>{"window-position"})) << "no temporary file stays";
    EXPECT_EQ(load(store, "window-position", kBlockIdData), payload);

    // A listener may use the store from its notice.
    std::string seen;
    // This listener calls back into the store during its own notice. It asks for a reload, so it
    // sees the new payload only if the file has been replaced before the notice goes out.
    struct Reloader : kep::CAppDataListener<void> {
        ~Reloader() override { listen(nullptr, nullptr); }
        void notify(const kep::CUpdateRecord*) override
        {
            CBuffer<std::uint8_t> out;
            store->load("window-position", out, kBlockIdData, true);
            *seen = textOf(out);
        }
        CAppData* store = nullptr;
        std::string* seen = nullptr;
    } reloader;
    // Both pointers must be set before listenItem, because notify uses them without a null check.
    reloader.store = &store;
    reloader.seen = &seen;
    reloader.listenItem(&store, "window-position");
    save(store, "window-position", "second", kBlockIdData);
    EXPECT_EQ(seen, "second");
    // Two saves give two notices. The reload made inside the other listener's notice adds none, so
    // reading an item does not set off a further round of notices.
    EXPECT_EQ(onKey.notices.size(), 2u);
}

TEST_F(AppDataTest, TheCacheAnswersByTypeAndReloadReadsTheFileAgain)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    // The save also fills the cache with "A" under the data type, and the following checks rely on
    // that entry.
    save(store, "item", "A", kBlockIdData);
    // A cached item of another type reads empty; the file is not consulted.
    EXPECT_EQ(load(store, "item", kBlockIdString), "");

    // Another process replaces the file: only a reload sees it.
    putFile(localFolder() + "item", itemFile("B", kBlockIdData));
    // The three loads show the life of the cache entry: the plain load still answers "A", the
    // reload reads "B" and replaces the entry, and the next plain load answers "B" without being
    // asked to reload.
    EXPECT_EQ(load(store, "item", kBlockIdData), "A");
    EXPECT_EQ(load(store, "item", kBlockIdData, true), "B");
    EXPECT_EQ(load(store, "item", kBlockIdData), "B");

    // With reload the cache is the last resort: for a missing and for a damaged file alike.
    fs::remove(localFolder() + "item");
    // The file is gone, so "B" can come only from the entry that the earlier reload left in the
    // cache.
    EXPECT_EQ(load(store, "item", kBlockIdData, true), "B");
    putFile(localFolder() + "item", "not a block");
    EXPECT_EQ(load(store, "item", kBlockIdData, true), "B");
    EXPECT_EQ(load(store, "item", kBlockIdString, true), "") << "but only for an item of the requested type";
    // A key never read has no cache to fall back on.
    putFile(localFolder() + "fresh", "not a block");
    EXPECT_EQ(load(store, "fresh", kBlockIdData, true), "");
}

TEST_F(AppDataTest, StringItemsGiveTheDefaultWhenEmptyAndTheEmptyTextWhenUnreadable)
{
    struct Case {
        const char* what;
        std::string payload;
        const char* expected;
    };
    // A text payload starts with a four-byte count, lowest byte first. In the third case the count
    // is 9 but only 3 bytes follow; in the fourth all bits are set, which is -1 as a signed
    // number. The explicit lengths passed to std::string keep the zero bytes that a plain literal
    // would end at.
    const Case cases[] = {
        {"a text", stringPayload("Zoë"), "Zoë"},
        {"no bytes", "", "default"},
        {"a count beyond the bytes", std::string("\x09\0\0\0abc", 7), ""},
        {"a negative count", std::string("\xff\xff\xff\xff", 4), ""},
        {"less than a count", std::string("\x01", 1), ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a key of its own, from text-0 to text-4, so no file of an earlier case is
        // read again.
        const std::string key = "text-" + std::to_string(n++);
        putFile(localFolder() + key, itemFile(c.payload, kBlockIdString));
        CAppDataLocal store(kVendor, kGroup, kProduct);
        // No bytes count as nothing stored and give the caller's default, while bytes that do not
        // form a text give "". A caller can thus receive the empty text although it passed a
        // default.
        EXPECT_EQ(utf8(CAppData::loadString(&store, kstr(key), "default")), c.expected) << c.what;
    }
    EXPECT_NE(log.text().find("holds no text"), std::string::npos);
    // A null store is accepted and simply yields the default, so callers can ask before the stores
    // are set up.
    EXPECT_EQ(utf8(CAppData::loadString(nullptr, "x", "default")), "default");

    // Text round trip, wide characters included.
    CAppDataLocal store(kVendor, kGroup, kProduct);
    CAppData::saveString(&store, "wide", kstr("Grün \u4e2d"), nullptr);
    // A second store reads the text back, because the first would answer from its cache and the
    // file's encoding would go untested.
    CAppDataLocal fresh(kVendor, kGroup, kProduct);
    EXPECT_EQ(utf8(CAppData::loadString(&fresh, "wide", "")), "Grün \u4e2d");
}

TEST_F(AppDataTest, ADamagedItemReadsEmptyIsLoggedAndHidesTheLaterPlaces)
{
    const std::string good = itemFile(stringPayload("Blue"), kBlockIdString);
    std::string badChecksum = good;
    // Byte 8 is the first byte of the checksum field, as the forged file in the limit test below
    // also shows. Flipping one bit there leaves the length and the packed data intact, so the
    // checksum alone is at fault.
    badChecksum[8] ^= 0x01;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case breaks the file at a different stage of reading. The last keeps 14 bytes: the
    // fields up to the end of the checksum at byte 11, and two bytes beyond them.
    const Case cases[] = {
        {"garbage", "garbage"},
        {"an empty file", ""},
        {"another block id", itemFile(stringPayload("Blue"), kBlockIdData)},
        {"a wrong checksum", badChecksum},
        {"a cut zlib stream", good.substr(0, 14)},
    };
    // A bundle-side item and the embedded default exist too.
    putFile(bundle.file("Glent/uicolor-name"), itemFile(stringPayload("Red"), kBlockIdString));
    for (const Case& c : cases) {
        putFile(localFolder() + "uicolor-name", c.bytes);
        // A new store for each case starts with an empty cache; otherwise a later case might be
        // answered without reading its file.
        CAppDataLocal store(kVendor, kGroup, kProduct);
        // Neither "Red" from beside the bundle nor the embedded "Gray" may appear. The search
        // stops at the first place that has a file, even a damaged one, so a user's broken setting
        // is not silently replaced by an older value.
        EXPECT_EQ(loadString(store, "uicolor-name", "caller's default"), "caller's default") << c.what;
        EXPECT_EQ(load(store, "uicolor-name", kBlockIdString), "") << c.what;
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("Application data item \"" + localFolder() + "uicolor-name\" is damaged"), std::string::npos)
        << text;
    EXPECT_NE(text.find("(expected "), std::string::npos) << "the block reader's reason is logged too";
}

TEST_F(AppDataTest, TheLocalStoreReadsTheProductFolderBesideTheBundle)
{
    // One item lies only beside the bundle and one lies in both places. The first shows that the
    // place is searched, the second that the user's folder comes before it.
    putFile(bundle.file("Glent/shipped"), itemFile("from the bundle", kBlockIdData));
    putFile(bundle.file("Glent/both"), itemFile("from the bundle", kBlockIdData));
    putFile(localFolder() + "both", itemFile("from the user", kBlockIdData));
    CAppDataLocal store(kVendor, kGroup, kProduct);
    EXPECT_EQ(load(store, "shipped", kBlockIdData), "from the bundle");
    EXPECT_EQ(load(store, "both", kBlockIdData), "from the user");
    EXPECT_EQ(utf8(store.getBundleSideFolder()), bundle.path() + "/Glent/");
    // Saves go to the user's folder, never beside the bundle.
    save(store, "shipped", "changed", kBlockIdData);
    EXPECT_EQ(readItemFile(bundle.file("Glent/shipped"), kBlockIdData), "from the bundle");
    // After the save the key exists in both places, the shipped file unchanged and the user's copy
    // in front of it for later loads.
    EXPECT_EQ(readItemFile(localFolder() + "shipped", kBlockIdData), "changed");

    // Only the local store looks beside the bundle.
    putFile(bundle.file("Glent/group-item"), itemFile("x", kBlockIdData));
    CAppDataGroup group(kVendor, kGroup);
    EXPECT_EQ(load(group, "group-item", kBlockIdData), "");
    EXPECT_EQ(utf8(group.getBundleSideFolder()), "");
}

TEST_F(AppDataTest, ASettingsFolderBesideTheBundleMakesTheInstallationPortable)
{
    // The folder has to exist before a store first works out its folders; the last test shows that
    // one made afterwards is not noticed.
    fs::create_directories(bundle.file("Drovask Settings"));
    putFile(groupFolder() + "user-only", itemFile("from the user", kBlockIdData));
    putFile(groupFolder() + "both", itemFile("from the user", kBlockIdData));
    putFile(bundle.file("Drovask Settings/Audio Plug-Ins/both"), itemFile("portable", kBlockIdData));

    CAppDataGroup store(kVendor, kGroup);
    // The save is this store's first use, and with the settings folder present it writes there
    // instead of in the preferences folder.
    save(store, "written", "new", kBlockIdData);
    EXPECT_EQ(readItemFile(bundle.file("Drovask Settings/Audio Plug-Ins/written"), kBlockIdData), "new");
    EXPECT_FALSE(fs::exists(groupFolder() + "written"));
    EXPECT_EQ(utf8(store.getPrimaryFolder()), bundle.path() + "/Drovask Settings/Audio Plug-Ins/");
    // The usual preferences folder becomes the fallback: it is still read for items the portable
    // folder lacks, but the save above left it untouched.
    EXPECT_EQ(utf8(store.getFallbackFolder()), groupFolder());

    CAppDataGroup reader(kVendor, kGroup);
    EXPECT_EQ(load(reader, "user-only", kBlockIdData), "from the user");
    EXPECT_EQ(load(reader, "both", kBlockIdData), "portable");

    // Without a preferences folder the portable folder still works, with no fallback.
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    CAppDataGlobal global(kVendor, kGroup);
    CAppData::saveString(&global, "key", "v", nullptr);
    EXPECT_EQ(readItemFile(bundle.file("Drovask Settings/key"), kBlockIdString), stringPayload("v"));
    EXPECT_EQ(utf8(global.getFallbackFolder()), "");
}

TEST_F(AppDataTest, WhenThePrimaryFolderCannotBeMadeSavesAreDroppedAndLoadsGoOn)
{
    // A path that runs through a regular file cannot be created by any user. Permission bits would
    // not do here, because root passes over them.
    putFile(prefs.file("blocker"), "a file where a folder should be");
    ScopedEnv config("XDG_CONFIG_HOME", prefs.file("blocker/config"));
    putFile(bundle.file("Glent/shipped"), itemFile("from the bundle", kBlockIdData));

    CAppDataLocal store(kVendor, kGroup, kProduct);
    NoticeRecorder listener;
    listener.listenItem(&store, "shipped");
    save(store, "shipped", "lost", kBlockIdData);
    // The second save is there for the log check at the end: the folder problem must be reported
    // once and not again for each dropped save.
    save(store, "shipped", "lost again", kBlockIdData);
    EXPECT_TRUE(listener.notices.empty());
    EXPECT_FALSE(store.isFolderReady());
    // Had the dropped value been cached, this load would return "lost again", and the program
    // would show a setting that vanishes at the next start.
    EXPECT_EQ(load(store, "shipped", kBlockIdData), "from the bundle") << "a dropped save is not cached";
    EXPECT_EQ(loadString(store, "uicolor-name"), "Gray");

    const std::string text = log.text();
    const std::string message = "cannot be created";
    ASSERT_NE(text.find(message), std::string::npos) << text;
    // The second search starts one character after the first hit, so it finds any further copy of
    // the message.
    EXPECT_EQ(text.find(message, text.find(message) + 1), std::string::npos) << "logged once per store";
}

TEST_F(AppDataTest, WithoutAnyFolderTheStoreNeverLooksInTheWorkingFolder)
{
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    kep::CAppData::setBundleFolder(kep::CString("relative/bundle/folder"));
    EXPECT_EQ(utf8(CAppData::getBundleFolder()), "") << "a relative bundle folder counts as none";

    TempDir work;
    // These two files are bait. An empty folder joined with the key would give the plain relative
    // name, which the system resolves against the working folder; the second name has the store's
    // type in front of the key.
    putFile(work.file("uicolor-name"), itemFile(stringPayload("from the working folder"), kBlockIdString));
    putFile(work.file("AppDataLocal_uicolor-name"), itemFile(stringPayload("from the working folder"), kBlockIdString));
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is changed just around the store
    // calls and put back before the results are checked.
    fs::current_path(work.path());

    CAppDataLocal store(kVendor, kGroup, kProduct);
    const std::string loaded = loadString(store, "uicolor-name");
    save(store, "written", "x", kBlockIdData);
    fs::current_path(previous);

    EXPECT_EQ(loaded, "Gray");
    EXPECT_EQ(utf8(store.getPrimaryFolder()), "");
    // The list still holds only the two bait files, so the save of "written" did not land in the
    // working folder either.
    EXPECT_EQ(namesIn(work.path()), (std::vector<std::string>{"AppDataLocal_uicolor-name", "uicolor-name"}));
    EXPECT_NE(log.text().find("No folder for the application data"), std::string::npos);
}

TEST_F(AppDataTest, KeysThatWouldLeaveTheStoreFolderAreRefused)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    save(store, "valid", "v", kBlockIdData); // makes the folder
    putFile(groupFolder() + "outside", itemFile("secret", kBlockIdData));
    NoticeRecorder listener;
    // This key is "valid", a zero character and "x". Code that stopped at the zero would take it
    // for the existing key "valid" and overwrite that item, which the later load of "v" would
    // reveal.
    CString withZero("valid");
    withZero.appendChar(0);
    withZero.appendText("x");
    const CString keys[] = {CString(""), CString("."), CString(".."), CString("../outside"), CString("a/b"),
                            CString("..\\outside"), withZero};
    for (const CString& key : keys) {
        EXPECT_FALSE(CAppData::isValidKey(key)) << utf8(key);
        // Listening on a refused key is tried as well, so that a save which was refused but still
        // sent its notice would be caught.
        listener.listenItem(&store, key);
        store.save(key, bytesOf("written"), nullptr, kBlockIdData);
        CBuffer<std::uint8_t> out;
        store.load(key, out, kBlockIdData, false);
        EXPECT_EQ(out.size(), 0) << utf8(key);
    }
    EXPECT_TRUE(listener.notices.empty());
    // The local folder lies directly inside the group folder, so "../outside" would reach exactly
    // this file if the key were joined to the path unchecked.
    EXPECT_EQ(readItemFile(groupFolder() + "outside", kBlockIdData), "secret");
    EXPECT_EQ(namesIn(localFolder()), (std::vector<std::string>{"valid"}));
    EXPECT_EQ(load(store, "valid", kBlockIdData), "v");
    EXPECT_NE(log.text().find("Invalid application data key \"../outside\" refused."), std::string::npos);
    // Names that merely look odd are fine.
    for (const char* key : {"...", ".hidden", "a b", "x.."}) {
        EXPECT_TRUE(CAppData::isValidKey(key)) << key;
    }
}

TEST_F(AppDataTest, AFailedWriteIsLoggedKeepsTheCacheAndNotifiesNobody)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    save(store, "item", "old", kBlockIdData);
    // A folder in the item's place: the new file cannot be renamed over it.
    fs::remove(localFolder() + "item");
    // The inner folder makes "item" a folder that is not empty, so neither a rename over it nor a
    // plain removal can clear the way for the new file.
    fs::create_directories(localFolder() + "item/inside");
    NoticeRecorder listener;
    listener.listenItem(&store, "item");
    save(store, "item", "new", kBlockIdData);

    EXPECT_TRUE(listener.notices.empty());
    // Here the cache keeps the new value, unlike a save dropped for want of a folder. The running
    // program goes on with "new", although no file holds it and no listener was told.
    EXPECT_EQ(load(store, "item", kBlockIdData), "new");
    EXPECT_NE(log.text().find("Application data item \"" + localFolder() + "item\" could not be saved."),
              std::string::npos)
        << log.text();
    EXPECT_EQ(namesIn(localFolder()), (std::vector<std::string>{"item"})) << "the temporary file is removed";
}

TEST_F(AppDataTest, AModifyChangesWhatIsStoredNowAndAFailedOneChangesNothing)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    save(store, "list", "a", kBlockIdData);
    // Another process rewrites the file; this store's cache still holds "a".
    putFile(localFolder() + "list", itemFile("ab", kBlockIdData));
    NoticeRecorder listener;
    listener.listenItem(&store, "list");
    // The listener passes itself as the source and still receives its notice, as the count of one
    // below confirms.
    ASSERT_EQ(store.modify("list", kBlockIdData, &listener, appendToken("c")), nullptr);
    // The result tells where the change started: "abc" comes from the file's "ab", whereas the
    // stale cache entry "a" would have given "ac".
    EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "abc");
    EXPECT_EQ(load(store, "list", kBlockIdData), "abc");
    EXPECT_EQ(listener.notices.size(), 1u);
    // Nothing stored yet: the change starts from nothing.
    ASSERT_EQ(store.modify("fresh", kBlockIdData, nullptr, appendToken("x")), nullptr);
    EXPECT_EQ(load(store, "fresh", kBlockIdData), "x");

    // A change that fails, a payload beyond the limit, a folder the store may not write: the file,
    // the cache and the listeners stay as they were, and the caller hears of it.
    const CAppData::CItemChange failing = [](const CBuffer<std::uint8_t>&, CBuffer<std::uint8_t>&) {
        return kep::makeError(nullptr, "test", 1, kep::emptyString, "@test_refused Refused.");
    };
    const CAppData::CItemChange tooLarge = [](const CBuffer<std::uint8_t>&, CBuffer<std::uint8_t>& out) {
        // The change itself succeeds and merely produces one byte too many, 67108864 + 1, so the
        // refusal must come from modify's own size check after the change has run.
        out.alloc(CAppData::kMaxItemBytes + 1);
        return static_cast<kep::CError*>(nullptr);
    };
    EXPECT_EQ(takeMessage(store.modify("list", kBlockIdData, nullptr, failing)), "Refused.");
    EXPECT_EQ(takeMessage(store.modify("list", kBlockIdData, nullptr, tooLarge)),
              "Application data item \"list\" of 67108865 bytes refused (at most 67108864).");
    // The marker stands for a check that could not be made, since permission bits may not hold
    // back the user running the tests. It keeps that case apart from an empty message, which would
    // mean the change went through.
    std::string readOnlyMessage = "<skipped>";
    {
        // The trailing slash is cut off to give the plain folder path. The inner scope ends the
        // read-only state before the files are read and listed below.
        ReadOnlyFolder readOnly(localFolder().substr(0, localFolder().size() - 1));
        if (readOnly.effective()) {
            readOnlyMessage = takeMessage(store.modify("list", kBlockIdData, nullptr, appendToken("d")));
        }
    }
    if (readOnlyMessage != "<skipped>") {
        EXPECT_EQ(readOnlyMessage, "\"" + localFolder() + "list\" could not be saved: the folder is read-only.");
    }
    EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "abc");
    EXPECT_EQ(load(store, "list", kBlockIdData), "abc");
    EXPECT_EQ(listener.notices.size(), 1u);
    // Each modified key leaves a lock file named after it, even after success, while plain saves
    // leave none, as the save test shows. No temporary file remains from the failed changes.
    EXPECT_EQ(namesIn(localFolder()), (std::vector<std::string>{".fresh.lock", ".list.lock", "fresh", "list"}));
}

// A check for modify that refuses payloads of more than ten bytes, as a caller refuses a list
// beyond its limits.
kep::CError* refuseLongPayloads(const CBuffer<std::uint8_t>& stored)
{
    // Ten bytes still pass and eleven are refused. The check sees the payload as stored, before
    // the change is applied to it.
    if (stored.size() <= 10) {
        return nullptr;
    }
    return kep::makeError(nullptr, "test", 1, kep::emptyString, "@test_tooLong Refused: %1 bytes.",
                          CString::initInt(stored.size()));
}

TEST_F(AppDataTest, AModifySetsAsideAStoredItemItCannotReadInsteadOfWritingOverIt)
{
    struct Case {
        const char* key;
        std::string bytes;  // the file as another process left it
        std::string reason; // in the report ("" : any)
    };
    const Case cases[] = {
        {"damaged", "no block at all", ""},
        {"other-type", itemFile("a text", kBlockIdString), ""},
        {"refused", itemFile(std::string(40, 'x'), kBlockIdData), "Refused: 40 bytes"},
    };
    CAppDataLocal store(kVendor, kGroup, kProduct);
    CAppData::CModifyOptions options;
    // With this check modify treats a well-formed payload of the right type as unreadable when the
    // caller cannot accept it, just like a damaged file.
    options.check = refuseLongPayloads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        putFile(localFolder() + c.key, c.bytes);
        CAppData::CModifyReport report;
        ASSERT_EQ(store.modify(c.key, kBlockIdData, nullptr, appendToken("mine"), options, &report), nullptr);

        const std::string aside = utf8(report.setAsidePath);
        // rfind with position 0 looks for a match at the very start only, so this tests the
        // prefix. What follows "unreadable-" is left open.
        EXPECT_EQ(aside.rfind(localFolder() + c.key + ".unreadable-", 0), 0u) << aside;
        EXPECT_EQ(readFile(aside), c.bytes) << "set aside byte for byte";
        EXPECT_EQ(readItemFile(localFolder() + c.key, kBlockIdData), "mine") << "the change starts from nothing";
        if (!c.reason.empty()) {
            // The message ends with a full stop, but the reason in the report comes without it,
            // which lets it be placed inside a longer sentence.
            EXPECT_EQ(utf8(report.setAsideReason), c.reason);
        }
        EXPECT_FALSE(report.setAsideReason.isEmpty());
        EXPECT_NE(log.text().find("was set aside as \"" + aside + "\""), std::string::npos) << log.text();
    }
    // A later place that the check refuses is only not taken: it is never written.
    fs::create_directories(bundle.file("Drovask Settings"));
    putFile(localFolder() + "elsewhere", itemFile(std::string(20, 'y'), kBlockIdData));
    // A new store is needed, because the first one settled on its folders before the settings
    // folder existed. For this one the local folder is merely the fallback.
    CAppDataLocal portable(kVendor, kGroup, kProduct);
    CAppData::CModifyReport report;
    // The 20 stored bytes exceed the check's limit of ten, so the change starts from nothing and
    // "mine" goes to the primary folder. Nothing is set aside, since the refused file is not in
    // the place being written.
    ASSERT_EQ(portable.modify("elsewhere", kBlockIdData, nullptr, appendToken("mine"), options, &report), nullptr);
    EXPECT_TRUE(report.setAsidePath.isEmpty());
    EXPECT_EQ(readItemFile(localFolder() + "elsewhere", kBlockIdData), std::string(20, 'y'));
    EXPECT_EQ(readItemFile(bundle.file("Drovask Settings/Audio Plug-Ins/Glent/elsewhere"), kBlockIdData), "mine");
}

TEST_F(AppDataTest, AModifyChangesNothingWhenTheStoredItemIsThereButCannotBeOpened)
{
    // A portable installation, so that a second place holds the item too: it must not stand in.
    fs::create_directories(bundle.file("Drovask Settings"));
    const std::string primaryFolder = bundle.file("Drovask Settings/Audio Plug-Ins/Glent/");
    putFile(localFolder() + "list", itemFile("fallback", kBlockIdData));
    const std::string kept = itemFile("mine", kBlockIdData);
    putFile(primaryFolder + "list", kept);
    ASSERT_EQ(::mkfifo((primaryFolder + "pipe").c_str(), 0644), 0);
    putFile(localFolder() + "pipe", itemFile("fallback", kBlockIdData));

    CAppDataLocal store(kVendor, kGroup, kProduct);
    bool changed = false;
    // The flag records whether modify called the change at all. An unchanged file alone would not
    // show that, because the change might have run and its result been dropped later.
    const CAppData::CItemChange change = [&changed](const CBuffer<std::uint8_t>&, CBuffer<std::uint8_t>& out) {
        changed = true;
        out = bytesOf("new");
        return static_cast<kep::CError*>(nullptr);
    };
    CAppData::CModifyReport report;
    std::string message;
    // Write-only: it cannot be read, though it could be written over.
    ASSERT_EQ(::chmod((primaryFolder + "list").c_str(), 0200), 0);
    {
        // The permission bits stop this thread as they stop a user (root included).
        WithoutPermissionOverride noOverride;
        // The test opens the file itself first, to prove that the permission bits really take
        // effect here. errno is copied at once, as the assertion code that follows may alter it.
        const int fd = ::open((primaryFolder + "list").c_str(), O_RDONLY);
        const int openError = errno;
        ASSERT_LT(fd, 0) << "the file must not open for this test";
        ASSERT_EQ(openError, EACCES);
        message = takeMessage(store.modify("list", kBlockIdData, nullptr, change, CAppData::CModifyOptions(), &report));
    }
    // The read permission must be back before the file's bytes are compared below.
    ASSERT_EQ(::chmod((primaryFolder + "list").c_str(), 0644), 0);
    EXPECT_EQ(message, "Unable to open file '" + primaryFolder + "list' for reading (error 13).");
    EXPECT_TRUE(report.unreadable);
    EXPECT_FALSE(changed) << "nothing was read in its stead";
    // An unreadable block is set aside and replaced, but a file that cannot be opened may hold
    // good data, so it stays where it is, byte for byte.
    EXPECT_EQ(readFile(primaryFolder + "list"), kept);
    EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "fallback");

    // A named pipe in the item's place: refused at once, nothing waits for a writer.
    FifoWatchdog watchdog(primaryFolder + "pipe", std::chrono::seconds(5));
    kep::CErrorPtr err(store.modify("pipe", kBlockIdData, nullptr, change, CAppData::CModifyOptions(), &report));
    ASSERT_NE(err, nullptr);
    EXPECT_NE(utf8(kep::errorToText(err.get())).find("\"" + primaryFolder + "pipe\" is there but cannot be read"),
              std::string::npos);
    EXPECT_TRUE(report.unreadable);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(fs::is_fifo(primaryFolder + "pipe"));
    // Only the two lock files have been added. There is no name with ".unreadable-", so neither
    // item was set aside.
    EXPECT_EQ(namesIn(primaryFolder), (std::vector<std::string>{".list.lock", ".pipe.lock", "list", "pipe"}));
}

TEST_F(AppDataTest, AModifyAskedNotToWaitReturnsAtOnceWhileAnotherProcessHoldsTheItemsLock)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    save(store, "list", "a", kBlockIdData);
    CAppData::CModifyOptions options;
    // A timeout of zero asks for a single try at the lock, so the call fails at once instead of
    // waiting for the holder below.
    options.lockTimeoutMilliseconds = 0;
    CAppData::CModifyReport report;
    {
        // The lock is taken on the same dot-file that modify uses for the key "list". The holder
        // is a separate process, and the inner scope ends its hold before the second attempt.
        ChildLockHolder holder(localFolder() + ".list.lock", ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(takeMessage(store.modify("list", kBlockIdData, nullptr, appendToken("b"), options, &report)),
                  "The lock '" + localFolder() + ".list.lock' is held by another process.");
        EXPECT_TRUE(report.lockBusy);
        EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "a");
    }
    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendToken("b"), options, &report), nullptr);
    // The same report object is passed again, so the flag set by the first call must be cleared by
    // the second.
    EXPECT_FALSE(report.lockBusy);
    // "ab" shows that the change was applied once; had the refused call left anything behind, the
    // result would be "abb".
    EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "ab");
}

TEST_F(AppDataTest, AStoreFolderRemovedWhileTheStoreLivesIsMadeAgainByTheNextChange)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    save(store, "list", "a", kBlockIdData);
    save(store, "setting", "s", kBlockIdData);
    fs::remove_all(prefs.path() + "/Drovask");
    // The cache still holds "a" from the save, but modify starts from what is on disk. With the
    // file gone it starts from nothing, hence "b" and not "ab".
    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendToken("b")), nullptr);
    EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "b") << "what went with the folder is gone";
    fs::remove_all(prefs.path() + "/Drovask");
    // A plain save has to recreate the folder too, although this store had already found it ready
    // earlier.
    save(store, "setting", "t", kBlockIdData);
    EXPECT_EQ(readItemFile(localFolder() + "setting", kBlockIdData), "t");
}

TEST_F(AppDataTest, ItemsBeyondTheLimitAreRefusedBeforeTheyAreUnpacked)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    save(store, "big", "kept", kBlockIdData);
    save(store, "big", std::string(static_cast<std::size_t>(CAppData::kMaxItemBytes) + 1, 'x'), kBlockIdData);
    EXPECT_NE(log.text().find("Application data item \"big\" of 67108865 bytes refused (at most 67108864)."),
              std::string::npos)
        << log.text();
    // The refused save must have touched neither the file nor the cache, because a reload uses the
    // file first and the cache after it.
    EXPECT_EQ(load(store, "big", kBlockIdData, true), "kept");
    // A file stating one byte more than an item holds, its checksum right, over a small stream.
    const std::uint32_t length = CAppData::kMaxItemBytes + 1;
    // The checksum covers the four length bytes, not the data. It is computed anew for the false
    // length, so that the block fails on its size and not as a damaged one.
    const std::uint32_t checksum = kep::CZipStream::checksum(&length, 4);
    std::string forged = itemFile("x", kBlockIdData);
    // The length lies at bytes 4 to 7 and its checksum at bytes 8 to 11. Both are replaced in
    // place, so the small packed stream of "x" behind them stays as it was.
    forged.replace(4, 4, reinterpret_cast<const char*>(&length), 4);
    forged.replace(8, 4, reinterpret_cast<const char*>(&checksum), 4);
    putFile(localFolder() + "forged", forged);
    EXPECT_EQ(load(store, "forged", kBlockIdData), "");
    EXPECT_NE(log.text().find("Uncompressed length 67108865 exceeds the limit of 67108864 bytes"), std::string::npos)
        << log.text();
}

TEST_F(AppDataTest, TheBundleFolderGetsItsTrailingSlashAndIsReadAtTheFirstUse)
{
    // A path that already ends in a slash must not get a second one, and the same path without it
    // must come out equal.
    CAppData::setBundleFolder(kstr(bundle.path() + "/"));
    EXPECT_EQ(utf8(CAppData::getBundleFolder()), bundle.path() + "/");
    CAppData::setBundleFolder(kstr(bundle.path()));
    EXPECT_EQ(utf8(CAppData::getBundleFolder()), bundle.path() + "/");

    CAppDataGlobal store(kVendor, kGroup);
    // This load finds nothing, but as the store's first use it fixes the folders before the
    // settings folder is made.
    EXPECT_EQ(load(store, "x", kBlockIdData), "");
    fs::create_directories(bundle.file("Drovask Settings"));
    save(store, "x", "y", kBlockIdData);
    EXPECT_EQ(utf8(store.getPrimaryFolder()), globalFolder()) << "the folders are resolved once";
}

} // namespace
