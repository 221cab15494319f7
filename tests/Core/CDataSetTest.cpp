/*
 * Checks how a data set saves itself to memory and to a file, and loads from memory, a file or an
 * embedded resource. A small subclass supplies the format, one counted string, and records what
 * its read saw. The tests then compare exact bytes, the size the stream reported and the error
 * lines. Resources are registered for the whole process, so the last test clears them when it is
 * done.
 */
#include "Core/CDataSet.h"

#include "Core/CResourceReader.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kep;
using glent::test::takeMessage;
using glent::test::TempDir;

// A data set whose format is its text as one encoded string.
class CTextDataSet : public CDataSet {
public:
    std::uint32_t getTypeId() const override { return makeFourCharId("text"); }
    CError* read(CInputStream& stream) override
    {
        // Taken before anything is read, so it is the size of the whole source.
        sizeSeen = stream.bytesLeft();
        return stream.readString(text);
    }
    CError* write(COutputStream& stream) override
    {
        // Seven bytes go out before the error, so the save fails with output already begun.
        if (failWrite) {
            if (CError* err = stream.write("partial", 7)) {
                return err;
            }
            return makeError(nullptr, "test/CTextDataSet", 1, emptyString, "write failed");
        }
        return stream.writeString(text);
    }

    CString text;
    std::int64_t sizeSeen = -2;
    bool failWrite = false;
};

TEST(CDataSet, SavesToAndLoadsFromMemory)
{
    CTextDataSet set;
    set.text = std::string(46, 'm').c_str(); // 4 count bytes + 46 = 50
    CBuffer<std::uint8_t> bytes;
    ASSERT_EQ(set.saveToMemory(bytes), nullptr);
    EXPECT_EQ(bytes.size(), 50);
    EXPECT_TRUE(bytes.isInline());

    CTextDataSet loaded;
    ASSERT_EQ(loaded.loadFromMemory(bytes), nullptr);
    EXPECT_EQ(loaded.sizeSeen, 50);
    EXPECT_TRUE(loaded.text == set.text);

    set.failWrite = true;
    CBuffer<std::uint8_t> untouched;
    untouched.alloc(3);
    std::memcpy(untouched.data(), "old", 3);
    EXPECT_EQ(takeMessage(set.saveToMemory(untouched)), "write failed");
    // The three old bytes survive: a failed save leaves the caller's buffer as it was.
    EXPECT_EQ(glent::test::bytesOf(untouched.data(), static_cast<std::size_t>(untouched.size())), "old");
}

TEST(CDataSet, SavesToAFileAndLoadsItByAbsoluteName)
{
    TempDir dir;
    const std::string path = dir.file("set.bin");
    // Longer than the 16 bytes saved next, so a save that did not empty the file would leave a
    // tail.
    ASSERT_TRUE(glent::test::writeFile(path, "previous longer content of the file"));
    CTextDataSet set;
    set.text = CString::initWideText(U"\u20AC data set");
    ASSERT_EQ(set.save(path.c_str()), nullptr);
    // The count 0x0C is 12: three UTF-8 bytes for U+20AC and nine for " data set". With the four
    // count bytes that makes 16, given explicitly because the literal contains zeros.
    EXPECT_EQ(glent::test::readFile(path), std::string("\x0C\0\0\0\xE2\x82\xAC data set", 16));

    CTextDataSet loaded;
    ASSERT_EQ(loaded.load(path.c_str()), nullptr);
    EXPECT_TRUE(loaded.text == set.text);
    EXPECT_EQ(loaded.sizeSeen, 16);

    EXPECT_EQ(takeMessage(set.save((dir.path() + "/missing/set.bin").c_str())),
              "Unable to open file '" + dir.path() + "/missing/set.bin' for rewriting (error 2).");
}

TEST(CDataSet, LoadsEmbeddedResourcesFirst)
{
    // The first four bytes give the size of what follows, 9: a four-byte count of 5 and five
    // letters.
    alignas(16) static const unsigned char blob[] = {9, 0, 0, 0, 5, 0, 0, 0, 'k', 'n', 'o', 'b', '3'};
    const CResourceTableEntry table[] = {{blob, "../../../Gfx/Imagesets/knob3.is"}, {nullptr, ""}};
    CResourceReader::registerResources(table);
    CTextDataSet set;
    const CError* err = set.load("../../../Gfx/Imagesets/knob3.is");
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(set.text == "knob3");

    CErrorPtr missing(set.load("../../../Gfx/Imagesets/missing.is"));
    const std::vector<std::string> lines = glent::test::errorLines(missing.get());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Resource '../../../Gfx/Imagesets/missing.is' is not embedded, and its name is not an absolute file path.");
    EXPECT_EQ(lines[2].rfind("Core/CDataSet( ", 0), 0u);

    // A damaged resource fails with the reader's message and the trace of load.
    alignas(16) static const unsigned char cut[] = {6, 0, 0, 0, 5, 0, 0, 0, 'k', 'n'};
    const CResourceTableEntry damaged[] = {{cut, "cut.is"}, {nullptr, ""}};
    CResourceReader::registerResources(damaged);
    // The size is 6. The count takes four bytes, which leaves the position at 4, and the five
    // letters it promises meet only two.
    EXPECT_EQ(takeMessage(set.load("cut.is")),
              "Premature end of memory resource while reading (pos 4, count 5, size 6).");
    CResourceReader::clearResources();
}

} // namespace
