/*
 * Exercises compileObjectData at two levels: exact bytes for a few small resources, and a readable
 * text form for larger trees. For the text form, describe() compiles XML and hands the bytes to
 * Decoder, which rebuilds the string table first because the nodes that follow refer to strings by
 * index. Error tests compare messages with their source positions, and the limit tests generate
 * sources that sit at or one past a 16-bit bound. The ObjCompilerProgram fixture runs the built
 * executable through the shell and checks its exit code, error output and output file.
 */
#include "ObjCompiler.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using objcompiler::compileObjectData;

// Takes ints so that byte tables can be written as plain literals; the cast keeps the low 8 bits,
// so entries must lie in 0 to 255.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::string sourcePath(const std::string& relative) { return std::string(GLENT_SOURCE_DIR) + "/" + relative; }

// Reads compiled object data back the way the loader walks it and describes the tree as text:
//   element:  tag/name(attr=value,...){child child ...}
//   template: tag/name=>baseTag(attr=value,...){...}
// The root is written as (attributes){children}. Any structural fault is a test failure.
class Decoder {
public:
    // Keeps a reference, not a copy: the vector must outlive the decoder.
    explicit Decoder(const std::vector<std::uint8_t>& data) : data_(data) {}

    // Call once per decoder, since neither pos_ nor strings_ is reset. The order is fixed: string
    // table, root tag, root node.
    std::string describe()
    {
        const std::uint32_t count = u32();
        const std::uint32_t tableSize = u32();
        // Offsets in the table count from here, just after the two header words, not from the
        // start of the data.
        const std::size_t table = pos_;
        for (std::uint32_t i = 0; i < count && ok_; ++i) {
            // Seeks to the i-th offset, as reading the previous one moved pos_. In minimalResource
            // the table starts at 8, so entry 1 is read at 12, holds 17, and its string
            // "core:object" starts at byte 25.
            pos_ = table + 4 * i;
            std::size_t at = table + u32();
            std::string text;
            while (at < table + tableSize && data_[at] != 0) {
                text += static_cast<char>(data_[at++]);
            }
            // The scan stops at a zero byte or at the table's end; stopping at the end means the
            // terminator is absent.
            check(at < table + tableSize, "string runs past the table");
            strings_.push_back(text);
        }
        // The last read left pos_ inside the offsets, so jump over the string bytes to the node
        // data: 8 + 33 = 41 in minimalResource.
        pos_ = table + tableSize;
        check(!strings_.empty() && strings_[0].empty(), "string 0 is not the empty string");
        // The root has no tag string of its own; its 32-bit tag slot holds index 0.
        check(u32() == 0, "root tag index is not 0");
        std::string text = node();
        // Leftover bytes would mean that a count or length disagrees with what was written, even
        // though the tree itself read well.
        check(pos_ == data_.size(), "bytes left after the root node");
        return ok_ ? text : "<malformed: " + fault_ + ">";
    }

    // Filled by describe(), in table order; empty before that call.
    const std::vector<std::string>& strings() const { return strings_; }

private:
    // Keeps the first fault, because later ones are usually just its consequences. Decoding goes
    // on after a fault, but ok_ stays false and describe() then returns the fault instead of the
    // tree.
    void check(bool condition, const std::string& fault)
    {
        if (!condition && ok_) {
            ok_ = false;
            fault_ = fault;
        }
    }
    std::uint32_t get(int size)
    {
        // Checked before any byte is touched. After a fault the result is 0, which reads as a
        // plain element with no attributes and no children, so node() stops recursing and its
        // loops end.
        check(pos_ + size <= data_.size(), "read past the end");
        if (!ok_) {
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            // Least significant byte first: 21 00 00 00 gives 0x21, or 33.
            value |= static_cast<std::uint32_t>(data_[pos_++]) << (8 * i);
        }
        return value;
    }
    std::uint32_t u32() { return get(4); }
    const std::string& string()
    {
        // Nodes refer to strings with 16-bit indices, which is why a table can hold at most 65536
        // of them.
        const std::uint32_t index = get(2);
        check(index < strings_.size(), "string index out of range");
        // A reference has to be returned even after a fault. Entry 0 serves for that: an empty
        // table is already a fault before the first node is read, and then no path reaches this
        // function.
        return ok_ ? strings_[index] : strings_.at(0);
    }

    // A node after its child entry (or the root tag): kind, then an element or a content node.
    std::string node()
    {
        const std::uint32_t kind = get(1);
        // A nonzero kind is a content node: base tag index, byte length, the base tag index again
        // as 32 bits, then the element's own node.
        if (kind != 0) {
            const std::string base = string();
            const std::uint32_t length = u32();
            // The length counts from just after itself, so it covers the repeated tag and the
            // element. With one attribute and no children that is 4 + (1 + 2 + 4 + 2) = 13.
            const std::size_t end = pos_ + length;
            const std::uint32_t again = u32();
            // Compares the text and not the indices, as the two fields differ in width and are
            // read separately.
            check(again < strings_.size() && strings_[again] == base, "content does not repeat the base tag");
            const std::string element = node();
            check(pos_ == end, "content length does not match");
            return "=>" + base + element;
        }
        std::string text = "(";
        const std::uint32_t attributes = get(2);
        for (std::uint32_t i = 0; i < attributes && ok_; ++i) {
            // Name and value are appended in separate statements because the operands of + may be
            // evaluated in either order, and each string() call advances pos_.
            text += (i ? "," : "") + string();
            text += "=" + string();
        }
        text += "){";
        const std::uint32_t children = get(2);
        for (std::uint32_t i = 0; i < children && ok_; ++i) {
            // A child entry is its tag index and name index; the node that follows does not repeat
            // them.
            text += (i ? " " : "") + string();
            text += "/" + string();
            text += node();
        }
        return text + "}";
    }

    const std::vector<std::uint8_t>& data_;
    std::size_t pos_ = 0;
    std::vector<std::string> strings_;
    bool ok_ = true;
    std::string fault_;
};

// Turns source text into the decoder's notation. A compile error comes back as text too, so a
// failing comparison shows the message instead of only a mismatch.
std::string describe(std::string_view xml)
{
    const objcompiler::CompileResult result = compileObjectData(xml, "test.xml");
    if (!result.ok()) {
        return "<error: " + result.error + ">";
    }
    return Decoder(result.data).describe();
}

// The 63-byte resource: strings "", "core:object", "a", "1"; the root's one child a of tag
// "core:object" with attribute a = 1.
const std::vector<std::uint8_t> minimalResource = bytesOf({
    0x04, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00,
    0x1d, 0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00, 0x00, 0x63, 0x6f, 0x72, 0x65, 0x3a, 0x6f, 0x62,
    0x6a, 0x65, 0x63, 0x74, 0x00, 0x61, 0x00, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00,
});

TEST(ObjCompiler, MinimalSourceCompilesToTheKnown63Bytes)
{
    const std::string xml = glent::test::readFile(sourcePath("tests/tools/data/Minimal.xml"));
    // Stops on an empty source here, where otherwise it would show up as a "no element found"
    // compile error.
    ASSERT_FALSE(xml.empty());
    const objcompiler::CompileResult result = compileObjectData(xml, "Minimal.xml");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.data, minimalResource);
}

TEST(ObjCompiler, EmptyRootIsAValidResource)
{
    const objcompiler::CompileResult result = compileObjectData("<root/>", "empty.xml");
    ASSERT_TRUE(result.ok()) << result.error;
    // One string, a table of 5 bytes (a 4-byte offset of 4 and the terminator of ""), the root
    // tag, then kind, attribute count and child count, all zero: 22 bytes.
    EXPECT_EQ(result.data, bytesOf({1, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ObjCompiler, TemplateBecomesAContentNodeWithItsBaseTagTwice)
{
    const objcompiler::CompileResult result =
        compileObjectData(R"(<root><template obj:name="t"><core:object x="1"/></template></root>)", "t.xml");
    ASSERT_TRUE(result.ok()) << result.error;
    // Strings: "", "template", "t", "core:object", "x", "1".
    const std::vector<std::uint8_t> nodes = bytesOf({
        0x00, 0x00, 0x00, 0x01, 0x00,       // root: no attributes, one child
        0x01, 0x00, 0x02, 0x00,             // tag "template", name "t"
        0x01, 0x03, 0x00,                   // content node, base tag "core:object"
        0x0d, 0x00, 0x00, 0x00,             // 13 bytes follow
        0x03, 0x00, 0x00, 0x00,             // the base tag again, as u32
        0x00, 0x01, 0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, // x=1, no children
    });
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // result.
    ASSERT_GE(result.data.size(), nodes.size());
    // Only the tail is compared, from the root's kind byte on; the string table in front is
    // covered by the decoder checks below.
    EXPECT_EQ(std::vector<std::uint8_t>(result.data.end() - static_cast<std::ptrdiff_t>(nodes.size()), result.data.end()), nodes);
    Decoder decoder(result.data);
    EXPECT_EQ(decoder.describe(), "(){template/t=>core:object(x=1){}}");
    EXPECT_EQ(decoder.strings(), (std::vector<std::string>{"", "template", "t", "core:object", "x", "1"}));
}

TEST(ObjCompiler, NestedTemplatesAndTreeShapes)
{
    const std::pair<const char*, const char*> cases[] = {
        // A template inside a template's element.
        {R"(<root><template obj:name="ui:win-message"><ui:window-drag w="3">
              <ui:button obj:name="ok"/>
              <template obj:name="row"><ui:frame h="1"/></template>
            </ui:window-drag></template></root>)",
         "(){template/ui:win-message=>ui:window-drag(w=3){ui:button/ok(){} template/row=>ui:frame(h=1){}}}"},
        // Unnamed children are named after their tag without the domain; duplicates stay
        // duplicates (the loader numbers them); an explicit empty name and "#N" pass through.
        {R"(<root><ui:knob/><ui:knob/><font/><core:object obj:name=""/><ui:knob obj:name="k#5"/></root>)",
         "(){ui:knob/knob(){} ui:knob/knob(){} font/font(){} core:object/(){} ui:knob/k#5(){}}"},
        // Root attributes; values exactly as written, "false" and empty ones too, in source order;
        // entity and character references decoded.
        {R"(<root r="0"><a:b z="" y="false" x="&lt;&gt;&amp;&quot;&apos;&#65;&#x42;" w='say "hi"'/></root>)",
         R"((r=0){a:b/b(z=,y=false,x=<>&"'AB,w=say "hi"){}})"},
        // Comments, processing instructions and white space between elements leave no trace.
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<root>\n  <?pi x?>\n  <!-- c -->\n  <a:b/>\n</root>\n<!-- end -->",
         "(){a:b/b(){}}"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the source is printed to tell
    // which one failed.
    for (const auto& [xml, expected] : cases) {
        EXPECT_EQ(describe(xml), expected) << xml;
    }
}

TEST(ObjCompiler, TextBecomesContentChildren)
{
    // In the CDATA case the run is "  a " plus " <b> " plus "  ". Trimming takes only the ordinary
    // white space at the outer ends, leaving "a", two spaces, "<b>" and one space.
    const std::pair<const char*, const char*> cases[] = {
        {"<root><ui:text>Hello</ui:text></root>", "(){ui:text/text(){content/content(value=Hello){}}}"},
        // Runs are trimmed at their ends and split by child elements; inner white space stays.
        {"<root><x>\n  one  two\n  <y/>\n  three &amp; four\n</x></root>",
         "(){x/x(){content/content(value=one  two){} y/y(){} content/content(value=three & four){}}}"},
        // CDATA is kept exactly, including white space at the run's ends; markup inside is text.
        {"<root><x>  a <![CDATA[ <b> ]]>  </x></root>", "(){x/x(){content/content(value=a  <b> ){}}}"},
        {"<root><x><![CDATA[  ]]></x></root>", "(){x/x(){content/content(value=  ){}}}"},
        // Text directly in the root, and a comment inside a run does not split it.
        {"<root>top<!-- c -->level</root>", "(){content/content(value=toplevel){}}"},
        // White space alone and empty CDATA give nothing.
        {"<root><x> \t\r\n </x><y><![CDATA[]]></y></root>", "(){x/x(){} y/y(){}}"},
    };
    for (const auto& [xml, expected] : cases) {
        EXPECT_EQ(describe(xml), expected) << xml;
    }
}

TEST(ObjCompiler, ErrorsNameTheSourceLineAndColumn)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<root>\n  <a:b>\n</root>", "test.xml:3:3: error: mismatched tag"},
        {"<root>\n  <a:b x=1/>\n</root>", "test.xml:2:10: error: not well-formed (invalid token)"},
        {"<root><a:b x='1' x='2'/></root>", "test.xml:1:18: error: duplicate attribute"},
        {"<root>&nbsp;</root>", "test.xml:1:7: error: undefined entity"},
        {"", "test.xml:1:1: error: no element found"},
        {"<root/><root/>", "test.xml:1:8: error: junk after document element"},
        {"<!DOCTYPE root [<!ENTITY e \"x\">]><root/>", "test.xml:1:16: error: document type declarations are not supported"},
        {"<objects/>", "test.xml:1:1: error: the document element must be <root>, not <objects>"},
        {"<root obj:name='r'/>", "test.xml:1:1: error: the root element takes no obj:name"},
        {"<root>\n <a:b obj:nmae='x'/></root>", "test.xml:2:2: error: unknown reserved attribute 'obj:nmae'"},
        {"<root><a:b obj:name='x.y'/></root>", "test.xml:1:7: error: the name 'x.y' contains '.' or '^'"},
        {"<root><template><a:b/></template></root>", "test.xml:1:7: error: a template needs its name in obj:name"},
        {"<root><template obj:name='t' a='1'><a:b/></template></root>",
         "test.xml:1:7: error: a template takes no attributes other than obj:name; 'a' belongs on its element"},
        {"<root><template obj:name='t'></template></root>", "test.xml:1:7: error: template 't' holds no element"},
        {"<root><template obj:name='t'><a:b/><a:c/></template></root>",
         "test.xml:1:36: error: template 't' holds more than one element"},
        {"<root><template obj:name='t'>\n  words <a:b/></template></root>",
         "test.xml:1:30: error: template 't' holds text"},
        {"<root><template obj:name='t'><a:b obj:name='n'/></template></root>",
         "test.xml:1:30: error: the element of template 't' takes no obj:name"},
        {"<root><template obj:name='t'><template obj:name='u'><a:b/></template></template></root>",
         "test.xml:1:30: error: the element of template 't' cannot itself be a template"},
    };
    for (const auto& [xml, expected] : cases) {
        const objcompiler::CompileResult result = compileObjectData(xml, "test.xml");
        EXPECT_FALSE(result.ok()) << xml;
        // A failed compile must hand back no partial data.
        EXPECT_TRUE(result.data.empty()) << xml;
        // Compares only as much as the expected text holds, so a message may continue after it.
        EXPECT_EQ(result.error.substr(0, std::string(expected).size()), expected) << xml;
    }
}

// count elements <e v="N"/> under the root: the strings are "", "e", "v" and the count values.
std::string manyValues(std::size_t count)
{
    std::string xml = "<root>";
    for (std::size_t i = 0; i < count; ++i) {
        xml += "<e v=\"" + std::to_string(i) + "\"/>";
    }
    return xml + "</root>";
}

TEST(ObjCompiler, SixteenBitLimitsAreEnforced)
{
    // The three fixed strings "", "e" and "v" leave maxStrings - 3 slots. An unnamed element takes
    // its name from its tag, so "e" serves for both.
    const std::size_t fullTable = objcompiler::maxStrings - 3;
    const objcompiler::CompileResult full = compileObjectData(manyValues(fullTable), "s.xml");
    ASSERT_TRUE(full.ok()) << full.error;
    // The string count is the first word, little-endian. 65536 is 0x10000, so its single set bit
    // lies in the third byte.
    EXPECT_EQ(full.data[0] | full.data[1] << 8 | full.data[2] << 16, 65536);

    // One more value gives 65537 strings but only 65534 children, still below the child limit, so
    // the string limit is what fails.
    const objcompiler::CompileResult over = compileObjectData(manyValues(fullTable + 1), "s.xml");
    EXPECT_FALSE(over.ok());
    EXPECT_NE(over.error.find("error: more than 65536 different strings"), std::string::npos) << over.error;

    std::string attributes = "<root><e";
    // The <= makes one attribute more than allowed. The names differ to avoid the duplicate
    // attribute error. They also exceed the string limit, so the test fixes which of the two
    // errors is reported.
    for (std::size_t i = 0; i <= objcompiler::maxAttributes; ++i) {
        attributes += " a" + std::to_string(i) + "=''";
    }
    const objcompiler::CompileResult tooManyAttributes = compileObjectData(attributes + "/></root>", "a.xml");
    EXPECT_EQ(tooManyAttributes.error, "a.xml:1:7: error: element 'e' has 65536 attributes; at most 65535 are possible");

    std::string children = "<root>";
    // Identical elements add no new strings, so here only the child count is exceeded. The error
    // is placed at the parent, root, at 1:1.
    for (std::size_t i = 0; i <= objcompiler::maxChildren; ++i) {
        children += "<e/>";
    }
    const objcompiler::CompileResult tooManyChildren = compileObjectData(children + "</root>", "c.xml");
    EXPECT_EQ(tooManyChildren.error, "c.xml:1:1: error: element 'root' has 65536 children; at most 65535 are possible");
}

// The program itself: what the build runs.
class ObjCompilerProgram : public ::testing::Test {
protected:
    // Returns the exit code, or -1 if the program did not exit normally, which matches neither
    // expected code. Quotes keep a path with spaces as one argument.
    int run(const std::string& source, const std::string& output)
    {
        const std::string command = std::string("'") + GLENT_OBJCOMPILER_PATH + "' '" + source + "' -o '" + output +
                                    "' 2> '" + dir.file("stderr") + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Holds the error output of the latest run only, since the redirection in run() truncates the
    // file.
    std::string errors() { return glent::test::readFile(dir.file("stderr")); }

    glent::test::TempDir dir;
};

TEST_F(ObjCompilerProgram, WritesTheCompiledData)
{
    ASSERT_EQ(run(sourcePath("tests/tools/data/Minimal.xml"), dir.file("out.bin")), 0) << errors();
    const std::string written = glent::test::readFile(dir.file("out.bin"));
    // The file is read as chars; building the vector from them turns each back into the byte that
    // was written.
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), minimalResource);
    EXPECT_EQ(errors(), "");
}

TEST_F(ObjCompilerProgram, MalformedSourceFailsAndLeavesTheOutputAlone)
{
    ASSERT_TRUE(glent::test::writeFile(dir.file("bad.xml"), "<root>\n  <a:b>\n"));
    // An existing output with known content shows whether a failed run truncates or replaces it.
    ASSERT_TRUE(glent::test::writeFile(dir.file("out.bin"), "previous"));
    EXPECT_EQ(run(dir.file("bad.xml"), dir.file("out.bin")), 1);
    EXPECT_EQ(errors(), dir.file("bad.xml") + ":3:1: error: no element found\n");
    EXPECT_EQ(glent::test::readFile(dir.file("out.bin")), "previous");

    // A source that cannot be opened has no position, so its message carries the path alone,
    // followed by the system's error text.
    EXPECT_EQ(run(dir.file("missing.xml"), dir.file("out.bin")), 1);
    EXPECT_EQ(errors(), dir.file("missing.xml") + ": error: cannot open: No such file or directory\n");
}

} // namespace
