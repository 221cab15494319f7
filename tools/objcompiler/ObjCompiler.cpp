/*
 * Compiles the XML text of an object tree into a binary block: a string table, a root tag index
 * and nested node bytes. TreeBuilder takes expat's callbacks, keeps a stack of the open elements
 * and refuses input that breaks the dialect or a 16-bit count. Writer then walks the finished tree
 * depth first, appending node bytes and giving each new string the next index, and its assemble
 * step puts the table in front of the nodes. That order matters, because the table is complete
 * only after the walk. Both classes hold a single error message, which compileObjectData hands to
 * the caller in place of data.
 */
#include "ObjCompiler.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

// Implementation notes: the document is parsed into a small element tree first and written in a
// second pass, because the string table precedes the nodes and strings are numbered in the order
// the node bytes refer to them.

namespace objcompiler {
namespace {

constexpr std::string_view rootElement = "root";
constexpr std::string_view templateTag = "template";
constexpr std::string_view contentTag = "content";
constexpr std::string_view contentValueAttribute = "value";
// Attributes with this prefix other than obj:name are refused, so a misspelt one is reported
// instead of ending up in the data as an ordinary attribute.
constexpr std::string_view reservedPrefix = "obj:";
constexpr std::string_view nameAttribute = "obj:name";

// The first byte of a node. A content node carries its length after the tag, an element node does
// not.
constexpr std::uint8_t elementKind = 0;
constexpr std::uint8_t contentKind = 1;

struct Location {
    unsigned long line = 0;
    unsigned long column = 0;
};

// Children are held by value, so an element owns its whole subtree and moving it moves the subtree
// along.
struct Element {
    std::string tag;
    std::optional<std::string> name; // the requested name, when the source writes one
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children; // a template holds exactly one: its element
    Location where;

    bool isTemplate() const { return tag == templateTag; }
};

std::string formatError(std::string_view source, const Location& where, std::string_view message)
{
    std::string text(source);
    text += ':' + std::to_string(where.line) + ':' + std::to_string(where.column);
    text += ": error: ";
    text += message;
    return text;
}

// Just the four characters XML counts as white space; std::isspace would depend on the locale and
// accept more.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The name an unnamed child gets: its tag without the domain ("ui:knob" -> "knob").
std::string defaultName(const std::string& tag)
{
    // The last colon counts, so "a:b:c" gives "c"; a tag without a colon is its own default name.
    const std::size_t colon = tag.rfind(':');
    return colon == std::string::npos ? tag : tag.substr(colon + 1);
}

std::string quoted(std::string_view text)
{
    std::string result(1, '\'');
    result += text;
    result += '\'';
    return result;
}

// Builds the element tree from expat's callbacks and checks the dialect's rules on the way.
class TreeBuilder {
public:
    // The source name is kept as a view, so its characters must outlive the builder.
    explicit TreeBuilder(std::string_view source)
        : source_(source), parser_(XML_ParserCreate(nullptr))
    {
        // A constructor has no result to return, so a failed creation is left for parse to report.
        if (parser_ == nullptr) {
            return;
        }
        // The static callbacks get this pointer back as their first argument. Expat holds the
        // object's address and open_ points into root_, which is why copying is deleted.
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &TreeBuilder::onStart, &TreeBuilder::onEnd);
        XML_SetCharacterDataHandler(parser_, &TreeBuilder::onText);
        XML_SetCdataSectionHandler(parser_, &TreeBuilder::onCdataStart, &TreeBuilder::onCdataEnd);
        XML_SetStartDoctypeDeclHandler(parser_, &TreeBuilder::onDoctype);
    }
    ~TreeBuilder() { XML_ParserFree(parser_); }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // Parses the whole document; false with error() set when it is malformed or breaks a rule.
    bool parse(std::string_view xml)
    {
        if (parser_ == nullptr) {
            error_ = std::string(source_) + ": error: out of memory";
            return false;
        }
        // XML_Parse takes its length as an int, so a long document goes in by parts. One of 2.5
        // MiB takes three calls of 1, 1 and 0.5 MiB, the third marked as the last.
        constexpr std::size_t chunk = 1 << 20;
        std::size_t offset = 0;
        // The body runs at least once: an empty document still needs one final call of size 0, in
        // which expat reports that there is no element.
        do {
            const std::size_t size = std::min(chunk, xml.size() - offset);
            const bool last = offset + size == xml.size();
            if (XML_Parse(parser_, xml.data() + offset, static_cast<int>(size), last) != XML_STATUS_OK) {
                // A callback that called fail has already set the message, and expat then reports
                // merely that parsing was aborted; the more exact message is kept.
                if (error_.empty()) {
                    error_ = formatError(source_, here(), XML_ErrorString(XML_GetErrorCode(parser_)));
                }
                return false;
            }
            offset += size;
        } while (offset < xml.size());
        return true;
    }

    const std::string& error() const { return error_; }
    // Complete only after parse has returned true; after a failure it may hold part of the tree.
    Element& root() { return root_; }

private:
    Location here() const
    {
        // Expat counts lines from 1 but columns from 0, hence the added 1.
        return {static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)),
                static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser_)) + 1};
    }

    void fail(const Location& where, std::string_view message)
    {
        // The first error wins. Expat may still deliver some callbacks after XML_StopParser, so
        // start, end and text test failed() before they touch the tree.
        if (error_.empty()) {
            error_ = formatError(source_, where, message);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    bool failed() const { return !error_.empty(); }

    // An empty name passes, since it contains neither character.
    static bool checkName(const std::string& name) { return name.find_first_of(".^") == std::string::npos; }

    void start(const char* tag, const char** attributes)
    {
        if (failed()) {
            return;
        }
        // Text before this tag belongs to the element still on top of open_. Flushing it first
        // puts it into the right parent and keeps children in document order.
        flushText();
        if (failed()) {
            return;
        }
        Element element;
        element.tag = tag;
        element.where = here();
        // Expat passes names and values alternately, with a null pointer after the last pair.
        for (const char** pair = attributes; pair[0] != nullptr; pair += 2) {
            const std::string_view attributeName = pair[0];
            if (attributeName == nameAttribute) {
                element.name = pair[1];
            } else if (attributeName.starts_with(reservedPrefix)) {
                return fail(element.where, "unknown reserved attribute " + quoted(attributeName) + " (only " +
                                               std::string(nameAttribute) + " is defined)");
            } else {
                element.attributes.emplace_back(pair[0], pair[1]);
            }
        }
        // Writer narrows this count to 16 bits without a test of its own and relies on this one.
        if (element.attributes.size() > maxAttributes) {
            return fail(element.where, "element " + quoted(element.tag) + " has " +
                                           std::to_string(element.attributes.size()) +
                                           " attributes; at most " + std::to_string(maxAttributes) +
                                           " are possible");
        }
        if (element.name && !checkName(*element.name)) {
            return fail(element.where, "the name " + quoted(*element.name) + " contains '.' or '^', which "
                                       "separate the parts of object paths");
        }

        // Nothing is open only at the document element, because expat itself refuses a second one.
        if (open_.empty()) {
            if (element.tag != rootElement) {
                return fail(element.where, "the document element must be <" + std::string(rootElement) +
                                               ">, not <" + element.tag + ">");
            }
            if (element.name) {
                return fail(element.where, "the root element takes no " + std::string(nameAttribute));
            }
            // The element moves to its final place before its address is taken; a pointer to the
            // local would dangle after the return.
            root_ = std::move(element);
            open_.push_back(&root_);
            return;
        }

        Element& parent = *open_.back();
        if (element.isTemplate()) {
            if (!element.name) {
                return fail(element.where, "a template needs its name in " + std::string(nameAttribute));
            }
            if (!element.attributes.empty()) {
                return fail(element.where, "a template takes no attributes other than " +
                                               std::string(nameAttribute) + "; " + quoted(element.attributes[0].first) +
                                               " belongs on its element");
            }
        }
        // These checks, the refusal of text in flushText and the test for no element in end
        // together leave a template with exactly one child, which Writer takes with
        // children.front().
        if (parent.isTemplate()) {
            if (!parent.children.empty()) {
                return fail(element.where, "template " + quoted(*parent.name) + " holds more than one element");
            }
            if (element.isTemplate()) {
                return fail(element.where, "the element of template " + quoted(*parent.name) +
                                               " cannot itself be a template");
            }
            // Writer stores just the tag, attributes and children of a template's element, so a
            // name here would be lost.
            if (element.name) {
                return fail(element.where, "the element of template " + quoted(*parent.name) +
                                               " takes no " + std::string(nameAttribute) +
                                               "; objects made from it are named where they are created");
            }
        }
        // Growing this vector may move its elements, which would spoil pointers to them. The
        // parent is the innermost open element, so its earlier children are closed and open_ holds
        // no pointer to them.
        parent.children.push_back(std::move(element));
        open_.push_back(&parent.children.back());
    }

    void end()
    {
        if (failed()) {
            return;
        }
        // Text after the last child can still add a content child, so it is flushed before the
        // children are counted and before the element leaves the stack.
        flushText();
        if (failed()) {
            return;
        }
        const Element& element = *open_.back();
        if (element.isTemplate() && element.children.empty()) {
            return fail(element.where, "template " + quoted(*element.name) + " holds no element");
        }
        // A count of 65536 would be written as 0 in 16 bits and the loader would lose its place in
        // the nodes.
        if (element.children.size() > maxChildren) {
            return fail(element.where, "element " + quoted(element.tag) + " has " +
                                           std::to_string(element.children.size()) + " children; at most " +
                                           std::to_string(maxChildren) + " are possible");
        }
        open_.pop_back();
    }

    // Expat may deliver one run of text in several calls, so the pieces gather in text_ until the
    // next tag. No handler is set for comments, so "a<!-- x -->b" becomes the single run "ab".
    void text(const char* data, int length)
    {
        if (failed() || open_.empty()) {
            return;
        }
        if (text_.empty() && !textStarted_) {
            textStarted_ = true;
            textWhere_ = here();
        }
        // The offsets must be taken before the append, while text_.size() is still where this
        // piece begins. Several sections widen one range, so plain text between them is kept
        // untrimmed too.
        if (inCdata_) {
            keepBegin_ = std::min(keepBegin_, text_.size());
            keepEnd_ = std::max(keepEnd_, text_.size() + static_cast<std::size_t>(length));
        }
        text_.append(data, static_cast<std::size_t>(length));
    }

    // Ends the current run of text: trimmed of surrounding white space (CDATA content is kept as
    // written), a non-empty run becomes a child of tag "content" with the text in "value".
    void flushText()
    {
        if (!textStarted_) {
            return;
        }
        std::size_t begin = 0;
        // Without CDATA keepBegin_ is npos and keepEnd_ is 0, so neither limits the trimming. For
        // two spaces, a CDATA section holding " a " and one more space, the range is 2 to 5:
        // trimming stops there and the value is " a ".
        while (begin < text_.size() && begin < keepBegin_ && isXmlSpace(text_[begin])) {
            ++begin;
        }
        std::size_t end = text_.size();
        while (end > begin && end > keepEnd_ && isXmlSpace(text_[end - 1])) {
            --end;
        }
        // A run of nothing but white space, such as the indentation between tags, ends with begin
        // equal to end and makes no child.
        if (end > begin) {
            Element& parent = *open_.back();
            if (parent.isTemplate()) {
                fail(textWhere_, "template " + quoted(*parent.name) + " holds text; it holds exactly one element");
            } else {
                Element content;
                content.tag = contentTag;
                content.name = std::string(contentTag);
                content.attributes.emplace_back(contentValueAttribute, text_.substr(begin, end - begin));
                content.where = textWhere_;
                parent.children.push_back(std::move(content));
            }
        }
        // The next run needs its own position and CDATA range; values left over would shield the
        // wrong characters from trimming.
        text_.clear();
        textStarted_ = false;
        keepBegin_ = std::string::npos;
        keepEnd_ = 0;
    }

    static void XMLCALL onStart(void* self, const XML_Char* tag, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*>(self)->start(tag, attributes);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<TreeBuilder*>(self)->end(); }
    static void XMLCALL onText(void* self, const XML_Char* data, int length)
    {
        static_cast<TreeBuilder*>(self)->text(data, length);
    }
    static void XMLCALL onCdataStart(void* self) { static_cast<TreeBuilder*>(self)->inCdata_ = true; }
    static void XMLCALL onCdataEnd(void* self) { static_cast<TreeBuilder*>(self)->inCdata_ = false; }
    // This also rules out entities defined by the document, since they can be declared only in a
    // document type declaration.
    static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        auto* builder = static_cast<TreeBuilder*>(self);
        builder->fail(builder->here(), "document type declarations are not supported");
    }

    std::string_view source_;
    XML_Parser parser_;
    std::string error_;
    Element root_;
    std::vector<Element*> open_; // the elements whose end tag is still to come, innermost last

    std::string text_;
    bool textStarted_ = false;
    Location textWhere_;
    bool inCdata_ = false;
    std::size_t keepBegin_ = std::string::npos; // the CDATA part of text_, which is never trimmed
    std::size_t keepEnd_ = 0;
};

// Writes the nodes and numbers the strings in the order the node bytes refer to them.
class Writer {
public:
    // String 0 is the empty string.
    explicit Writer(std::string_view source) : source_(source)
    {
        // assemble writes a plain 0 as the root tag and relies on this entry. The map and the
        // vector must grow together, because a new index is the size of the vector.
        indexOf_.emplace(std::string(), 0);
        strings_.emplace_back();
    }

    // The root's own tag and name are not written, as tag and name come from a parent's child list
    // and the root has no parent.
    bool writeDocument(const Element& root) { return writeElement(root); }

    const std::string& error() const { return error_; }

    // The whole resource: string table, root tag index (the empty string) and the nodes.
    bool assemble(std::vector<std::uint8_t>& out)
    {
        // Each string takes a 4-byte offset, its characters and a closing zero. A table of "" and
        // "gain" takes 8 + 1 + 5 = 14 bytes.
        std::size_t tableSize = strings_.size() * 4;
        for (const std::string& text : strings_) {
            tableSize += text.size() + 1;
        }
        // The 12 bytes are the string count, the table size and the root tag index, four bytes
        // each.
        const std::size_t total = 12 + tableSize + nodes_.size();
        // This bound also keeps the 32-bit casts below from losing bits.
        if (total > INT32_MAX) {
            error_ = std::string(source_) + ": error: the compiled data would be " + std::to_string(total) +
                     " bytes; at most " + std::to_string(INT32_MAX) + " are possible";
            return false;
        }
        out.clear();
        out.reserve(total);
        put32(out, static_cast<std::uint32_t>(strings_.size()));
        put32(out, static_cast<std::uint32_t>(tableSize));
        // Offsets count from the start of the offset array, not of the data. In the table of ""
        // and "gain" they are 8 and 9.
        std::uint32_t offset = static_cast<std::uint32_t>(strings_.size() * 4);
        for (const std::string& text : strings_) {
            put32(out, offset);
            offset += static_cast<std::uint32_t>(text.size() + 1);
        }
        for (const std::string& text : strings_) {
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
        }
        put32(out, 0); // the root tag: the root object exists before the load
        out.insert(out.end(), nodes_.begin(), nodes_.end());
        return true;
    }

private:
    // Low byte first whatever the machine: 0x0102 is stored as 02 01 00 00. The target is a
    // parameter because both the output and nodes_ are written this way.
    static void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void put8(std::uint8_t value) { nodes_.push_back(value); }
    void put16(std::uint16_t value)
    {
        nodes_.push_back(static_cast<std::uint8_t>(value));
        nodes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }

    // The index of a string, added to the table at its first use; nullopt when the table is full.
    std::optional<std::uint16_t> intern(const std::string& text, const Element& at)
    {
        auto found = indexOf_.find(text);
        if (found == indexOf_.end()) {
            // With 65536 strings the indices 0 to 65535 are used up. A string already in the table
            // is still found above and does not fail.
            if (strings_.size() == maxStrings) {
                error_ = formatError(source_, at.where, "more than " + std::to_string(maxStrings) +
                                                            " different strings; string indices are 16-bit");
                return std::nullopt;
            }
            found = indexOf_.emplace(text, static_cast<std::uint16_t>(strings_.size())).first;
            strings_.push_back(text);
        }
        return found->second;
    }

    bool putString(const std::string& text, const Element& at)
    {
        // When the table is full nothing is appended; intern has set the error and the callers
        // give up.
        const std::optional<std::uint16_t> index = intern(text, at);
        if (index) {
            put16(*index);
        }
        return index.has_value();
    }

    bool writeElement(const Element& element)
    {
        // Layout: kind, attribute count, index pairs, child count, then tag, name and node of each
        // child. A root holding just <knob gain="1"/> gives 00, 0000, 0100, then 0100 0100 for the
        // child's tag and default name, then its node 00, 0100, 0200 0300, 0000.
        put8(elementKind);
        put16(static_cast<std::uint16_t>(element.attributes.size()));
        for (const auto& [name, value] : element.attributes) {
            if (!putString(name, element) || !putString(value, element)) {
                return false;
            }
        }
        put16(static_cast<std::uint16_t>(element.children.size()));
        for (const Element& child : element.children) {
            if (!putString(child.tag, child) || !putString(child.name ? *child.name : defaultName(child.tag), child)) {
                return false;
            }
            // For a template, the tag and name just written are its own; the node that follows is
            // made from its single element.
            if (!(child.isTemplate() ? writeTemplate(child.children.front()) : writeElement(child))) {
                return false;
            }
        }
        return true;
    }

    // A content node: the base tag, the length of what follows, then the base tag again and the
    // template's element.
    bool writeTemplate(const Element& element)
    {
        put8(contentKind);
        const std::optional<std::uint16_t> baseTag = intern(element.tag, element);
        if (!baseTag) {
            return false;
        }
        put16(*baseTag);
        // The length is unknown until the element is written, so four zero bytes hold its place.
        // Their position is kept as an index, since nodes_ may move when it grows.
        const std::size_t lengthAt = nodes_.size();
        put32(nodes_, 0);
        const std::size_t contentStart = nodes_.size();
        // Written in 32 bits, like the root tag in assemble, so the content has the same form as
        // the main data: a tag index, then a node.
        put32(nodes_, *baseTag);
        if (!writeElement(element)) {
            return false;
        }
        // The length covers the second base tag and the element but not itself. For an element
        // without attributes or children it is 4 + 1 + 2 + 2 = 9, stored as 09 00 00 00.
        const std::size_t length = nodes_.size() - contentStart;
        for (int i = 0; i < 4; ++i) {
            nodes_[lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
        return true;
    }

    std::string_view source_;
    std::string error_;
    std::unordered_map<std::string, std::uint16_t> indexOf_;
    std::vector<std::string> strings_;
    std::vector<std::uint8_t> nodes_;
};

} // namespace

CompileResult compileObjectData(std::string_view xml, std::string_view sourceName)
{
    CompileResult result;
    TreeBuilder builder(sourceName);
    if (!builder.parse(xml)) {
        result.error = builder.error();
        return result;
    }
    Writer writer(sourceName);
    // assemble runs only after the whole tree is written. The builder must stay alive until then,
    // because writer walks its tree by reference.
    if (!writer.writeDocument(builder.root()) || !writer.assemble(result.data)) {
        result.error = writer.error();
        result.data.clear();
    }
    return result;
}

} // namespace objcompiler
