#pragma once
// Value lists and dynamic lists for tests: object data written as XML text, compiled and loaded
// through the object loader under any object, the list creators registered, and readers that turn
// item lists into vectors.

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/TextTestSupport.h"
#include "ObjCompiler.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CValueList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace glent::test {

// Registers the list classes under their product tags.
inline void registerListCreators()
{
    static const kep::CreatorEntry creators[] = {
        {"ui:dynlist-value-list", &kep::createObject<kep::CDynListValueList>, &kep::CDynListValueList::describeClass},
        {"ui:dynlist-whats-new", &kep::createObject<kep::CDynListWhatsNew>, &kep::describeObject},
        {"ui:value-list-manual", &kep::createObject<kep::CValueList>, &kep::CValueList::describeClass},
        {"", nullptr, nullptr},
    };
    ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
}

// Compiles xml (a document whose <root> stands for target) into a file of dir and loads it into
// target with the loader, which runs the phases of every loaded object. The error lines of the
// load (empty on success).
inline std::vector<std::string> loadXmlText(kep::CObject* target, const std::string& xml, const TempDir& dir)
{
    static int serial = 0;
    const objcompiler::CompileResult compiled = objcompiler::compileObjectData(xml, "lists.xml");
    EXPECT_TRUE(compiled.ok()) << compiled.error;
    const std::string path = dir.file("lists" + std::to_string(serial++) + ".bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(compiled.data.data()), static_cast<std::streamsize>(compiled.data.size()));
    kep::CError* err = target->loadXMLData(kep::CString(path.c_str()), false);
    std::vector<std::string> lines = errorLines(err);
    kep::freeError(err);
    return lines;
}

inline std::vector<std::string> toStrings(const kep::CStringList& list)
{
    std::vector<std::string> out;
    for (const kep::CString* text : list) {
        out.emplace_back(text->data8());
    }
    return out;
}

} // namespace glent::test
