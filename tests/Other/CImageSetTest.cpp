/*
 * Checks that image sets and fonts keep images by index and index ranges by name, and that both
 * survive being written and read back. The cases fill a set through setImage and setRange, or
 * write the content by hand, then pass the file to readFrom and inspect the slots, ranges,
 * returned error or captured log. The hand-written content must keep the reader's order: range
 * count, each range as name, first and last, then image count and each image after its index. An
 * image given to setImage belongs to the set, so the tests delete only images they write out
 * themselves.
 */
#include "Other/CImageSet.h"

#include "Core/LogCapture.h"
#include "Core/StreamTestSupport.h"
#include "Other/CFont.h"
#include "Other/ImageSetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::imageSetFile;
using glent::test::imageValue;
using glent::test::LogCapture;
using glent::test::makeImage;
using glent::test::readFrom;
using glent::test::unpackedContent;
using glent::test::written;

// Copies the four bytes instead of casting the pointer, because the offset need not be aligned for
// an int32. The value is taken in host byte order, and the caller must make sure that offset + 4
// lies within bytes.
std::int32_t int32At(const std::string& bytes, std::size_t offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// One stored image: its index and a 1 x 1 mask image.
void writeImage(CWriteSeqBuffer& content, std::int32_t index, std::uint8_t value)
{
    // The index has to come before the image, since the reader picks the slot from it.
    content.writeValue(index);
    CImage* image = makeImage(value);
    // Any error from the write is released unseen; what matters to the callers is how the
    // resulting bytes are read.
    freeError(image->write(content));
    delete image;
}

// The ids hold four characters with the first in the lowest byte: 1936158057 is 0x73676D69, which
// reads i, m, g, s from the low byte up, and 1953394534 is 0x746E6F66, which reads f, o, n, t.
TEST(CImageSet, TypeIdsSpellTheirLetters)
{
    EXPECT_EQ(CImageSet().getTypeId(), 1936158057u);
    EXPECT_EQ(CFont().getTypeId(), 1953394534u);
}

TEST(CImageSet, SparseIndexesGrowWithNullSlotsAndWriteOnlyTheImages)
{
    CImageSet set;
    // The indexes arrive out of order on purpose: 7 grows the table to 8 slots, 4 fills a slot
    // that already exists, and 8 grows it to 9.
    set.setImage(7, makeImage(70));
    set.setImage(4, makeImage(40));
    set.setImage(8, makeImage(80));
    ASSERT_EQ(set.images().count(), 9);
    for (const std::int32_t empty : {0, 1, 2, 3, 5, 6}) {
        EXPECT_EQ(set.images()[empty], nullptr) << empty;
    }
    // Empty slots take no space in the content; each stored image carries its own index, and the
    // lowest index, 4, is written first although 7 was set first.
    const std::string content = unpackedContent(written(set));
    ASSERT_GE(content.size(), 8u);
    EXPECT_EQ(int32At(content, 0), 0); // no ranges
    EXPECT_EQ(int32At(content, 4), 3); // image count
    EXPECT_EQ(int32At(content, 8), 4); // first index

    CImageSet back;
    ASSERT_EQ(readFrom(back, written(set)), nullptr);
    // The count comes back as highest index + 1, so the gaps are rebuilt as null slots without
    // having been stored.
    ASSERT_EQ(back.images().count(), 9);
    EXPECT_EQ(imageValue(back.imageAt(4)), 40);
    EXPECT_EQ(imageValue(back.imageAt(7)), 70);
    EXPECT_EQ(imageValue(back.imageAt(8)), 80);
    EXPECT_EQ(back.imageAt(5), nullptr);
    // The layers reference the set's unpacked block.
    EXPECT_TRUE(back.imageAt(4)->layers()[0]->referencesStream());
}

TEST(CImageSet, SetImageOverAnOccupiedSlotDeletesTheOldImage)
{
    // Static because a member function of a local class cannot use the enclosing function's
    // automatic variables.
    static int deleted = 0;
    struct CountedImage : CImage {
        ~CountedImage() override { ++deleted; }
    };
    // Resets the counter, which would otherwise keep its value when the test is repeated in one
    // process.
    deleted = 0;
    CImageSet set;
    set.setImage(2, new CountedImage);
    set.setImage(2, makeImage(9));
    // Checked while the set is still alive, so the one deletion comes from the replacement and not
    // from the set's destructor. The second image is a plain CImage and does not count.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(imageValue(set.imageAt(2)), 9);
}

TEST(CImageSet, RangesComeOutInNameOrderAndTheLastOfTwoEqualNamesWins)
{
    CWriteSeqBuffer content;
    // The names are unsorted and "b" occurs twice, so neither file order nor the first "b" can
    // pass. Upper case sorts before lower case, which puts "A" ahead of "a".
    const std::vector<std::pair<const char*, std::pair<int, int>>> ranges = {
        {"b", {5, 6}}, {"", {1, 8}}, {"a", {3, 3}}, {"A", {9, 9}}, {"b", {10, 12}}};
    content.writeValue(static_cast<std::int32_t>(ranges.size()));
    for (const auto& r : ranges) {
        content.writeString(CString(r.first));
        content.writeValue(r.second.first);
        content.writeValue(r.second.second);
    }
    // A zero image count must still follow the ranges, or the reader would run out of data.
    content.writeValue(std::int32_t{0});
    CImageSet set;
    ASSERT_EQ(readFrom(set, imageSetFile(content)), nullptr);

    std::vector<std::string> names;
    for (const auto& node : set.ranges()) {
        names.push_back(glent::test::lowBytes(node.key));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"", "A", "a", "b"}));
    EXPECT_EQ(set.ranges().find(CString("b"))->value.first, 10);
    EXPECT_EQ(set.ranges().find(CString("b"))->value.last, 12);

    // Written back in the same order.
    CImageSet back;
    ASSERT_EQ(readFrom(back, written(set)), nullptr);
    const std::string again = unpackedContent(written(back));
    // Five ranges went in, but the two named "b" share one entry, so four are written back.
    EXPECT_EQ(int32At(again, 0), 4);
    EXPECT_EQ(int32At(again, 4), 0); // the empty name's length comes first
}

TEST(CImageSet, SetsAndFontsRoundTrip)
{
    CFont font;
    font.setImage(65, makeImage(1));
    // The highest index accepted; it makes the table 0x10FFFF + 1 = 0x110000 slots long, nearly
    // all of them null.
    font.setImage(0x10FFFF, makeImage(2));
    font.setRange(CString("Active"), 21, 28);
    // These metrics are exact in binary, so they can be compared for equality after the round
    // trip.
    font.ascent = 11.5;
    font.descent = 3.25;
    font.spareMetric = -7.0;
    font.height = 8.0;
    CFont back;
    ASSERT_EQ(readFrom(back, written(font)), nullptr);
    EXPECT_EQ(back.images().count(), 0x110000);
    EXPECT_EQ(imageValue(back.imageAt(65)), 1);
    EXPECT_EQ(imageValue(back.imageAt(0x10FFFF)), 2);
    EXPECT_EQ(back.ranges().find(CString("Active"))->value.last, 28);
    EXPECT_EQ(back.ascent, 11.5);
    EXPECT_EQ(back.descent, 3.25);
    EXPECT_EQ(back.spareMetric, -7.0);
    EXPECT_EQ(back.height, 8.0);
    EXPECT_EQ(written(back), written(font));
}

// findRange returns the first index of the range, or 0 if the name is missing. The captured text
// accumulates, so an unchanged text after the last lookup shows that a missing empty name adds no
// message.
TEST(CImageSet, FindRangeLogsOnlyMissingNamedRanges)
{
    CImageSet set;
    set.setRange(CString(""), 1, 8);
    set.setRange(CString("Active"), 21, 28);
    CImageSet unnamed;
    LogCapture log;
    EXPECT_EQ(set.findRange(CString("")), 1);
    EXPECT_EQ(set.findRange(CString("Active")), 21);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(set.findRange(CString("Pushed")), 0);
    EXPECT_EQ(log.text(), "Range not found <Pushed>\n");
    EXPECT_EQ(unnamed.findRange(CString("")), 0);
    EXPECT_EQ(log.text(), "Range not found <Pushed>\n");
}

// The two types differ here: a set with an unknown version ends up empty, while a font keeps its
// images and metrics. Both return no error and only log.
TEST(CImageSet, UnknownVersionsSucceedEmptyOrUnchanged)
{
    CWriteSeqBuffer content;
    content.writeValue(std::int32_t{0});
    content.writeValue(std::int32_t{0});
    const std::string version2 = imageSetFile(content, 2);
    {
        CImageSet set;
        set.setImage(0, makeImage(5));
        LogCapture log;
        EXPECT_EQ(readFrom(set, version2), nullptr);
        EXPECT_EQ(set.images().count(), 0);
        EXPECT_EQ(log.text(), "Image set version not supported: 2\n");
    }
    {
        CFont font;
        font.setImage(3, makeImage(5));
        font.ascent = 4.0;
        // A font file starts with its own 4-byte version, followed by the image set file. That
        // inner file also has version 2, yet only the font message is logged, so reading stops
        // before the set is touched.
        std::string file(4, '\0');
        const std::int32_t two = 2;
        std::memcpy(file.data(), &two, 4);
        LogCapture log;
        EXPECT_EQ(readFrom(font, file + version2), nullptr);
        EXPECT_EQ(imageValue(font.imageAt(3)), 5);
        EXPECT_EQ(font.ascent, 4.0);
        EXPECT_EQ(log.text(), "Font version not supported: 2\n");
    }
}

// Entries are stored one by one as they are read, so an error leaves the earlier ones in place and
// adds nothing for the entry that failed.
TEST(CImageSet, BadContentFailsAndKeepsWhatWasReadBefore)
{
    struct Case {
        const char* what;
        std::int32_t rangeCount;
        // The count written to the file, which need not match the images that follow. Cases with 3
        // supply only two, so the bad one must fail before the data runs out.
        std::int32_t imageCount;
        std::vector<std::int32_t> indexes; // written after one good image at index 1
        bool damagedImage;                 // a damaged image after the indexes
        std::string message;               // empty: success
    } cases[] = {
        {"negative counts read as none", -5, -1, {}, false, ""},
        {"index below 0", 0, 3, {-1}, false, "Image index -1 outside 0 to 1114111."},
        {"index above the largest code point", 0, 3, {0x110000}, false, "Image index 1114112 outside 0 to 1114111."},
        {"damaged image dropped", 0, 3, {}, true, "Damaged image layer"},
        {"image count beyond the block", 0, 1000000, {}, false, "Premature end"},
        {"range count beyond the block", 1000000, 0, {}, false, "Premature end"},
    };
    for (const Case& c : cases) {
        CWriteSeqBuffer content;
        content.writeValue(c.rangeCount);
        if (c.rangeCount > 0) {
            content.writeString(CString("one"));
            content.writeValue(std::int32_t{1});
            content.writeValue(std::int32_t{1});
        }
        content.writeValue(c.imageCount);
        if (c.imageCount > 0) {
            writeImage(content, 1, 11);
            for (const std::int32_t index : c.indexes) {
                writeImage(content, index, 22);
            }
            if (c.damagedImage) {
                content.writeValue(std::int32_t{2});
                CImage* image = makeImage(33);
                // Changed after the image was built, so it is written with a pixel size the reader
                // rejects; the drawing code has no compositors for 3 either.
                image->layers()[0]->bytesPerPixel = 3;
                freeError(image->write(content));
                delete image;
            }
        }
        CImageSet set;
        // Takes ownership of the returned error, so it is released on every way out of the loop
        // body, including continue and a failed ASSERT.
        const CErrorPtr err(readFrom(set, imageSetFile(content)));
        if (c.message.empty()) {
            EXPECT_EQ(err, nullptr) << c.what;
            EXPECT_EQ(set.images().count(), 0) << c.what;
            EXPECT_EQ(set.ranges().count(), 0) << c.what;
            continue;
        }
        ASSERT_NE(err, nullptr) << c.what;
        EXPECT_NE(errorLines(err.get()).front().find(c.message), std::string::npos)
            << c.what << ": " << errorLines(err.get()).front();
        // With 1000000 ranges announced, the trailing zero image count is taken as the next
        // range's empty name, and the data ends before its first index. That half-read range is
        // not stored.
        if (c.rangeCount > 0) {
            EXPECT_EQ(set.ranges().count(), 1) << c.what; // the range read before stays
        } else {
            EXPECT_EQ(imageValue(set.imageAt(1)), 11) << c.what; // the image before stays
            // Slots 0 and 1 only: storing the damaged image at index 2 would have made the count
            // 3.
            EXPECT_EQ(set.images().count(), 2) << c.what;     // nothing stored for the bad one
        }
    }
}

} // namespace
