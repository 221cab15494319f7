#pragma once
// The product's compiled object data read back as it is stored, for tests that check what the data
// names: each node's tag, requested name, attributes as written (before any reference is expanded,
// "false" and empty values included) and children. readEmbeddedEditorData reads the embedded
// "UserInterface.xml" (or another compiled resource).

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CStringTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {

// One node of compiled object data as stored: tag, requested name, attributes as written (before
// any reference is expanded) and children; a template's node holds its element as its one child.
struct EditorDataNode {
    std::string tag;
    std::string name;
    bool isTemplate = false;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<EditorDataNode> children;
};

// A reader of the compiled form (the layout CObject.h documents); false on anything malformed.
class EditorDataReader {
public:
    bool read(const std::uint8_t* data, std::int64_t size, EditorDataNode& root)
    {
        pos_ = data;
        end_ = data + size;
        std::uint32_t count = 0;
        std::uint32_t tableSize = 0;
        if (!u32(count) || !u32(tableSize) || tableSize > static_cast<std::uint64_t>(end_ - pos_)) {
            return false;
        }
        table_ = new kep::CStringTable();
        table_->setExternalBytes(pos_, static_cast<std::int32_t>(tableSize), static_cast<std::int32_t>(count));
        kep::CError* err = table_->decode();
        const bool decoded = err == nullptr;
        kep::freeError(err);
        pos_ += tableSize;
        std::uint32_t rootTag = 0;
        const bool ok = decoded && u32(rootTag) && element(root, 0);
        table_->release();
        table_ = nullptr;
        return ok;
    }

private:
    bool u8(std::uint8_t& v)
    {
        if (end_ - pos_ < 1) {
            return false;
        }
        v = *pos_++;
        return true;
    }
    bool u16(std::uint16_t& v)
    {
        if (end_ - pos_ < 2) {
            return false;
        }
        v = static_cast<std::uint16_t>(pos_[0] | pos_[1] << 8);
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        if (end_ - pos_ < 4) {
            return false;
        }
        v = static_cast<std::uint32_t>(pos_[0]) | static_cast<std::uint32_t>(pos_[1]) << 8 |
            static_cast<std::uint32_t>(pos_[2]) << 16 | static_cast<std::uint32_t>(pos_[3]) << 24;
        pos_ += 4;
        return true;
    }
    bool text(std::string& out)
    {
        std::uint16_t index = 0;
        if (!u16(index) || index >= table_->stringCount()) {
            return false;
        }
        out = table_->string(index).data8();
        return true;
    }
    // A node after its tag: an element, or a template holding its element.
    bool element(EditorDataNode& node, int depth)
    {
        std::uint8_t kind = 0;
        if (depth > kep::CObject::kMaxNodeDepth || !u8(kind)) {
            return false;
        }
        if (kind != 0) {
            node.isTemplate = true;
            EditorDataNode content;
            std::uint32_t length = 0;
            std::uint32_t tag = 0;
            if (!text(content.tag) || !u32(length) || length > static_cast<std::uint64_t>(end_ - pos_) || !u32(tag)) {
                return false;
            }
            const std::uint8_t* after = pos_ - 4 + length;
            if (!element(content, depth + 1) || pos_ != after) {
                return false;
            }
            node.children.push_back(std::move(content));
            return true;
        }
        std::uint16_t attributes = 0;
        if (!u16(attributes)) {
            return false;
        }
        for (std::uint16_t i = 0; i < attributes; ++i) {
            std::string name;
            std::string value;
            if (!text(name) || !text(value)) {
                return false;
            }
            node.attributes.emplace_back(std::move(name), std::move(value));
        }
        std::uint16_t children = 0;
        if (!u16(children)) {
            return false;
        }
        for (std::uint16_t i = 0; i < children; ++i) {
            EditorDataNode child;
            if (!text(child.tag) || !text(child.name) || !element(child, depth + 1)) {
                return false;
            }
            node.children.push_back(std::move(child));
        }
        return true;
    }

    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    kep::CStringTable* table_ = nullptr;
};

// Reads the embedded compiled resource name into root; a failure is a test failure.
inline void readEmbeddedEditorData(EditorDataNode& root, const char* name = "UserInterface.xml")
{
    kep::CResourceReader reader;
    kep::CErrorPtr err(reader.open(kep::CString(name)));
    ASSERT_EQ(err, nullptr) << name;
    std::int64_t size = 0;
    err.reset(reader.getSize(size));
    ASSERT_EQ(err, nullptr);
    const std::uint8_t* data = reader.getDirectData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(EditorDataReader().read(data, size, root)) << "the embedded data reads";
    ASSERT_FALSE(root.children.empty());
}

// The templates of compiled data whose element is a window's root view ("is-root-view" true).
inline std::vector<std::string> editorWindowTemplates(const EditorDataNode& compiled)
{
    std::vector<std::string> windows;
    for (const EditorDataNode& node : compiled.children) {
        if (!node.isTemplate || node.children.empty()) {
            continue;
        }
        for (const auto& [name, value] : node.children.front().attributes) {
            if (name == "is-root-view" && value == "true") {
                windows.push_back(node.name);
            }
        }
    }
    return windows;
}

// Calls visit for node and every node below it, parents first, with the chain of its ancestors
// (outermost first).
inline void forEachEditorDataNode(const EditorDataNode& node,
                                  const std::function<void(const EditorDataNode&,
                                                           const std::vector<const EditorDataNode*>&)>& visit,
                                  std::vector<const EditorDataNode*>& ancestors)
{
    visit(node, ancestors);
    ancestors.push_back(&node);
    for (const EditorDataNode& child : node.children) {
        forEachEditorDataNode(child, visit, ancestors);
    }
    ancestors.pop_back();
}

// The value of attribute name as written on node; empty when it has none.
inline std::string editorDataAttr(const EditorDataNode& node, const std::string& name)
{
    for (const auto& [key, value] : node.attributes) {
        if (key == name) {
            return value;
        }
    }
    return std::string();
}

inline bool editorDataHasAttr(const EditorDataNode& node, const std::string& name)
{
    for (const auto& attribute : node.attributes) {
        if (attribute.first == name) {
            return true;
        }
    }
    return false;
}

} // namespace glent::test
