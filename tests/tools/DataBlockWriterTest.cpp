// The build-time data-block writer: string payloads, blocks the framework's reader accepts, and
// refused input. The product's "AppDataLocal_uicolor-name" default is the writer's output.

#include "DataBlockWriter.h"

#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "glentEmbeddedResources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The payload of a block read back by the framework, or "<error>".
std::string readBack(const std::string& block, std::uint32_t id)
{
    kep::CMemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
    kep::CBuffer<std::uint8_t> out;
    // A non-null result is an error object, which is freed here; the marker text lets a test tell
    // a refused block from an empty payload.
    if (kep::CError* err = reader.readCompressedData(out, id)) {
        kep::freeError(err);
        return "<error>";
    }
    return out.size() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.size()));
}

TEST(DataBlockWriter, WritesBlocksTheFrameworkReads)
{
    std::string payload, block, error;
    ASSERT_TRUE(datablock::makeStringPayload("Gray", payload, error)) << error;
    // The payload is a 32-bit byte count, low byte first, then the text: 4 + 4 = 8 bytes. The
    // explicit length keeps the zero bytes in the expected string.
    EXPECT_EQ(payload, std::string("\x04\0\0\0Gray", 8));
    // The count is in bytes, not characters: the third letter takes two bytes in UTF-8, so four
    // letters give 5.
    ASSERT_TRUE(datablock::makeStringPayload("Gr\xc3\xbcn", payload, error)) << error;
    EXPECT_EQ(payload, std::string("\x05\0\0\0Gr\xc3\xbcn", 9));

    ASSERT_TRUE(datablock::makeBlock("dstr", payload, block, error)) << error;
    EXPECT_EQ(block.substr(0, 4), "dstr");
    EXPECT_EQ(readBack(block, kep::kBlockIdString), payload);
    // The same block asked for under another id has to fail, which shows that the id is compared.
    EXPECT_EQ(readBack(block, kep::kBlockIdData), "<error>");
    ASSERT_TRUE(datablock::makeBlock("adat", "", block, error)) << error;
    EXPECT_EQ(readBack(block, kep::kBlockIdData), "");

    // The embedded default the build made.
    kep::CResourceReader::registerResources(glentEmbeddedResources);
    const kep::CResourceData* shipped = kep::CResourceReader::findResource("AppDataLocal_uicolor-name");
    ASSERT_NE(shipped, nullptr);
    ASSERT_TRUE(datablock::makeStringPayload("Gray", payload, error));
    ASSERT_TRUE(datablock::makeBlock("dstr", payload, block, error));
    // Compares whole blocks, so the build's default and a block made now from "Gray" must agree in
    // header and payload alike.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shipped->bytes), static_cast<std::size_t>(shipped->count)), block);
    kep::CResourceReader::clearResources();
}

TEST(DataBlockWriter, RefusesBadIdsAndText)
{
    std::string out, error;
    // Lengths 0, 3 and 5: none, and one to either side of the required four.
    for (const char* id : {"", "abc", "abcde"}) {
        EXPECT_FALSE(datablock::makeBlock(id, "x", out, error)) << id;
        EXPECT_NE(error.find("four characters"), std::string::npos);
    }
    // In turn: a byte that UTF-8 does not use, a zero byte inside the text, a lead byte without
    // its continuation, and a text one byte over the limit.
    for (const std::string& text : {std::string("\xff"), std::string("a\0b", 3), std::string("\xc3"),
                                    std::string(static_cast<std::size_t>(kep::kMaxStreamStringBytes) + 1, 'a')}) {
        // Cleared so that the message of the round before cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(datablock::makeStringPayload(text, out, error)) << text.size();
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
