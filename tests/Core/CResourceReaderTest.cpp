/*
 * Checks how CResourceReader finds a name and reads what is behind it. Registered tables fill a
 * map shared by the whole process; open looks there first and falls back to a file only when the
 * name is an absolute path. Embedded data is read in place, so getDirectData can hand out a
 * pointer to it, while a file offers none. Because the map is static, the fixture registers the
 * test table before each test and clears it afterwards.
 */
#include "Core/CResourceReader.h"

#include "Core/StreamTestSupport.h"
#include "glentTestResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::takeMessage;
using glent::test::TempDir;

// Holds a quote, a backslash, a UTF-8 letter and a question mark, characters that are easily
// damaged when a name is turned into C++ source.
const char kWeirdName[] = "we\"ird\\\xc3\xa4me?.txt";

std::string sourceFile(const std::string& relative)
{
    std::string path(GLENT_SOURCE_DIR);
    path.append("/").append(relative);
    return glent::test::readFile(path);
}

// With a start position of 0, rfind compares only at the beginning and does not search the rest of
// the text.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The test tree's resource table, registered as the start-up routine registers the product's.
class CResourceReaderTest : public ::testing::Test {
protected:
    void SetUp() override { CResourceReader::registerResources(glentTestResources); }
    void TearDown() override { CResourceReader::clearResources(); }
};

TEST_F(CResourceReaderTest, RegisteredNamesAreFoundExactly)
{
    EXPECT_EQ(CResourceReader::resourceCount(), 3);
    const CResourceData* minimal = CResourceReader::findResource("Minimal.xml");
    ASSERT_NE(minimal, nullptr);
    EXPECT_EQ(minimal->count, 63);
    // A blob starts with a four-byte count, and the data follows it directly. The map points into
    // the blob and makes no copy.
    EXPECT_EQ(minimal->bytes, glentTestResources[0].blob + 4);
    const CResourceData* empty = CResourceReader::findResource("../../../Gfx/Fonts/empty.fnt");
    ASSERT_NE(empty, nullptr);
    // An empty resource is still found, so a count of 0 differs from a null result, which means
    // that the name is unknown.
    EXPECT_EQ(empty->count, 0);
    const CResourceData* weird = CResourceReader::findResource(kWeirdName);
    ASSERT_NE(weird, nullptr);
    EXPECT_EQ(glent::test::bytesOf(weird->bytes, static_cast<std::size_t>(weird->count)),
              sourceFile("tests/tools/data/escapes.txt"));
    // Names are compared whole and with case. The "../" parts of the name above are plain text as
    // well and are not resolved.
    EXPECT_EQ(CResourceReader::findResource("minimal.xml"), nullptr);
    EXPECT_EQ(CResourceReader::findResource("Minimal.xm"), nullptr);
}

TEST_F(CResourceReaderTest, AnEmbeddedResourceIsReadInPlace)
{
    const CResourceData* weird = CResourceReader::findResource(kWeirdName);
    ASSERT_NE(weird, nullptr);
    CResourceReader reader;
    ASSERT_EQ(reader.open(kWeirdName), nullptr);
    EXPECT_EQ(reader.getDirectData(), weird->bytes);
    std::int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, weird->count);
    EXPECT_EQ(reader.bytesLeft(), weird->count);

    std::string content(static_cast<std::size_t>(weird->count), '\0');
    ASSERT_EQ(reader.read(content.data(), weird->count), nullptr);
    EXPECT_EQ(content, sourceFile("tests/tools/data/escapes.txt"));
    // At the end no bytes are left to point at, so the result is null; moving back to position 1
    // makes the pointer available again.
    EXPECT_EQ(reader.getDirectData(), nullptr);
    std::int64_t position = 0;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, weird->count);
    ASSERT_EQ(reader.setPosition(1), nullptr);
    EXPECT_EQ(reader.getDirectData(), weird->bytes + 1);
    // The count goes in as the number wanted and comes out as the number read. From position 1
    // that is one less than the size, which still fits into content.
    std::int32_t count = 1000;
    ASSERT_EQ(reader.readAvailable(content.data(), count), nullptr);
    EXPECT_EQ(count, weird->count - 1);

    // Errors of the opened reader come back with a trace line.
    ASSERT_EQ(reader.open("../../../Gfx/Fonts/empty.fnt"), nullptr);
    EXPECT_EQ(reader.getDirectData(), nullptr);
    char byte;
    CErrorPtr err(reader.read(&byte, 1));
    const std::vector<std::string> lines = errorLines(err.get());
    // The message comes first, then one trace line from the inner reader and one from
    // CResourceReader.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 0, count 1, size 0).");
    EXPECT_TRUE(startsWith(lines[2], "Core/CResourceReader( ")) << lines[2];
    EXPECT_NE(takeMessage(reader.skip(1)), "");
    EXPECT_NE(takeMessage(reader.setPosition(1)), "");
}

TEST_F(CResourceReaderTest, AnEmbeddedResourceWinsOverAFileAndLaterRegistrationsReplace)
{
    TempDir dir;
    const std::string path = dir.file("FactoryROM.cbf");
    ASSERT_TRUE(glent::test::writeFile(path, "file bytes"));
    // The blobs are static because the map keeps pointers into them until TearDown, which runs
    // after this function's locals are gone. The first four bytes are the count, here 8 for
    // "embedded".
    alignas(16) static const unsigned char first[] = {8, 0, 0, 0, 'e', 'm', 'b', 'e', 'd', 'd', 'e', 'd'};
    alignas(16) static const unsigned char second[] = {3, 0, 0, 0, 'n', 'e', 'w'};
    // The entry with the null blob ends the table.
    const CResourceTableEntry table[] = {{first, path.c_str()}, {nullptr, ""}};
    CResourceReader::registerResources(table);

    CResourceReader reader;
    ASSERT_EQ(reader.open(path.c_str()), nullptr);
    ASSERT_NE(reader.getDirectData(), nullptr);
    char out[8];
    ASSERT_EQ(reader.read(out, 8), nullptr);
    EXPECT_EQ(std::string(out, 8), "embedded");

    const CResourceTableEntry replacement[] = {{second, path.c_str()}, {nullptr, ""}};
    CResourceReader::registerResources(replacement);
    // Three entries come from SetUp and one from this test. Registering the same name again
    // replaces its entry, so the count stays at 4.
    EXPECT_EQ(CResourceReader::resourceCount(), 4);
    ASSERT_EQ(reader.open(path.c_str()), nullptr);
    EXPECT_EQ(reader.bytesLeft(), 3);
}

TEST_F(CResourceReaderTest, AnAbsoluteNameThatIsNotEmbeddedIsAFile)
{
    TempDir dir;
    const std::string path = dir.file("preset.cpf");
    ASSERT_TRUE(glent::test::writeFile(path, "0123456789"));
    CResourceReader reader;
    ASSERT_EQ(reader.open(path.c_str()), nullptr);
    // A file has no bytes in memory to point at, so callers must be ready for null and use read
    // instead.
    EXPECT_EQ(reader.getDirectData(), nullptr);
    EXPECT_EQ(reader.bytesLeft(), 10);
    char out[4];
    ASSERT_EQ(reader.skip(6), nullptr);
    ASSERT_EQ(reader.read(out, 4), nullptr);
    EXPECT_EQ(std::string(out, 4), "6789");

    const std::string missing = dir.file("missing.cpf");
    CErrorPtr err(reader.open(missing.c_str()));
    const std::vector<std::string> lines = errorLines(err.get());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + missing + "' for reading (error 2).");
    EXPECT_TRUE(startsWith(lines[1], "Core/CFileReader( ")) << lines[1];
    EXPECT_TRUE(startsWith(lines[2], "Core/CResourceReader( ")) << lines[2];
    // The failed file reader stays attached: reads fail on it.
    EXPECT_NE(takeMessage(reader.read(out, 1)), "");
}

TEST_F(CResourceReaderTest, RelativeNamesAreNotLookedUpInTheWorkingFolder)
{
    TempDir dir;
    ASSERT_TRUE(glent::test::writeFile(dir.file("local.bin"), "bytes"));
    const std::filesystem::path previous = std::filesystem::current_path();
    // Makes local.bin reachable by its relative name, so the refusal below cannot be explained by
    // a missing file.
    std::filesystem::current_path(dir.path());
    CResourceReader reader;
    const std::string message = takeMessage(reader.open("local.bin"));
    // The old folder is restored before the checks, so a failing one cannot leave later tests in
    // the temporary folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(message, "Resource 'local.bin' is not embedded, and its name is not an absolute file path.");
    // No reader was attached, so even a read of zero bytes fails. This differs from a failed
    // absolute name, where the file reader stays.
    EXPECT_EQ(takeMessage(reader.read(nullptr, 0)), "No resource is open.");
    EXPECT_EQ(reader.getDirectData(), nullptr);
}

TEST_F(CResourceReaderTest, ClearingEmptiesTheMap)
{
    CResourceReader::clearResources();
    EXPECT_EQ(CResourceReader::resourceCount(), 0);
    EXPECT_EQ(CResourceReader::findResource("Minimal.xml"), nullptr);
    CResourceReader reader;
    EXPECT_NE(takeMessage(reader.open("Minimal.xml")), "");
    CResourceReader::clearResources(); // twice is fine
    // A null table is accepted and adds nothing.
    CResourceReader::registerResources(nullptr);
    EXPECT_EQ(CResourceReader::resourceCount(), 0);
}

} // namespace
