/*
 * Exercises image-set objects in the shared tree, both looking images up by object path and range
 * name and loading a set through the file attribute. Sets are saved to the temporary folder,
 * objects under "is" load them, and each image is recognised by the value it was built with. The
 * loading tests keep the pointer from the first load to tell a kept set from a replaced one.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/LogCapture.h"
#include "UI/Resources/ResourceObjectFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace kep;
using glent::test::imageValue;
using glent::test::makeImage;
using glent::test::takeLines;

class CImageSetObjectTest : public glent::test::ResourceObjectFixture {
protected:
    void SetUp() override
    {
        ResourceObjectFixture::SetUp();
        is = add(shared, "is");
    }

    // A set with images at the given indexes (value = index + 100) and a range "Frames" at 2.
    std::string saveSet(const std::string& name, const std::vector<std::int32_t>& indexes)
    {
        CImageSet set;
        for (const std::int32_t index : indexes) {
            // The value is stored in one byte, so an index above 155 would wrap: index 5 gives
            // 105.
            set.setImage(index, makeImage(static_cast<std::uint8_t>(index + 100)));
        }
        // The range is added even when no image exists at index 2, as in a set made from {0}.
        set.setRange(CString("Frames"), 2, 3);
        return save(set, name);
    }

    CImageSetObject* makeSetObject(const char* name, const std::string& file)
    {
        auto* object = dynamic_cast<CImageSetObject*>(add(is, name, "imageset"));
        set(object, "file", file);
        return object;
    }

    CObject* is = nullptr;
};

TEST_F(CImageSetObjectTest, FindImageByPathAndRange)
{
    makeSetObject("fromOne", saveSet("one.is", {1, 2}));
    makeSetObject("fromZero", saveSet("zero.is", {0, 2}));
    auto* fonts = add(shared, "font");
    add(fonts, "base", "font");
    glent::test::LogCapture log;
    // An unknown range ends at index 0 whatever fallBack says: fromZero gives 100 and fromOne,
    // with nothing at 0, gives null. A path to a font, a plain object or nothing gives null too.
    struct Case {
        const char* path;
        const char* range;
        bool fallBack;
        int expected; // image value, -1 for null
    } cases[] = {
        {"is.fromOne", "Frames", false, 102},   {"is.fromOne", "Missing", false, -1},
        {"is.fromOne", "Missing", true, -1},    {"is.fromZero", "Missing", false, 100},
        {"is.fromZero", "Missing", true, 100},  {"is.fromOne", "", false, -1},
        {"font.base", "Frames", true, -1},      {"is.nothing", "Frames", true, -1},
        {"is", "Frames", true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageValue(CImageSetObject::findImage(CString(c.path), CString(c.range), c.fallBack)), c.expected)
            << c.path << " " << c.range << " " << c.fallBack;
    }
    EXPECT_NE(log.text().find("Range not found <Missing>"), std::string::npos);
}

TEST_F(CImageSetObjectTest, FileReplacesTheSetOnlyWhenALoadSucceeds)
{
    CImageSetObject* object = makeSetObject("button", saveSet("a.is", {0}));
    CImageSet* first = object->imageSet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(imageValue(first->imageAt(0)), 100);

    set(object, "file", ""); // empty: the set stays
    EXPECT_EQ(object->imageSet(), first);

    CAttrValue missing;
    missing.setString(CString(dir.file("missing.is").c_str()));
    // The setter is called directly because the set helper expects success; here the error's last
    // line must name the source and the object.
    const std::vector<std::string> lines = takeLines(object->attrFile(missing));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("UI/Resources/CImageSetObject( "), std::string::npos);
    EXPECT_NE(lines.back().find("// is.button"), std::string::npos);
    EXPECT_EQ(object->imageSet(), first);

    set(object, "file", saveSet("b.is", {5}));
    ASSERT_NE(object->imageSet(), nullptr);
    EXPECT_EQ(imageValue(object->imageSet()->imageAt(5)), 105);
}

TEST_F(CImageSetObjectTest, ARelativeNameNeverOpensAFile)
{
    saveSet("relative.is", {0});
    const std::filesystem::path before = std::filesystem::current_path();
    // With the temporary folder as working directory, relative.is does exist there, so the failure
    // shows that the name is not resolved against that directory.
    std::filesystem::current_path(dir.path());
    CImageSetObject* object = dynamic_cast<CImageSetObject*>(add(is, "rel", "imageset"));
    CAttrValue relative;
    relative.setString(CString("relative.is"));
    const std::vector<std::string> lines = takeLines(object->attrFile(relative));
    // The working directory belongs to the whole process, so it is restored before the checks.
    std::filesystem::current_path(before);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(object->imageSet(), nullptr);
}

TEST_F(CImageSetObjectTest, AReadOnlyObjectIgnoresFile)
{
    CImageSetObject* object = makeSetObject("button", saveSet("a.is", {0}));
    CImageSet* first = object->imageSet();
    // Objects initialised while no shared root is installed (the shared tree at start-up) become
    // read-only.
    CObject::setSharedRoot(nullptr);
    ASSERT_EQ(object->initChilds(), nullptr);
    CObject::setSharedRoot(shared);
    ASSERT_TRUE(object->isReadOnly());
    CAttrValue other;
    // This file is loadable, so an unchanged set can only come from the read-only state, and the
    // null result shows that ignoring is not an error.
    other.setString(CString(saveSet("b.is", {1}).c_str()));
    EXPECT_EQ(object->attrFile(other), nullptr);
    EXPECT_EQ(object->imageSet(), first);
}

} // namespace
