#pragma once
// Parameter definitions in a test shared tree: the product's converter kinds under
// "shared::audio.paramcvt", object-data fragments compiled at run time and loaded into the shared
// root, and single definitions made by tag with their init phases run, to read their errors.

#include "Audio/ConverterTestSupport.h"
#include "Core/CResourceReader.h"
#include "Core/CResourceTableEntry.h"
#include "ObjCompiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {

class ParamDefFixture : public ConverterFixture {
protected:
    void SetUp() override
    {
        ConverterFixture::SetUp();
        loadShared(R"(<root><core:object obj:name="audio"><core:object obj:name="paramcvt">
            <audio:cvt-percent obj:name="percent" label="%"/>
            <audio:cvt-real obj:name="real" decimals="2"/>
            <audio:cvt-gain obj:name="gain" label="dB" scale-power="1.0" scale-threshold="-1.0" decimals="1"/>
            <audio:cvt-text obj:name="text"/>
            <audio:cvt-enum obj:name="enum"/>
          </core:object></core:object></root>)");
        audio = shared->findObject("audio");
        ASSERT_NE(audio, nullptr);
    }

    void TearDown() override
    {
        ConverterFixture::TearDown();
        kep::CResourceReader::clearResources();
    }

    // Compiles an XML document and loads it into target (the shared root when null; its root
    // element's children add to what is there, an element named like an existing child gets a
    // numbered name).
    void loadShared(const std::string& xml, kep::CObject* target = nullptr)
    {
        const objcompiler::CompileResult compiled = objcompiler::compileObjectData(xml, "fragment.xml");
        ASSERT_TRUE(compiled.ok()) << compiled.error;
        const std::string name = "Fragment" + std::to_string(blobs_.size()) + ".xml";
        std::string& blob = blobs_.emplace_back(4, '\0');
        const auto count = static_cast<std::uint32_t>(compiled.data.size());
        for (int i = 0; i < 4; ++i) {
            blob[static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
        }
        blob.append(compiled.data.begin(), compiled.data.end());
        names_.push_back(name);
        const kep::CResourceTableEntry table[] = {
            {reinterpret_cast<const unsigned char*>(blob.data()), names_.back().c_str()},
            {nullptr, ""},
        };
        kep::CResourceReader::registerResources(table);
        kep::CError* err = (target != nullptr ? target : shared)->loadXMLData(kep::CString(name.c_str()), false);
        EXPECT_EQ(errorLines(err), std::vector<std::string>{});
        kep::freeError(err);
    }

    // A definition made by tag under parent with attributes and "content" children holding texts,
    // through its three init phases. The first error's lines go to lines (empty on success).
    template <typename T>
    T* makeDef(const char* tag, const char* name, const Attributes& attributes,
               std::vector<std::string>& lines, const std::vector<const char*>& contents = {},
               kep::CObject* parent = nullptr)
    {
        kep::CObject* object = nullptr;
        kep::CError* err = (parent != nullptr ? parent : audio)->addChild(object, tag, name, false);
        for (const auto& [attr, value] : attributes) {
            if (err == nullptr) {
                err = object->setAttribute(attr, value, false);
            }
        }
        for (const char* text : contents) {
            kep::CObject* content = nullptr;
            if (err == nullptr) {
                err = object->addChild(content, "content", "content", false);
            }
            if (err == nullptr) {
                err = content->setAttribute("value", text, false);
            }
        }
        if (err == nullptr) {
            err = object->init();
        }
        if (err == nullptr) {
            err = object->initTemplateChilds();
        }
        if (err == nullptr) {
            err = object->initChilds();
        }
        lines = takeLines(err);
        T* typed = dynamic_cast<T*>(object);
        EXPECT_NE(typed, nullptr) << tag;
        return typed;
    }

    // The first error line of a definition made as makeDef does ("" on success).
    template <typename T>
    std::string firstError(const char* tag, const Attributes& attributes, const std::vector<const char*>& contents = {})
    {
        std::vector<std::string> lines;
        makeDef<T>(tag, "def", attributes, lines, contents);
        return lines.empty() ? std::string() : lines[0];
    }

    kep::CObject* audio = nullptr; // "shared::audio"

private:
    std::list<std::string> blobs_;
    std::list<std::string> names_;
};

} // namespace glent::test
