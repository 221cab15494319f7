#pragma once
// An object tree with the "font" and "imageset" creators, and set and font files in a temporary
// folder (absolute paths, as CDataSet::load opens them when no resource of that name is embedded).

#include "Core/ObjectTreeFixture.h"
#include "Other/ImageSetTestSupport.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "support/TestSupport.h"

#include <string>

namespace glent::test {

class ResourceObjectFixture : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        static const kep::CreatorEntry table[] = {
            {"font", &kep::createObject<kep::CFontObject>, &kep::CFontObject::describeClass},
            {"imageset", &kep::createObject<kep::CImageSetObject>, &kep::CImageSetObject::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(table), nullptr);
    }

    // Saves a data set under name in the temporary folder; its absolute path.
    std::string save(kep::CDataSet& set, const std::string& name)
    {
        const std::string path = dir.file(name);
        kep::CError* err = set.save(kep::CString(path.c_str()));
        EXPECT_EQ(err, nullptr);
        kep::freeError(err);
        return path;
    }

    // A font whose glyph 65 is a mask pixel of value and whose ascent is ascent.
    std::string saveFont(const std::string& name, std::uint8_t value, double ascent)
    {
        kep::CFont font;
        font.setImage(65, makeImage(value));
        font.ascent = ascent;
        return save(font, name);
    }

    // Sets an attribute as the object data would (setter run at once).
    static void set(kep::CObject* object, const char* name, const std::string& value)
    {
        kep::CError* err = object->setAttribute(kep::CString(name), kep::CString(value.c_str()), true);
        EXPECT_EQ(err, nullptr);
        kep::freeError(err);
    }

    TempDir dir;
};

} // namespace glent::test
