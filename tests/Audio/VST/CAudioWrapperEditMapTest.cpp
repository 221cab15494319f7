// Edit gestures of a parameter that two host-visible parameters are bound to (room size, groups 0
// and 1): the host hears of the one registered under the gesture's entry, group and element only.
// The instance comes from the product's plug-in template with one more host parameter.

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CResourceTableEntry.h"
#include "ObjCompiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace glent::test {
namespace {

using namespace kep;

// Builds a variant of the product's plug-in template in which room size is exposed to the host
// twice, then checks which host index each edit gesture reports. The XML is read from the source
// tree, patched as text, compiled in memory and registered as a resource. Loading it adds the
// template to the shared tree, and the "plugin-tag" attribute is pointed at it. All of this must
// happen before makeFrame builds the frame.
constexpr const char* kTestTag = "test:two-host-params-plugin";

// The product's plug-in template under kTestTag, with room size's group 1 as host parameter 2.
std::string twoHostParamsTemplate()
{
    std::ifstream in(std::string(GLENT_SOURCE_DIR) + "/data/SharedData.xml");
    std::stringstream all;
    all << in.rdbuf();
    std::string xml = all.str();
    const std::string open = "<template obj:name=\"audio:glent-plugin\">";
    const std::size_t begin = xml.find(open);
    const std::size_t end = xml.find("</template>", begin);
    EXPECT_NE(begin, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    std::string body = xml.substr(begin + open.size(), end - begin - open.size());
    // Matched byte for byte, line break and indentation included, so reformatting this element in
    // SharedData.xml makes the search fail.
    const std::string room = "ext-name=\"RoomSiz\" param-name=\"plugin.modMain.modReverb.room-size\"\n"
                             "                         param-collector=\"plugin.param-collector\" group=\"0\" "
                             "element-index=\"0\"/>";
    const std::size_t at = body.find(room);
    EXPECT_NE(at, std::string::npos);
    // Placed directly after the group 0 element, so the new parameter takes the next host index, 2
    // after 1, and later ones move up by one.
    body.insert(at + room.size(), "\n<audio:ext-param obj:name=\"ext-param\" ext-name=\"RoomSz2\" "
                                  "param-name=\"plugin.modMain.modReverb.room-size\" "
                                  "param-collector=\"plugin.param-collector\" group=\"1\" element-index=\"0\"/>");
    // 19 is the length of the placeholder. Each search restarts at the front, so the loop ends
    // only because the inserted code does not contain the placeholder itself.
    for (std::size_t p = body.find("@GLENT_PLUGIN_CODE@"); p != std::string::npos;
         p = body.find("@GLENT_PLUGIN_CODE@")) {
        body.replace(p, 19, GLENT_PLUGIN_CODE);
    }
    return "<root><template obj:name=\"" + std::string(kTestTag) + "\">" + body + "</template></root>";
}

class FrameEditMap : public ProductFrameFixture {
protected:
    void SetUp() override
    {
        ProductFrameFixture::SetUp();
        const objcompiler::CompileResult compiled = objcompiler::compileObjectData(twoHostParamsTemplate(), "t.xml");
        ASSERT_TRUE(compiled.ok()) << compiled.error;
        const auto count = static_cast<std::uint32_t>(compiled.data.size());
        blob.assign(4, '\0');
        // The resource starts with its data size as four bytes, lowest first: a size of 300
        // (0x12C) gives 2C 01 00 00.
        for (int i = 0; i < 4; ++i) {
            blob[static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
        }
        blob.append(compiled.data.begin(), compiled.data.end());
        // The table points into blob, so it is built only after the last append, which may move
        // the bytes.
        const CResourceTableEntry table[] = {
            {reinterpret_cast<const unsigned char*>(blob.data()), "TwoHostParams.xml"},
            {nullptr, ""},
        };
        CResourceReader::registerResources(table);
        CObject* shared = CObject::getSharedRoot();
        ASSERT_EQ(takeLines(shared->loadXMLData(CString("TwoHostParams.xml"), false)), std::vector<std::string>{});
        ASSERT_EQ(takeLines(shared->findObject("audio")->setAttribute("plugin-tag", kTestTag, false)),
                  std::vector<std::string>{});
    }

    std::string blob; // registered until the module's teardown
};

TEST_F(FrameEditMap, AGestureReachesOnlyTheHostParameterOfItsEntryGroupAndElement)
{
    RecordingWrapper* w = makeFrame();
    ASSERT_EQ(w->findHostIndex(w->getCollector()->getParam("plugin.modMain.modReverb.room-size"), 1, 0), 2);
    CAudioParamEntry* room = w->getCollector()->getParam("plugin.modMain.modReverb.room-size");
    w->beginParamEdit(room, 1, 0);
    w->endParamEdit(room, 1, 0);
    // Group 0 is host index 1. Group 2 and element 1 have no host parameter, so those two begins
    // must leave no record.
    w->beginParamEdit(room, 0, 0);
    w->beginParamEdit(room, 2, 0);
    w->beginParamEdit(room, 0, 1);
    w->endParamEdit(room, 0, 0);
    EXPECT_EQ(w->begins, (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(w->ends, (std::vector<std::int32_t>{2, 1}));
}

} // namespace
} // namespace glent::test
