/*
 * Checks how a CFontObject turns its child objects into a fixed table of style fonts. Each test
 * saves small font files or names a missing one, builds the object through makeFont, and then
 * calls initChilds, which does the loading. The results are read from the style slots and from the
 * lines of the returned error.
 */
#include "UI/Resources/CFontObject.h"

#include "UI/Resources/ResourceObjectFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using glent::test::imageValue;
using glent::test::takeLines;

class CFontObjectTest : public glent::test::ResourceObjectFixture {
protected:
    // A font object "base" under the shared root with style children (name, is-font-style, file).
    CFontObject* makeFont(const std::vector<std::tuple<const char*, bool, std::string>>& styles)
    {
        auto* fonts = add(shared, "font");
        // The dynamic_cast gives null if "font" did not create a CFontObject.
        auto* base = dynamic_cast<CFontObject*>(add(fonts, "base", "font"));
        // Children are added in the order given, which the refusal test relies on.
        for (const auto& [name, isStyle, file] : styles) {
            CObject* child = add(base, name);
            // The attribute is left off entirely for a non-style child, not set to "false".
            if (isStyle) {
                set(child, "is-font-style", "true");
            }
            set(child, "file", file);
        }
        return base;
    }
};

TEST_F(CFontObjectTest, StyleChildrenFillTheirSlots)
{
    // The numbers passed to saveFont come back in the checks: 3, 0 and 4 as image values, 10.0 as
    // the regular ascent.
    const std::string regular = saveFont("regular.fnt", 3, 10.0);
    const std::string bold = saveFont("bold.fnt", 0, 11.0);
    const std::string super = saveFont("super.fnt", 4, 6.0);
    CFontObject* base = makeFont({{"regular", true, regular}, {"bold", true, bold}, {"superscript", true, super},
                                  {"italic", false, regular}}); // no is-font-style: ignored
    ASSERT_EQ(base->initChilds(), nullptr);
    // The table has a slot for every style even though only three are loaded; the others hold
    // null.
    ASSERT_EQ(base->fonts().count(), CFontObject::kStyleCount);
    EXPECT_EQ(imageValue(base->font(CFontObject::kBold)->imageAt(65)), 0);
    EXPECT_EQ(base->font(CFontObject::kBoldItalic), nullptr);
    EXPECT_EQ(base->font(CFontObject::kItalic), nullptr);
    EXPECT_EQ(base->font(CFontObject::kRegular)->ascent, 10.0);
    EXPECT_EQ(imageValue(base->font(CFontObject::kSuperscript)->imageAt(65)), 4);
}

TEST_F(CFontObjectTest, UnknownStyleNamesAreRefused)
{
    const std::string regular = saveFont("regular.fnt", 3, 10.0);
    // Style names are case-sensitive: "Regular" is refused although "regular" is a style. It sits
    // between two valid names to show where loading stops.
    CFontObject* base = makeFont({{"bold", true, regular}, {"Regular", true, regular}, {"italic", true, regular}});
    const std::vector<std::string> lines = takeLines(base->initChilds());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Unknown font style 'Regular'.");
    // The cause comes first and the place last; rfind with position 0 tests for a prefix.
    EXPECT_EQ(lines.back().rfind("UI/Resources/CFontObject( ", 0), 0u) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" ) // font.base")) << lines.back();
    EXPECT_NE(base->font(CFontObject::kBold), nullptr); // loaded before the refusal
    EXPECT_EQ(base->font(CFontObject::kItalic), nullptr); // not reached
}

TEST_F(CFontObjectTest, AFailedLoadKeepsTheNewFontAndReportsTheObject)
{
    CFontObject* base = makeFont({{"regular", true, dir.file("missing.fnt")}});
    const std::vector<std::string> lines = takeLines(base->initChilds());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("// font.base"), std::string::npos);
    // The slot is filled despite the error, with a font that has no images, so a non-null slot
    // does not prove that its file was loaded.
    ASSERT_NE(base->font(CFontObject::kRegular), nullptr);
    EXPECT_EQ(base->font(CFontObject::kRegular)->images().count(), 0);
}

} // namespace
