/*
 * Checks the free text helpers (formatMessage, matchWildcard, parseUUID) and the CSystem functions
 * for paths, files, error text and notices. Much of it is tables of input and expected result, run
 * in a loop that prints the failing input. The file tests work in a temporary folder held by a
 * fixture, and a second fixture builds on that one to lay out the tree that collectFiles walks.
 * Errors come back as pointers: the tests hold those from collectFiles in a CErrorPtr, while the
 * functions ending in AndFree are handed the raw pointer. Tests that route notices to the log set
 * the writer back to null before they end.
 */
#include "Core/CSystem.h"

#include "Core/LogCapture.h"
#include "Core/TextTestSupport.h"
#include "Platform/Notice.h"
#include "support/RenameFaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kep;
using glent::test::codes;

// formatMessage takes an array of string pointers and a count, so this builds the array from the
// vector. The pointers refer to the elements of args, which outlive the call.
CString format(const CString& text, const std::vector<CString>& args)
{
    std::vector<const CString*> pointers;
    for (const CString& a : args) {
        pointers.push_back(&a);
    }
    return formatMessage(text, pointers.data(), static_cast<int>(pointers.size()));
}

TEST(FormatMessage, Placeholders)
{
    // Nine arguments are as many as the one-digit placeholders can address. With them "%10" gives
    // argument 1 followed by a literal 0, not a tenth argument.
    const std::vector<CString> nine = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    struct Case {
        const char* text;
        std::vector<CString> args;
        const char* expected;
    } cases[] = {
        {"a%%b %1 %3 %x %12", {"X", "Y"}, "a%b X   X2"}, // "%12" is "%1" and "2"
        {"ends in %", {}, "ends in "},
        {"%2%1", {"a", "b"}, "ba"},
        {"%1%2%3%4%5%6%7%8%9", nine, "123456789"},
        {"%10", nine, "10"},                    // one digit only
        {"%0 %a %%%", {"X"}, "  %"},            // unknown placeholders leave nothing
        {"%1 and %1", {"100%1"}, "100%1 and 100%1"}, // arguments are not expanded
        {"%5", {"a", "b", "", "d", "e"}, "e"},
        {"%3", {"a", "b", ""}, ""},
        {"no placeholders", {"unused"}, "no placeholders"},
        {"", {"X"}, ""},
    };
    for (const Case& c : cases) {
        const CString result = format(c.text, c.args);
        EXPECT_TRUE(result == c.expected) << c.text << " gave " << result.data8();
        // None of these cases holds a wide character, so each result has to stay in 8-bit storage.
        EXPECT_FALSE(result.isWide()) << c.text;
    }
}

TEST(FormatMessage, WidensOnlyWhenAWideCharacterOrArgumentEnters)
{
    const CString wideArg = CString::initWideText(U"\u20AC");
    CString result = format("price %1", {wideArg});
    EXPECT_TRUE(result.isWide());
    EXPECT_EQ(codes(result), U"price \u20AC");

    // A wide argument that the text does not use leaves the result 8-bit.
    EXPECT_FALSE(format("plain", {wideArg}).isWide());

    // The lone "%" at the end vanishes in wide text just as it does in 8-bit text, which leaves
    // the omega, a blank and the x.
    result = format(CString::initWideText(U"\u03A9 %1%"), {"x"});
    EXPECT_TRUE(result.isWide());
    EXPECT_EQ(codes(result), U"\u03A9 x");

    // A wide text whose characters all fit 8 bits gives an 8-bit result.
    CString narrowable("a%1");
    // Widening changes the storage but not the characters, so this is still "a%1". The result's
    // width therefore follows from the characters that enter it, not from the width of the format
    // text.
    narrowable.makeWide(narrowable.length());
    result = format(narrowable, {"b"});
    EXPECT_FALSE(result.isWide());
    EXPECT_TRUE(result == "ab");
}

// Gives the same characters in wide storage, so that one table of cases can be run through each
// mix of widths.
CString systemWide(const char* text)
{
    CString s(text);
    s.makeWide(s.length());
    return s;
}

// The matcher as first written: recursive, trying every split at each "*". Exponential on some
// masks, but an independent statement of what a match is.
bool referenceMatch(const std::string& text, const std::string& mask, std::size_t t, std::size_t k)
{
    // A used-up mask matches only if the text is used up too, which is why "a" fails against an
    // empty mask.
    if (k == mask.size()) {
        return t == text.size();
    }
    if (mask[k] == '*') {
        // A run of stars means the same as one star. Skipping the whole run leaves k at a
        // character that is not a star, or at the end of the mask, where the star takes whatever
        // text remains, even none.
        while (k < mask.size() && mask[k] == '*') {
            ++k;
        }
        if (k == mask.size()) {
            return true;
        }
        // Tries each length the star could take. The split at the very end of the text is left out
        // because mask[k] is no star here and needs a character: "" against "*?" runs no round and
        // gives false.
        for (std::size_t p = t; p < text.size(); ++p) {
            if (referenceMatch(text, mask, p, k)) {
                return true;
            }
        }
        return false;
    }
    // Anything but a star needs one character of text. This check also has to come before text[t]
    // is read below.
    if (t == text.size()) {
        return false;
    }
    return (mask[k] == '?' || mask[k] == text[t]) && referenceMatch(text, mask, t + 1, k + 1);
}

// Every word over the alphabet up to maxLength characters.
std::vector<std::string> words(const std::string& alphabet, std::size_t maxLength)
{
    std::vector<std::string> out = {""};
    // The list is its own work queue: words are appended while it is walked, so shorter ones come
    // first. An index is used because push_back may move the elements and would invalidate
    // iterators. It ends because words of full length are not extended. For "ab" and 2 the order
    // is "", a, b, aa, ab, ba, bb.
    for (std::size_t begin = 0; begin < out.size(); ++begin) {
        if (out[begin].size() < maxLength) {
            for (char c : alphabet) {
                out.push_back(out[begin] + c);
            }
        }
    }
    return out;
}

TEST(MatchWildcard, Cases)
{
    struct Case {
        const char* text;
        const char* mask;
        bool match;
    } cases[] = {
        {"x.cpf", "*.cpf", true}, {".cpf", "*.cpf", true}, {"x.cpfx", "*.cpf", false},
        {"ac", "a?c", false},     {"abc", "a?c", true},    {"", "*", true},
        {"ab", "**b", true},      {"", "*?", false},       {"a", "*?", true},
        {"", "", true},           {"a", "", false},        {"ABC", "abc", false},
        {"abcbd", "a*b?", true},  {"abcbde", "a*b?", false}, {"mississippi", "m*iss*ppi", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchWildcard(c.text, c.mask), c.match) << c.text << " / " << c.mask;
        // All four width combinations behave alike.
        EXPECT_EQ(matchWildcard(systemWide(c.text), c.mask), c.match) << c.text << " / " << c.mask;
        EXPECT_EQ(matchWildcard(c.text, systemWide(c.mask)), c.match) << c.text << " / " << c.mask;
        EXPECT_EQ(matchWildcard(systemWide(c.text), systemWide(c.mask)), c.match) << c.text << " / " << c.mask;
    }
    // Codes are compared across widths.
    EXPECT_TRUE(matchWildcard(CString::initWideText(U"\u20AC.txt"), CString::initWideText(U"?.txt")));
    // U+0141 has the low byte 0x41, the code of "A", so a comparison that cut codes to 8 bits
    // would wrongly match here.
    EXPECT_FALSE(matchWildcard(CString::initWideText(U"\u0141"), "A")); // no narrowing
}

TEST(MatchWildcard, StartsAtTheGivenPosition)
{
    // Position 6 is the dot, so only ".cpf" is matched. The mask "x.cpf" below fails although an x
    // stands just before that position.
    EXPECT_TRUE(matchWildcard("prefix.cpf", "*.cpf", 6));
    EXPECT_TRUE(matchWildcard("prefix.cpf", ".cpf", 6));
    EXPECT_FALSE(matchWildcard("prefix.cpf", "x.cpf", 6));
    // A start equal to the length leaves an empty rest, which an empty mask and a lone star both
    // match.
    EXPECT_TRUE(matchWildcard("abc", "", 3));
    EXPECT_TRUE(matchWildcard("abc", "*", 3));
}

TEST(MatchWildcard, AgreesWithTheRecursiveDefinitionOnEveryShortCase)
{
    // The masks mix both letters with both wildcards, while the texts use the letters alone, so a
    // star or question mark in a mask never meets itself in a text.
    const std::vector<std::string> masks = words("ab*?", 5);
    const std::vector<std::string> texts = words("ab", 6);
    int checked = 0;
    for (const std::string& mask : masks) {
        const CString m(mask.c_str());
        for (const std::string& text : texts) {
            const bool expected = referenceMatch(text, mask, 0, 0);
            ASSERT_EQ(matchWildcard(CString(text.c_str()), m), expected) << "'" << text << "' / '" << mask << "'";
            ++checked;
        }
    }
    // Guards against a word list that came out short. Four symbols up to length 5 give
    // 1+4+16+64+256+1024 = 1365 masks, and two letters up to length 6 give 1+2+4+8+16+32+64 = 127
    // texts.
    EXPECT_EQ(checked, 1365 * 127);
}

TEST(MatchWildcard, ManyStarsAgainstALongTextFinish)
{
    // The recursive definition would try about 100^30 splits here.
    std::string mask;
    for (int i = 0; i < 30; ++i) {
        mask += "a*";
    }
    mask += "b";
    const std::string text(100, 'a');
    // There is no "b" in the text, so the match must fail, and a matcher that goes back to every
    // earlier star would work through all the splits first. The next line adds the "b" to show
    // that the same mask can succeed.
    EXPECT_FALSE(matchWildcard(text.c_str(), mask.c_str()));
    EXPECT_TRUE(matchWildcard((text + "b").c_str(), mask.c_str()));
}

// The reference to an array of exactly 16 keeps the size in the type, so a pointer or a shorter
// buffer does not compile. A vector can be compared by value and is printed by the test library on
// failure.
std::vector<int> bytesOf(const std::uint8_t (&bytes)[16])
{
    return std::vector<int>(bytes, bytes + 16);
}

TEST(ParseUUID, ReadsSixteenBytesInTextOrder)
{
    const std::vector<int> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // Each pair of hex digits becomes one byte, in the order written, and no group has its bytes
    // swapped. The last text shows that anything after the 36th character is ignored.
    for (const char* text : {"00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-AABBCCDDEEFF",
                             "00112233x4455y6677z8899_aAbBcCdDeEfF", // separators are not looked at
                             "00112233-4455-6677-8899-aabbccddeeff} and more"}) {
        std::uint8_t bytes[16];
        EXPECT_TRUE(parseUUID(text, bytes)) << text;
        EXPECT_EQ(bytesOf(bytes), expected) << text;
    }
    std::uint8_t bytes[16];
    EXPECT_TRUE(parseUUID(systemWide("01234567-89AB-CDEF-0123-456789abcdef"), bytes));
    EXPECT_EQ(bytesOf(bytes), (std::vector<int>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45,
                                                0x67, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(ParseUUID, RejectsShortTextsAndBadDigits)
{
    std::uint8_t bytes[16];
    // Filled with a value other than zero, so that the zeros expected below can only come from
    // parseUUID clearing the buffer even for a text that is too short.
    std::fill(std::begin(bytes), std::end(bytes), 0x5A);
    EXPECT_FALSE(parseUUID("00112233-4455-6677-8899-aabbccddeef", bytes)); // 35 characters
    EXPECT_EQ(bytesOf(bytes), std::vector<int>(16, 0));

    EXPECT_FALSE(parseUUID("00112233-4455-6677-8899-aabbccdgeeff", bytes));
    // The bytes before the bad digit stay; the one it falls in keeps its first digit.
    EXPECT_EQ(bytesOf(bytes), (std::vector<int>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                                0xBB, 0xCC, 0xD0, 0, 0}));
    // The full-width zeros are digits to a reader but not hex digits here. The text has the full
    // 36 characters, so it is the digits and not the length that make it fail.
    EXPECT_FALSE(parseUUID(CString::initWideText(U"\uFF10\uFF10112233-4455-6677-8899-aabbccddeeff"), bytes));
    EXPECT_FALSE(parseUUID("", bytes));
}

// Lets the mask lists in the tables below be written in place.
CStringList list(std::initializer_list<const char*> texts)
{
    CStringList out;
    for (const char* t : texts) {
        addText(out, t);
    }
    return out;
}

TEST(CSystem, MatchFileMasks)
{
    struct Case {
        const char* name;
        CStringList include;
        CStringList exclude;
        bool match;
    } cases[] = {
        {"Preset.CPF", list({"*.cpf"}), {}, true}, // the name is lower-cased
        {"Preset.CPF", list({"*.CPF"}), {}, false}, // the mask is not
        {"Preset.CPF", list({"*.cpf"}), list({"p*"}), false},
        {"Preset.CPF", {}, list({"p*"}), false},
        {"Preset.CPF", {}, {}, true},
        {"Bank.cbf", list({"*.cpf", "*.cbf"}), list({"x*"}), true},
        {"Bank.cbf", list({"*.cpf"}), {}, false},
    };
    for (const Case& c : cases) {
        // The cases fix three rules: an empty include list accepts each name, one matching include
        // mask is enough, and a matching exclude mask wins over the include list. As only the name
        // is lower-cased, masks have to be given in lower case to match letters.
        EXPECT_EQ(CSystem::matchFileMasks(c.name, c.include, c.exclude), c.match) << c.name;
    }
}

// A dot counts only after the last slash, so "a.b/c" has no extension. A leading dot counts as
// well, which makes "hidden" the extension of "dir/.hidden".
TEST(CSystem, GetFileExtensionLooksInTheLastPartOnly)
{
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"NAME.CBF", "cbf"}, {"name", ""},  {"a.b/c", ""}, {"a.b/c.Txt", "txt"},
        {"dir/.hidden", "hidden"}, {"x.", ""}, {"a.b.c", "c"}, {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(CSystem::getFileExtension(c.path) == c.extension) << c.path;
    }
    // The expected literal is split in two because "b" is a hex digit and would otherwise be read
    // as part of the \xC4 escape.
    EXPECT_TRUE(CSystem::getFileExtension(CString::initWideText(U"\u20AC.\u00C4B")) == "\xC4" "b"); // only A to Z are lowered
}

// Backslashes become slashes, "/./" drops out and "/../" takes the folder before it along:
// "/a/b/c/../../d" loses c, then b, and gives "/a/d". At the root there is nothing to take, so
// "/../x" gives "/x". An empty path stays empty and is not turned into the current folder.
TEST(CSystem, MakeAbsolutePath)
{
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a/./b/../c", "/a/c"}, {"/../x", "/x"},     {"", ""},
        {"\\a\\b\\..\\c", "/a/c"}, {"/a/b/c/../../d", "/a/d"}, {"/a/././b", "/a/b"},
        {"/a/b/..", "/a/b/.."}, // only "/../" inside the text is resolved
    };
    for (const Case& c : cases) {
        const CString result = CSystem::makeAbsolutePath(c.path);
        EXPECT_TRUE(result == c.expected) << c.path << " gave " << result.data8();
    }
    const CString cwd = CSystem::getCurrentFolder();
    ASSERT_FALSE(cwd.isEmpty());
    // The current folder ends in a slash, so a relative path can be appended to it directly, as
    // the next check does.
    EXPECT_EQ(cwd.charAt(cwd.length() - 1), U'/');
    EXPECT_TRUE(CSystem::makeAbsolutePath("rel/x") == CString::concat(cwd, "rel/x"));
}

// The trailing flag can only add a slash. With false, "a//b\/c/" keeps the one it has, and "C:"
// still gets one. A path without a drive gets a leading slash, so an empty path becomes "/" with
// either setting.
TEST(CSystem, NormalizeFolderPath)
{
    struct Case {
        const char* path;
        bool trailing;
        const char* expected;
    } cases[] = {
        // Leading blanks go; blanks inside a name stay.
        {" my dir\\\\sub", true, "/my dir/sub/"},
        {"  a b", false, "/a b"},
        {"C:", false, "C:/"},
        {"C:x", false, "C:/x"},
        {"C:/x", true, "C:/x/"},
        {"", false, "/"},
        {"", true, "/"},
        {"a//b\\/c/", false, "/a/b/c/"},
        {"/already/", true, "/already/"},
    };
    for (const Case& c : cases) {
        // normalizeFolderPath changes its argument in place, so each case needs a string of its
        // own.
        CString path(c.path);
        CSystem::normalizeFolderPath(path, c.trailing);
        EXPECT_TRUE(path == c.expected) << "'" << c.path << "' gave '" << path.data8() << "'";
    }
}

TEST(CSystem, ToSystemPathWritesUtf8WithSlashes)
{
    CBuffer<char> out;
    CSystem::toSystemPath(out, CString::initWideText(U"a\\\u20AC/b"));
    // The size includes the terminating zero: a, slash, three bytes for the euro sign, slash and b
    // make 7, plus 1.
    ASSERT_EQ(out.size(), 8);
    EXPECT_EQ(std::string(out.data()), "a/\xE2\x82\xAC/b");
}

TEST(CSystem, PreferencesFolderComesFromTheUsersConfigFolder)
{
    glent::test::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/some config");
    EXPECT_TRUE(CSystem::getUserPreferencesFolder() == "/tmp/some config/");
    EXPECT_TRUE(CSystem::getLocalPreferencesFolder().isEmpty());
    // With neither variable set there is nothing to build a folder from, and the result has to be
    // empty.
    glent::test::ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    glent::test::ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_TRUE(CSystem::getUserPreferencesFolder().isEmpty());
}

// A temporary folder with paths as framework strings.
class CSystemFiles : public testing::Test {
protected:
    CString path(const std::string& relative) const { return CString(dir.file(relative).c_str()); }
    // ASSERT macros return from the function they stand in, so these helpers must be void. A
    // failure marks the test as failed but does not stop the test body that called the helper.
    void touch(const std::string& relative) const { ASSERT_TRUE(glent::test::writeFile(dir.file(relative), "x")); }
    void setTime(const std::string& relative, std::int64_t seconds, long nanos) const
    {
        // The first entry is the access time and the second the modification time. Both get the
        // same value.
        const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(relative).c_str(), times, 0), 0);
    }

    glent::test::TempDir dir;
};

TEST_F(CSystemFiles, ExistenceTests)
{
    touch("file");
    std::filesystem::create_directory(dir.file("folder"));
    // An empty path counts as existing in both tests. fileExists also accepts a folder, while
    // folderExists does not accept a file.
    EXPECT_TRUE(CSystem::fileExists(""));
    EXPECT_TRUE(CSystem::folderExists(""));
    EXPECT_TRUE(CSystem::fileExists(path("file")));
    EXPECT_TRUE(CSystem::fileExists(path("folder")));
    EXPECT_FALSE(CSystem::fileExists(path("missing")));
    EXPECT_TRUE(CSystem::folderExists(path("folder")));
    EXPECT_FALSE(CSystem::folderExists(path("file")));
    EXPECT_FALSE(CSystem::folderExists(path("missing")));
}

TEST_F(CSystemFiles, MakeFolders)
{
    // Making an empty path fails, even though folderExists reports that path as present.
    EXPECT_FALSE(CSystem::makeFolders(""));
    EXPECT_TRUE(CSystem::makeFolders(path("a/b/")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b")));
    // The umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat info = {};
    ASSERT_EQ(stat(dir.file("a/b").c_str(), &info), 0);
    // The folders are asked for with 0755 and the umask takes bits away: 022 leaves 0755, while
    // 077 leaves 0700. Working with the real mask lets the test pass under either.
    EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask);
    EXPECT_TRUE(CSystem::makeFolders(path("a/b/"))); // all there already
    // Backslashes, doubled separators and a last piece without a trailing separator.
    EXPECT_TRUE(CSystem::makeFolders(CString::concat(path("a"), "\\c//d\\e")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/c/d/e")));

    touch("a/file");
    // A plain file in the middle of the path stops the call, and nothing may be created under it.
    EXPECT_FALSE(CSystem::makeFolders(path("a/file/x")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/file/x")));
}

TEST_F(CSystemFiles, FileTimes)
{
    touch("old");
    touch("new");
    // The two times are only a tenth of a second apart but fall in different whole seconds, and
    // that is enough for "old" to be older.
    setTime("old", 1000000, 900000000);
    setTime("new", 1000001, 0);
    std::int64_t seconds = -5;
    EXPECT_TRUE(CSystem::getFileTime(path("old"), seconds));
    EXPECT_EQ(seconds, 1000000);
    seconds = -5;
    // On failure the output argument is left alone, so the caller's -5 must still be there.
    EXPECT_FALSE(CSystem::getFileTime(path("missing"), seconds));
    EXPECT_EQ(seconds, -5);

    EXPECT_TRUE(CSystem::isFileOlder(path("old"), path("new")));
    EXPECT_FALSE(CSystem::isFileOlder(path("new"), path("old")));
    // A missing file on either side gives true, so that answer alone does not prove that both
    // files exist.
    EXPECT_TRUE(CSystem::isFileOlder(path("missing"), path("old")));
    EXPECT_TRUE(CSystem::isFileOlder(path("old"), path("missing")));
    setTime("new", 1000000, 100); // the same second counts as not older
    EXPECT_FALSE(CSystem::isFileOlder(path("old"), path("new")));
    EXPECT_FALSE(CSystem::isFileOlder(path("new"), path("old")));
}

TEST_F(CSystemFiles, DeleteAndRename)
{
    touch("f");
    std::filesystem::create_directory(dir.file("d"));
    EXPECT_TRUE(CSystem::renameFile(path("f"), path("g")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("g")));
    // The first rename moved "f" away, so the source is gone and the second one must fail.
    EXPECT_FALSE(CSystem::renameFile(path("f"), path("h")));
    EXPECT_TRUE(CSystem::deleteFile(path("g")));
    EXPECT_FALSE(CSystem::deleteFile(path("g")));
    touch("d/inside");
    EXPECT_FALSE(CSystem::deleteFolder(path("d"))); // not empty
    EXPECT_TRUE(CSystem::deleteFile(path("d/inside")));
    EXPECT_TRUE(CSystem::deleteFolder(path("d")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("d")));
}

// The result map as (key relative to the temporary folder, name, folder flag) in key order.
std::vector<std::string> fileMapEntries(const CFileMap& map, const std::string& base)
{
    std::vector<std::string> out;
    // Cutting off the temporary folder, whose name is not fixed, lets the tests compare with
    // constant text. An entry reads like "sub/inner.cpf inner.cpf F".
    for (const auto& node : map) {
        std::string key(node.key.data8());
        EXPECT_EQ(key.compare(0, base.size(), base), 0) << key;
        out.push_back(key.substr(base.size()) + " " + node.value.name.data8() + (node.value.isFolder ? " D" : " F"));
    }
    return out;
}

// Builds a tree with visible and hidden files and folders, two levels of sub-folders and two
// links, so each test can tell by what is absent which entries collectFiles leaves out.
class CollectFiles : public CSystemFiles {
protected:
    void SetUp() override
    {
        // create_directory makes one level only, so "sub" has to come before "sub/deeper".
        for (const char* folder : {"sub", "sub/deeper", ".hidden-folder"}) {
            std::filesystem::create_directory(dir.file(folder));
        }
        for (const char* file : {"Preset.CPF", "bank.cbf", "notes.txt", ".hidden.cpf", "sub/inner.cpf", "sub/skip.txt",
                                 "sub/deeper/deep.cpf", ".hidden-folder/lost.cpf"}) {
            touch(file);
        }
        // The link's name would pass "*.cpf", so its absence from the results shows that links are
        // skipped as such. Following the folder link would list the files of "sub" a second time.
        std::filesystem::create_symlink(dir.file("Preset.CPF"), dir.file("link.cpf"));
        std::filesystem::create_directory_symlink(dir.file("sub"), dir.file("linked-folder"));
        base = dir.path() + "/";
    }

    std::string base;
    CFileMap result;
};

TEST_F(CollectFiles, FlatWithMasksSkipsHiddenEntriesLinksAndFolders)
{
    // Folders are asked for here, but without recursion none are reported. "Preset.CPF" comes
    // before "bank.cbf" because upper-case letters have the lower codes.
    CErrorPtr err(CSystem::collectFiles(path(""), false, true, result, list({"*.cpf", "*.cbf"}), {}));
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(fileMapEntries(result, base),
              (std::vector<std::string>{"Preset.CPF Preset.CPF F", "bank.cbf bank.cbf F"}));
}

TEST_F(CollectFiles, RecursiveWithFolders)
{
    // The folder is given without a trailing slash, yet the keys come out the same as with one.
    // The masks apply to files only: "deep*" removes deep.cpf, but the folder "deeper" is still
    // listed although it matches that mask and not the include mask.
    CErrorPtr err(CSystem::collectFiles(CString(dir.path().c_str()), true, true, result, list({"*.cpf"}), list({"deep*"})));
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(fileMapEntries(result, base),
              (std::vector<std::string>{"Preset.CPF Preset.CPF F", "sub sub D", "sub/deeper deeper D",
                                        "sub/inner.cpf inner.cpf F"}));
    // collectFiles adds to the map it is given, so the folder entries of the first call would
    // otherwise still be there.
    result.clear();
    err.reset(CSystem::collectFiles(path(""), true, false, result, {}, {}));
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(fileMapEntries(result, base),
              (std::vector<std::string>{"Preset.CPF Preset.CPF F", "bank.cbf bank.cbf F", "notes.txt notes.txt F",
                                        "sub/deeper/deep.cpf deep.cpf F", "sub/inner.cpf inner.cpf F",
                                        "sub/skip.txt skip.txt F"}));
}

TEST_F(CollectFiles, ExistingEntriesKeepTheirPlace)
{
    // Plants an entry under the key that collectFiles will build for this file. The name must be
    // overwritten, while the node itself has to stay where it is, as the address check at the end
    // shows.
    CFileEntry& before = result.findOrInsert(CString::concat(path(""), "bank.cbf"))->value;
    before.name = "old";
    before.isFolder = true; // a file entry leaves the flag as it was
    CErrorPtr err(CSystem::collectFiles(path(""), false, false, result, list({"*.cbf"}), {}));
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(fileMapEntries(result, base), (std::vector<std::string>{"bank.cbf bank.cbf D"}));
    EXPECT_EQ(&result.find(CString::concat(path(""), "bank.cbf"))->value, &before);
}

TEST_F(CollectFiles, MissingFolderGivesAnError)
{
    CErrorPtr err(CSystem::collectFiles(path("missing"), true, false, result, {}, {}));
    ASSERT_NE(err, nullptr);
    // The message shows the folder with the slash that was added to it. The position in the second
    // line is compared as text, so a change of that number in the error has to be made here too.
    const std::string expected = "Folder '" + dir.file("missing/") + "' cannot be opened\nCore/CSystem( 817 )\n";
    EXPECT_EQ(std::string(errorToText(err.get()).data8()), expected);
    EXPECT_TRUE(result.isEmpty());
}

// Removes a tree whose paths may be longer than the system accepts, going by folder handles.
void removeTreeAt(int parent, const char* name)
{
    // O_NOFOLLOW keeps the walk from entering a folder outside the tree through a link.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
        // The names are gathered before anything is removed, because deleting entries while
        // readdir is running may change what it returns.
        std::vector<std::string> children;
        // fdopendir takes over the handle and closedir closes it. Working on a duplicate keeps fd
        // open for the removals below.
        if (DIR* listing = fdopendir(dup(fd))) {
            while (const dirent* e = readdir(listing)) {
                const std::string child = e->d_name;
                if (child != "." && child != "..") {
                    children.push_back(child);
                }
            }
            closedir(listing);
        }
        for (const std::string& child : children) {
            // Without AT_REMOVEDIR a folder cannot be removed this way, so a failure is taken to
            // mean a folder and the walk goes down into it.
            if (unlinkat(fd, child.c_str(), 0) != 0) {
                removeTreeAt(fd, child.c_str());
            }
        }
        close(fd);
    }
    // The folder goes last, since it has to be empty by then.
    unlinkat(parent, name, AT_REMOVEDIR);
}

TEST_F(CollectFiles, UnreadableSubFolderStopsWithTraceLines)
{
    // Folders nested so deep that the full path of the last ones exceeds PATH_MAX: listing them
    // fails even for a privileged user.
    const std::string name(200, 'n');
    // Each level adds 200 characters and a slash. With a PATH_MAX of 4096 this gives 20 + 2 = 22
    // levels, or 4422 characters, which is over the limit whatever the length of the temporary
    // folder's path.
    const int levels = PATH_MAX / 201 + 2;
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "deep", 0755), 0);
    int next = openat(fd, "deep", O_RDONLY | O_DIRECTORY);
    close(fd);
    for (int i = 0; i < levels; ++i) {
        // Each folder is made relative to the handle of the one above, so no call here is given a
        // path that is too long. The parent is closed once its child is open, which keeps the
        // number of open handles constant.
        ASSERT_EQ(mkdirat(next, name.c_str(), 0755), 0);
        fd = openat(next, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(next);
        next = fd;
    }
    close(next);

    CErrorPtr err(CSystem::collectFiles(path("deep"), true, true, result, {}, {}));
    // The tree is removed before the checks, because a failing ASSERT leaves the test at once and
    // would skip the removal.
    const int root = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    removeTreeAt(root, "deep");
    close(root);

    ASSERT_NE(err, nullptr);
    ASSERT_GE(err->lines.count(), 3);
    EXPECT_TRUE(err->lines[0]->startsWith("Folder '")) << err->lines[0]->data8();
    EXPECT_TRUE(*err->lines[1] == "Core/CSystem( 817 )");
    // Each folder on the way back up adds one line of its own below the message and the position
    // of the failure.
    for (int i = 2; i < err->lines.count(); ++i) {
        EXPECT_TRUE(*err->lines[i] == "Core/CSystem( 875 )") << i;
    }
    // The folders listed before the failure stay in the map.
    EXPECT_EQ(result.count(), err->lines.count() - 2);
}

TEST(FatalError, ComposesTheNoticeIntoTheLog)
{
    glent::test::LogCapture log;
    CSystem::routeNoticesToLog();
    // The "@id " in front of the message does not show in the output, and the empty object text
    // adds nothing after the position.
    reportFatalError(makeError(nullptr, "Core/CApplication", 12, emptyString, "@id Start-up failed"));
    reportFatalError(nullptr);
    // The writer is set through a static call and would outlast this test, so it is put back
    // before the next one runs.
    kep::platform::Notice::setWriter(nullptr);

    const std::string notice = "Application Message: An issue has happened when executing the vendor's application.\n"
                               "\n"
                               "If this issue persists, please contact application's support staff as soon as possible. "
                               "Please, copy the following information to the clipboard by selecting its text and "
                               "pressing Ctrl+Insert, and send it to the vendor.  Use Shift+Insert to insert "
                               "information from the clipboard into your message.\n"
                               "\n";
    // A real error is logged twice, first by itself and then at the end of the notice. The null
    // error has no text to log first, so only its notice appears, with "<no details>" in place of
    // the error.
    EXPECT_EQ(log.text(), "Start-up failed\nCore/CApplication( 12 )\n" + notice +
                              "Start-up failed\nCore/CApplication( 12 )\n" + notice + "<no details>\n");
}

TEST(FatalError, QuestionsAreAnsweredNo)
{
    glent::test::LogCapture log;
    CSystem::routeNoticesToLog();
    // With no dialog to show, the answer is always No, so a caller that asks before replacing
    // something leaves it as it is. The log holds both the question and the answer given.
    EXPECT_FALSE(CSystem::askYesNo("Replace", "Replace the preset?", "Yes", "No"));
    CSystem::showNotice("Note", "two\nlines", 1);
    kep::platform::Notice::setWriter(nullptr);
    EXPECT_EQ(log.text(), "Replace: Replace the preset?\n(no dialog on this platform: answered No)\nNote: two\nlines\n");
}

TEST(CSystem, ErrorsToOutputAndText)
{
    testing::internal::CaptureStdout();
    CSystem::printErrorAndFree(makeError(nullptr, "P", 1, emptyString, "@id shown"));
    // Only printing leaves out an error with an empty first line. errorToTextAndFree below still
    // gives its position line, after a blank one.
    CSystem::printErrorAndFree(makeError(nullptr, "P", 2)); // empty first line: not printed
    CSystem::printErrorAndFree(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nshown\nP( 1 )\n");

    EXPECT_TRUE(CSystem::errorToTextAndFree(makeError(nullptr, "P", 3, "obj")) == "\nP( 3 ) // obj\n");
    EXPECT_TRUE(CSystem::errorToTextAndFree(nullptr).isEmpty());
}

// renameBeside on a file system that refuses RENAME_NOREPLACE (as network file systems do): files
// kept beside one base get names of their own, and a name that another process takes between the
// look at it and the rename (here: at the worst moment the stand-ins allow) is never written over.
TEST(CSystem, RenameBesideWithoutRenameNoReplaceNeverReplacesAFileThere)
{
    using glent::test::readFile;
    using glent::test::RenameFaults;
    glent::test::TempDir dir;
    const std::string base = dir.file("list");
    // Stays in force to the end of the test, so all three renames have to manage without the flag.
    glent::test::RenameNoReplaceRefused refused;
    std::vector<std::string> kept;
    for (const char* name : {"first", "second", "third"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(glent::test::writeFile(dir.file(name), name));
        // Only the third round meets the rival. The first two show that names stay distinct
        // without one.
        if (std::string(name) == "third") {
            RenameFaults::armRival(base + ".pending-", "theirs");
        }
        CString to;
        ASSERT_TRUE(CSystem::renameBeside(CString(dir.file(name).c_str()), CString(base.c_str()), "pending", to))
            << errno;
        kept.push_back(to.data8());
        // rfind with position 0 can only find the text at the very start, so this is a prefix
        // test.
        EXPECT_EQ(kept.back().rfind(base + ".pending-", 0), 0u) << kept.back();
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
    }
    const std::string rival = RenameFaults::rivalPath();
    // Without this check the test could pass although no rival file was ever put in the way.
    ASSERT_FALSE(rival.empty()) << "the other process took a name";
    EXPECT_EQ(readFile(rival), "theirs") << "the other process's file is never replaced";
    EXPECT_EQ(readFile(kept[0]), "first");
    EXPECT_EQ(readFile(kept[1]), "second");
    EXPECT_EQ(readFile(kept[2]), "third");
    EXPECT_NE(kept[0], kept[1]);
    // The third file must have moved on to another name once the rival held the one it wanted.
    EXPECT_NE(kept[2], rival);
}

} // namespace
