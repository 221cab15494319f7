/*
 * Checks the embedded resource table from two sides. A table already generated and linked into the
 * test program is walked entry by entry and compared with the data it was made from; then
 * readResources and generateTable are called directly, for their error messages and for the text
 * they generate. Blobs are read back by their layout, a four-byte count followed by that many
 * bytes.
 */
#include "ResourceEmbedder.h"

#include "ObjCompiler.h"
#include "glentTestResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string embedderSourcePath(const std::string& relative) { return std::string(GLENT_SOURCE_DIR) + "/" + relative; }

// Puts the count together byte by byte, lowest first, so the result does not depend on the host's
// byte order. The top byte is widened to unsigned before its shift, because a byte of 128 or more
// shifted by 24 does not fit a signed int.
std::uint32_t countOf(const unsigned char* blob)
{
    return blob[0] | blob[1] << 8 | blob[2] << 16 | static_cast<std::uint32_t>(blob[3]) << 24;
}

// The table built by glent_resource_library in the test tree, as the product's is built.
TEST(ResourceEmbedder, GeneratedTableHoldsCountedAlignedBlobsAndEndsWithTheEmptyEntry)
{
    const std::string minimalXml = glent::test::readFile(embedderSourcePath("tests/tools/data/Minimal.xml"));
    const objcompiler::CompileResult compiled = objcompiler::compileObjectData(minimalXml, "Minimal.xml");
    ASSERT_TRUE(compiled.ok()) << compiled.error;

    // Listed in the table's own order, since one index walks both. The second resource is empty
    // but must still have a blob, as a null blob ends the loop below; the third name holds a
    // quote, a backslash and non-ASCII bytes, which a generated literal has to escape.
    const std::pair<std::string, std::string> expected[] = {
        {"Minimal.xml", std::string(compiled.data.begin(), compiled.data.end())},
        {"../../../Gfx/Fonts/empty.fnt", ""},
        {"we\"ird\\\xc3\xa4me?.txt", glent::test::readFile(embedderSourcePath("tests/tools/data/escapes.txt"))},
    };
    ASSERT_EQ(expected[0].second.size(), 63u);
    ASSERT_GT(expected[2].second.size(), 64u); // spans several lines of the generated literal

    std::size_t i = 0;
    for (; glentTestResources[i].blob != nullptr; ++i) {
        // Stops a table with too many entries before expected is read past its end.
        ASSERT_LT(i, std::size(expected));
        const kep::CResourceTableEntry& entry = glentTestResources[i];
        const auto& [name, bytes] = expected[i];
        EXPECT_EQ(std::string(entry.name), name);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry.blob) % 16, 0u) << name;
        ASSERT_EQ(countOf(entry.blob), bytes.size()) << name;
        // The length is passed explicitly, so zero bytes inside a blob are compared too.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.blob) + 4, bytes.size()), bytes) << name;
    }
    // A table that ends too early passes the loop and is caught here.
    EXPECT_EQ(i, std::size(expected));
    EXPECT_STREQ(glentTestResources[i].name, "");
}

TEST(ResourceEmbedder, ManifestErrors)
{
    glent::test::TempDir dir;
    ASSERT_TRUE(glent::test::writeFile(dir.file("a"), "A"));
    const std::string a = dir.file("a");
    const std::pair<std::string, std::string> cases[] = {
        {"x\n" + a + "\ny\n", "the manifest must hold pairs of lines (resource name, file); the last name has no file"},
        {"x\n" + a + "\n\n" + a + "\n", "resource 2 (file '" + a + "') has an empty name"},
        {"x\n" + a + "\nx\n" + a + "\n", "the resource name 'x' is given twice"},
        {"x\n" + dir.file("missing") + "\n", dir.file("missing") + ": cannot open: No such file or directory"},
    };
    for (const auto& [manifest, message] : cases) {
        std::vector<embed::Resource> resources;
        std::string error;
        EXPECT_FALSE(embed::readResources(manifest, resources, error)) << manifest;
        EXPECT_EQ(error, message);
    }

    std::vector<embed::Resource> resources;
    std::string error;
    // The last line has no newline and both names share one file: only the names must be unique.
    ASSERT_TRUE(embed::readResources("x\n" + a + "\ny\n" + a, resources, error)) << error;
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[1].name, "y");
    EXPECT_EQ(resources[1].bytes, "A");
}

TEST(ResourceEmbedder, SymbolMustBeAnIdentifier)
{
    for (const char* symbol : {"", "9table", "kep::table", "my-table"}) {
        embed::GeneratedTable table;
        std::string error;
        EXPECT_FALSE(embed::generateTable({}, symbol, "t.h", table, error)) << symbol;
        EXPECT_EQ(error, std::string("the table's symbol '") + symbol + "' is not a C++ identifier");
    }
    embed::GeneratedTable table;
    std::string error;
    ASSERT_TRUE(embed::generateTable({}, "_table9", "t.h", table, error)) << error;
    // With no resources the array still holds its end entry. The extern on the definition matters,
    // since a const object at namespace scope is otherwise local to its source file.
    EXPECT_NE(table.source.find("extern const kep::CResourceTableEntry _table9[] = {\n    {nullptr, \"\"},\n};"),
              std::string::npos)
        << table.source;
    EXPECT_NE(table.header.find("extern const kep::CResourceTableEntry _table9[];"), std::string::npos);
}

} // namespace
