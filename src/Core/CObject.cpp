/*
 * Builds and runs a tree of named objects from compiled data. loadXMLData reads a string table and
 * gives the node bytes to loadCompiledTree, which stores attributes, runs the init phases and adds
 * children recursively; template content is kept as bytes and replayed for objects made from it.
 * The attribute setters store a value, call or queue its handler, then pass it to the objects that
 * watch this one as a scheme. Children, scheme links and event listeners are raw pointers held on
 * both sides, so destroy has to undo them before the memory goes.
 */
#include "Core/CObject.h"

#include "Core/CConsole.h"
#include "Core/CInputStream.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CResourceReader.h"
#include "Core/CStringTable.h"
#include "Core/CTemplateData.h"
#include "Platform/Clock.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kep {

namespace {

constexpr const char* kCObjectSourcePath = "Core/CObject";

// "shared::", the prefix of paths into the shared tree.
constexpr char kSharedPrefix[] = "shared::";
// Counts the 8 characters without the terminating null. It has to change together with
// kSharedPrefix, since findObject and resolveFullName start the rest of the path at this index.
constexpr int kSharedPrefixLength = 8;

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees what
// was written to the tree before it was set. An object that runs initChilds while this is null
// becomes read-only.
std::atomic<CObject*> sharedRoot{nullptr};

// Nesting of scheme updates on this thread (notifyAttrWatchers inside notifyAttrWatchers).
thread_local int schemeUpdateDepth = 0;

int indexOfChar(const CString& s, char32_t c, int start = 0) noexcept
{
    for (int i = start; i < s.length(); ++i) {
        if (s.charAt(i) == c) {
            return i;
        }
    }
    return -1;
}

int lastIndexOfChar(const CString& s, char32_t c) noexcept
{
    for (int i = s.length() - 1; i >= 0; --i) {
        if (s.charAt(i) == c) {
            return i;
        }
    }
    return -1;
}

CString substring(const CString& s, int pos, int count = -1)
{
    return CString::initSubstring(s, pos, count);
}

bool hasSharedPrefix(const CString& path) noexcept
{
    // Tested first so that charAt is asked for indices inside path; a text of 7 characters such as
    // "shared:" ends here.
    if (path.length() < kSharedPrefixLength) {
        return false;
    }
    for (int i = 0; i < kSharedPrefixLength; ++i) {
        if (path.charAt(i) != static_cast<unsigned char>(kSharedPrefix[i])) {
            return false;
        }
    }
    return true;
}

// full + "." + name: the full name of a child of full (".name" below a root, as in messages).
CString joinFullName(const CString& full, const CString& name)
{
    CString joined(full);
    joined.appendText(".");
    joined.append(name);
    return joined;
}

// The full name a child named name gets below a parent named full.
CString childFullName(const CString& full, const CString& name)
{
    // No dot is added below a root with an empty name: its child "a" is called "a", and a child
    // "b" of that one "a.b".
    return full.isEmpty() ? name : joinFullName(full, name);
}

// Splits "base#index": without "#" the index is 0; a suffix that is no integer gives 0.
void splitChildName(const CString& name, CString& base, std::int32_t& index)
{
    const int hash = indexOfChar(name, '#');
    if (hash < 0) {
        base = name;
        index = 0;
        return;
    }
    base = substring(name, 0, hash);
    // "knob#3" gives base "knob" and index 3, while "knob", "knob#" and "knob#x" give index 0.
    // "knob" and "knob#0" are therefore the same child.
    index = substring(name, hash + 1).toInt(0);
}

// The index a new child under an already taken index gets: the largest plus one, or, when the
// largest is the top of the range, the smallest free index from 0 up.
std::int32_t nextChildIndex(const CObject::CChildIndexMap& indices)
{
    // The map must hold at least one entry, or last() has nothing to return; registerChildName
    // comes here after it found the wanted index taken. With 0, 1 and 5 in use the result is 6, so
    // gaps are not filled.
    const std::int32_t largest = indices.last()->key;
    if (largest < std::numeric_limits<std::int32_t>::max()) {
        return largest + 1;
    }
    std::int32_t free = 0;
    // With 0, 1 and 2147483647 in use the result is 2; adding one to the largest would overflow.
    while (indices.find(free) != nullptr) {
        ++free;
    }
    return free;
}

// Attributes that belong to the scheme object itself and are never taken over as a whole.
bool isSchemeOwnAttribute(const CString& name) noexcept
{
    // Taking over "full-name" would rename the watcher, and with it the place where others look
    // for it; "scheme" tells what the scheme itself is attached to.
    return name.equals("full-name") || name.equals("scheme");
}

// Marks of the characters of a text under expansion: 1 for characters of substituted values,
// which carry no reference syntax.
void spliceMarks(CArray<std::uint8_t>& marks, int at, int removed, int inserted)
{
    // Repeats on the marks the replacement that was made in the text, so that marks[i] goes on
    // describing character i. With 10 marks, at 2, removed 5 and inserted 8, the tail is 3 marks:
    // the array grows to 13, the tail moves from index 7 to 10, and 8 ones are written from index
    // 2.
    const int oldCount = marks.count();
    const int tail = oldCount - at - removed;
    // Growing comes before the move, which writes beyond the old count, and shrinking after it,
    // because the tail still lies beyond the new count until it has moved. Source and target can
    // overlap, hence memmove.
    if (inserted > removed) {
        marks.setCount(oldCount + inserted - removed);
    }
    std::memmove(marks.data() + at + inserted, marks.data() + at + removed, static_cast<std::size_t>(tail));
    std::memset(marks.data() + at, 1, static_cast<std::size_t>(inserted));
    if (inserted < removed) {
        marks.setCount(oldCount + inserted - removed);
    }
}

// Searches from "from" up to but not including "to", and passes over marked characters, so a "}"
// or "?" that came in with a substituted value does not end or split a reference.
int findSyntaxChar(const CString& text, const CArray<std::uint8_t>& marks, char32_t c, int from, int to) noexcept
{
    for (int i = from; i < to; ++i) {
        if (marks[i] == 0 && text.charAt(i) == c) {
            return i;
        }
    }
    return -1;
}

} // namespace

// ---- construction and destruction ---------------------------------------------------------------

CObject::CObject() noexcept = default;

CObject::~CObject()
{
    // deinit has normally done these; an object deleted without it must not stay known to others.
    unlistenAll();
    // The root alone deletes the registry, as addChild gives the same pointer to the whole tree.
    // It has to come after unlistenAll, which still calls the registry.
    if (m_parent == nullptr && m_root == this && m_eventRegistry != nullptr) {
        delete m_eventRegistry;
    }
    leaveSchemes();
    delete m_templateData;
}

void CObject::describeClass(CObjectClassInfo& info)
{
    // releaseBridged posts to the parent under this same name, so the two texts have to change
    // together.
    info.addEvent<&CObject::onReleaseChildBridged>("release-child-bridged");
}

void CObject::setClassInfo(const CObjectClassInfo* info) noexcept
{
    // Both tables are borrowed, so info must outlive the object. A value whose handler
    // callAttrHandler has already looked up keeps that one, so the class has to be set before
    // attributes are stored, as addChild does.
    m_attrHandlers = info != nullptr ? &info->attrHandlers : nullptr;
    m_eventHandlers = info != nullptr ? &info->eventHandlers : nullptr;
}

void CObject::initAsRoot(CObjectEventRegistry* registry)
{
    // The object becomes its own root, without creation attributes or a template, so init has
    // nothing to replay. It owns registry from here on: the destructor deletes it.
    m_parent = nullptr;
    m_root = this;
    m_creationAttrs = nullptr;
    m_sourceTemplate = nullptr;
    setClassInfo(&CObjectClassInfo::plain());
    m_pendingHandlers = nullptr;
    setBridge(registry);
}

void CObject::setBridge(CObjectEventRegistry* registry)
{
    m_eventRegistry = registry;
    // The number comes from the registry that the tree shares and is -1 without one. postEvent
    // sends it as "listener-id" next to the full name.
    m_id = registry != nullptr ? registry->takeObjectId() : -1;
}

std::int32_t CObject::getBridgeId() const noexcept
{
    return m_eventRegistry != nullptr ? m_eventRegistry->getId() : -1;
}

void CObject::setThreadContext(std::thread::id thread, CObjectEventBridge* bridge) noexcept
{
    m_contextThread = thread;
    m_eventBridge = bridge;
    // Ends the walk of getThreadContext at this object, so this thread and bridge also hold for
    // descendants that have no context of their own.
    m_inheritsContext = false;
}

CObject* CObject::getThreadContext(std::thread::id& thread, CObjectEventBridge*& bridge)
{
    // The nearest object with its own context decides, this one included. When none is found,
    // thread and bridge keep the values the caller gave them and null is returned.
    for (CObject* o = this; o != nullptr; o = o->m_parent) {
        if (!o->m_inheritsContext) {
            thread = o->m_contextThread;
            bridge = o->m_eventBridge;
            return o;
        }
    }
    return nullptr;
}

void CObject::destroy()
{
    // deinit runs while the object still has its children and its place in the tree. Its error is
    // dropped, because the teardown has to go on. After destroy the object is gone, so it must
    // have been made with new, and callers must not touch it again.
    freeError(deinit());
    // A copy, because each child's detach removes it from m_children.
    const CArray<CObject*, 8> children(m_children);
    // The last child added goes first, and each one takes its own subtree with it before it leaves
    // this object.
    for (std::int32_t i = children.count() - 1; i >= 0; --i) {
        children[i]->destroy();
    }
    detach();
    delete this;
}

CError* CObject::deinit()
{
    // Takes this object out of the registry and out of the scheme maps of others. The destructor
    // repeats both steps, which then find empty maps and do nothing.
    unlistenAll();
    leaveSchemes();
    return nullptr;
}

void CObject::leaveSchemes() noexcept
{
    // A scheme link is stored twice, in m_watchers of the scheme and in m_schemes of the watcher.
    // The partners' entries are erased first, while the own maps still tell who they are, and the
    // own maps are cleared last. The loops change the maps of other objects while walking the own
    // ones, which works because an object is not allowed to be its own scheme.
    for (const auto& scheme : m_schemes) {
        scheme.key->m_watchers.erase(this);
    }
    for (const auto& watcher : m_watchers) {
        watcher.key->m_schemes.erase(this);
    }
    m_schemes.clear();
    m_watchers.clear();
}

void CObject::detach()
{
    if (m_parent != nullptr) {
        m_parent->removeChild(this);
    }
}

void CObject::removeChild(CObject* child)
{
    for (std::int32_t i = 0; i < m_children.count(); ++i) {
        if (m_children[i] == child) {
            m_children.removeAt(i);
            break;
        }
    }
    // The child must still be alive here, with its attributes, since its entry is looked up by its
    // full name.
    removeChildName(child);
    if (child->m_templateData != nullptr) {
        m_templatesByName.erase(child->getName());
    }
}

// ---- initialisation phases ----------------------------------------------------------------------

CError* CObject::init()
{
    // First phase: attributes of the template come before those given at creation, so the latter
    // win where both set the same name. Both are stored with immediate false, so their handlers
    // are queued here and run in initTemplateChilds.
    if (m_sourceTemplate != nullptr) {
        if (CError* err = replaySourceTemplate(false)) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
    }
    // addChild sets m_creationAttrs to null, so they take part when a caller sets them between
    // addChild and init.
    if (m_creationAttrs != nullptr) {
        if (CError* err = processAttributes(*m_creationAttrs, false)) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
    }
    m_initState = 1;
    return nullptr;
}

CError* CObject::initTemplateChilds()
{
    // Second phase: the handlers queued so far run now, when the attributes are stored, so a
    // handler can read the other attributes whatever their order in the data. The template's
    // children are made after that.
    if (CError* err = runDeferredAttrHandlers()) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    m_initState = 2;
    if (m_sourceTemplate != nullptr) {
        if (CError* err = replaySourceTemplate(true)) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CObject::initChilds()
{
    // While no shared root is set, the object becomes read-only here: setters then change nothing
    // without reporting it, and addChild fails. This has to come after the children have been
    // added, which is why loadCompiledTree calls it last.
    m_readOnly = getSharedRoot() == nullptr;
    m_initState = 3;
    return nullptr;
}

CError* CObject::onChildAdded(CObject*)
{
    return nullptr;
}

// ---- creation by tag ----------------------------------------------------------------------------

CError* CObject::registerCreator(const CString& tag, CCreatorFn creator, CObjectClassInfo* info)
{
    CCreatorRegistry& registry = creatorRegistry();
    // Tested before findOrInsert, which would return the existing record for a known tag and let
    // the new creator replace the registered one.
    if (registry.find(tag) != nullptr) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, emptyString,
                         "@kepstr_CObject_registerCreator Creator for '%1' has already been registered.", tag);
    }
    CCreatorRecord& record = registry.findOrInsert(tag)->value;
    record.creator = creator;
    record.info = info;
    return nullptr;
}

void CObject::setTemplateData(CTemplateData* data) noexcept
{
    // Takes over ownership of data and deletes what was held before. Without the test, setting the
    // same pointer again would delete the data and then keep it.
    if (data != m_templateData) {
        delete m_templateData;
        m_templateData = data;
    }
}

void CObject::addTemplate(CObject* child)
{
    // A later template of the same name takes the place of the earlier entry. The map does not own
    // the object; m_children holds it like other children.
    m_templatesByName.findOrInsert(child->getName())->value = child;
}

CObject* CObject::findTemplate(const CString& name) const
{
    // The nearest map that holds the name decides, unless its entry holds no template.
    CObject* found = nullptr;
    for (const CObject* o = this; o != nullptr; o = o->m_parent) {
        if (const auto* node = o->m_templatesByName.find(name)) {
            found = node->value;
            break;
        }
    }
    // Here the shared root is asked, and just its own map, not those of objects below it. This
    // happens both when no map on the way up holds the name and when the nearest entry has no
    // template data.
    if (found == nullptr || found->m_templateData == nullptr) {
        found = nullptr;
        if (const CObject* shared = getSharedRoot()) {
            if (const auto* node = shared->m_templatesByName.find(name)) {
                found = node->value;
            }
        }
    }
    return found != nullptr && found->m_templateData != nullptr ? found : nullptr;
}

bool CObject::hasTemplate(const CString& name) const
{
    // Unlike in findTemplate, an entry counts here even when its object holds no template data.
    for (const CObject* o = this; o != nullptr; o = o->m_parent) {
        if (o->m_templatesByName.find(name) != nullptr) {
            return true;
        }
    }
    const CObject* shared = getSharedRoot();
    return shared != nullptr && shared->m_templatesByName.find(name) != nullptr;
}

CError* CObject::addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates)
{
    if (m_readOnly) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_addChild_ReadOnly Error adding child to read-only object.");
    }
    // Full names are split at ".", so such a name could never be found or removed again.
    if (indexOfChar(name, '.') >= 0) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_addChild_InvalidName Invalid child name '%1': names cannot contain '.'.",
                         name);
    }

    CObject* sourceTemplate = useTemplates ? findTemplate(tag) : nullptr;
    // With a template, the class comes from its base tag: if the template "my-knob" has the base
    // tag "knob", the creator registered for "knob" is used. The template itself is kept in
    // m_sourceTemplate, from where init and initTemplateChilds replay it.
    const CString& classTag = sourceTemplate != nullptr ? sourceTemplate->m_templateData->baseTag : tag;
    const CCreatorRecord* record = findCreator(classTag);
    CObject* object = nullptr;
    if (record != nullptr) {
        object = record->creator();
        object->setClassInfo(record->info);
        object->m_tag = classTag;
    } else {
        // A tag without a creator is no error: a plain CObject takes the place, so the attributes
        // and children of the node can still be loaded. It keeps the tag that was asked for
        // instead of the template's base tag. For "template" and "content" no line is printed.
        object = new CObject();
        object->setClassInfo(&CObjectClassInfo::plain());
        object->m_tag = tag;
        if (!classTag.equals("template") && !classTag.equals("content")) {
            char line[1024];
            std::snprintf(line, sizeof line, "Creating CObject '%s' (tag '%s')",
                          CString::initNarrowCopy(name).data8(), CString::initNarrowCopy(classTag).data8());
            printWithFullName(line);
        }
    }
    object->m_pendingHandlers = nullptr;

    object->m_parent = this;
    object->m_root = getRoot();
    // The child shares the parent's registry, so the events of the whole tree meet in one place,
    // and takes its own number from it.
    object->setBridge(m_eventRegistry);
    object->m_sourceTemplate = sourceTemplate;
    object->m_creationAttrs = nullptr;
    // The name has to be registered first, because the full name is built from what comes back: a
    // second "knob" below "panel" is filed as "knob#1" and called "panel.knob#1". The full name
    // goes straight into the attribute map, so neither a handler nor a watcher is called for it.
    const CString childName = registerChildName(object, name);
    object->m_attributes.at("full-name").setFromString(childFullName(getFullName(), childName));
    m_children.add(object);
    child = object;

    // The child is already listed, named and stored in child when the hook runs, so the hook can
    // find it in the tree.
    if (CError* err = onChildAdded(object)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CObject::printWithFullName(const char* text) const
{
    const CString& full = getFullName();
    if (full.isEmpty()) {
        consolePrint(text, true);
        return;
    }
    char line[1280];
    // snprintf cuts a text that does not fit, so a long name shortens the line instead of running
    // over the buffer.
    std::snprintf(line, sizeof line, "%s // %s", text, CString::initNarrowCopy(full).data8());
    consolePrint(line, true);
}

// ---- compiled object data -----------------------------------------------------------------------

namespace {

// Nesting of loadCompiledTree on this thread.
thread_local int nodeDepth = 0;

// Reads of little-endian fields that never pass the cursor's end; false when the bytes are missing.
bool readU8(CObject::CDataCursor& c, std::uint8_t& value) noexcept
{
    // The bytes left are compared, because forming pos + n beyond the end of the data would not
    // give a valid pointer. On failure neither the cursor nor value changes; the wider reads below
    // keep the same rule.
    if (c.end - c.pos < 1) {
        return false;
    }
    value = *c.pos++;
    return true;
}

bool readU16(CObject::CDataCursor& c, std::uint16_t& value) noexcept
{
    if (c.end - c.pos < 2) {
        return false;
    }
    // The bytes 34 12 give 0x1234 whatever the byte order of the machine, and c.pos need not be
    // aligned.
    value = static_cast<std::uint16_t>(c.pos[0] | c.pos[1] << 8);
    c.pos += 2;
    return true;
}

bool readU32(CObject::CDataCursor& c, std::uint32_t& value) noexcept
{
    if (c.end - c.pos < 4) {
        return false;
    }
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a byte of 128 or
    // more shifted by 24 would leave the range of int.
    value = static_cast<std::uint32_t>(c.pos[0]) | static_cast<std::uint32_t>(c.pos[1]) << 8 |
            static_cast<std::uint32_t>(c.pos[2]) << 16 | static_cast<std::uint32_t>(c.pos[3]) << 24;
    c.pos += 4;
    return true;
}

bool skipBytes(CObject::CDataCursor& c, std::int64_t count) noexcept
{
    if (c.end - c.pos < count) {
        return false;
    }
    c.pos += count;
    return true;
}

CString cursorOffset(const CObject::CDataCursor& c)
{
    // Counts from the start of the resource and not of the cursor: an error 12 bytes into a
    // template that lies at byte 500 is reported as byte 512, also when the template is replayed
    // later.
    return CString::initInt64(c.baseOffset + (c.pos - c.begin));
}

// Reads a string index and checks it against the table; a failure leaves a message in err.
bool readStringIndex(CObject::CDataCursor& c, const CStringTable* table, const CString*& string, CError*& err,
                     const CString& fullName, int line)
{
    // Taken before the read moves the cursor, so that the message names the byte where the index
    // begins.
    const CString at = cursorOffset(c);
    std::uint16_t index = 0;
    if (!readU16(c, index)) {
        err = makeError(nullptr, kCObjectSourcePath, line, fullName,
                        "@kepstr_CObject_loadCompiledTree_Truncated Malformed object data: the data ends inside a "
                        "node (byte %1).",
                        at);
        return false;
    }
    if (index >= table->stringCount()) {
        err = makeError(nullptr, kCObjectSourcePath, line, fullName,
                        "@kepstr_CObject_loadCompiledTree_StringIndex Malformed object data: string index %1 at byte "
                        "%2 is out of range (%3 strings).",
                        CString::initInt(index), at, CString::initInt(table->stringCount()));
        return false;
    }
    string = &table->string(index);
    return true;
}

CError* truncatedNode(const CObject::CDataCursor& c, const CString& fullName, int line)
{
    return makeError(nullptr, kCObjectSourcePath, line, fullName,
                     "@kepstr_CObject_loadCompiledTree_Truncated Malformed object data: the data ends inside a node "
                     "(byte %1).",
                     cursorOffset(c));
}

// Values the loader does not set: the object keeps its default.
bool isSkippedValue(const CString& value) noexcept
{
    // An attribute written as "false" therefore acts like one that is not in the data, and it
    // cannot take back a value stored earlier.
    return value.isEmpty() || value.equals("false");
}

} // namespace

CError* CObject::loadXMLData(const CString& name, bool runInit)
{
    const std::uint64_t started = platform::monotonicNanos();
    CResourceReader reader;
    if (CError* err = reader.open(name)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    // The reference held here is given back by release below, on success and on failure. Templates
    // made during the load add their own, so the table lives on for as long as one of them needs
    // it.
    CStringTable* table = new CStringTable();
    CBuffer<std::uint8_t> nodes; // the node bytes when they are not read in place
    CDataCursor cursor;
    bool inPlace = false;
    // From here on a failure is kept in err and not returned at once, so that control reaches
    // table->release().
    CError* err = nullptr;
    if (const std::uint8_t* data = reader.getDirectData()) {
        // An embedded resource: everything is read where it lies.
        std::int64_t size = 0;
        if ((err = reader.getSize(size)) != nullptr) {
            err = makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        } else {
            cursor = CDataCursor{data, data, data + size, 0};
            std::uint32_t stringCount = 0;
            std::uint32_t tableSize = 0;
            // The data begins with two 32-bit numbers, the string count and the table size in
            // bytes; the table and then the nodes follow. Of 100 bytes, 92 are left after these 8,
            // so a table size of 93 is refused.
            if (!readU32(cursor, stringCount) || !readU32(cursor, tableSize) ||
                static_cast<std::int64_t>(tableSize) > cursor.end - cursor.pos) {
                err = makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                                "@kepstr_CObject_loadXMLData_TableSize Malformed object data: the string table of %1 "
                                "bytes does not fit into the %2 bytes of the data.",
                                CString::initInt64(tableSize), CString::initInt64(size));
            } else {
                // A count above 2^31 - 1 turns negative, which decode refuses.
                table->setExternalBytes(cursor.pos, static_cast<std::int32_t>(tableSize),
                                        static_cast<std::int32_t>(stringCount));
                if ((err = table->decode()) != nullptr) {
                    err = makeError(err, kCObjectSourcePath, __LINE__, getFullName());
                } else {
                    // Once the table is decoded, the cursor goes to the first node. inPlace lets
                    // templates point into the resource instead of copying their content.
                    cursor.pos += tableSize;
                    inPlace = true;
                }
            }
        }
    } else if ((err = readStringTable(table, reader)) != nullptr) {
        err = makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    } else {
        std::int32_t position = 0;
        std::int32_t size = 0;
        // What follows the table are the nodes. With no bytes left, 0 are read and
        // loadCompiledTree reports the data as truncated. position becomes the base offset of the
        // cursor, so messages still count from the start of the resource.
        if ((err = reader.getPositionInt(position)) != nullptr || (err = reader.getSizeInt(size)) != nullptr ||
            (err = reader.readBytes(nodes, size > position ? size - position : 0)) != nullptr) {
            err = makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        } else {
            cursor = CDataCursor{nodes.data(), nodes.data(), nodes.data() + nodes.size(), position};
        }
    }
    if (err == nullptr) {
        // skipTag is true because this object exists already, and the tag at the front of the root
        // node is not needed to create it.
        if ((err = loadCompiledTree(cursor, table, inPlace, runInit, true, false, false)) != nullptr) {
            err = makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
    }
    table->release();
    if (err != nullptr) {
        return err;
    }

    const std::uint64_t finished = platform::monotonicNanos();
    char line[1024];
    std::snprintf(line, sizeof line, "loadXMLData \"%s\" init time: %.4f s @ %.4f s",
                  CString::initNarrowCopy(name).data8(), static_cast<double>(finished - started) * 1e-9,
                  static_cast<double>(finished - platform::moduleStartNanos()) * 1e-9);
    printWithFullName(line);
    return nullptr;
}

CError* CObject::readStringTable(CStringTable* table, CInputStream& stream)
{
    std::int32_t stringCount = 0;
    std::uint32_t tableSize = 0;
    if (CError* err = stream.readValue(stringCount)) {
        return makeError(err, kCObjectSourcePath, __LINE__);
    }
    if (CError* err = stream.readValue(tableSize)) {
        return makeError(err, kCObjectSourcePath, __LINE__);
    }
    // readBytes refuses a size beyond the bytes the stream still holds before it allocates.
    const std::int32_t size = tableSize > 0x7fffffffu ? -1 : static_cast<std::int32_t>(tableSize);
    // The bytes go into the table's own buffer, so the strings do not depend on the stream after
    // the load. The count is handed over after that, and decode comes last because it needs both.
    if (CError* err = stream.readBytes(table->ownBytes(), size)) {
        return makeError(err, kCObjectSourcePath, __LINE__);
    }
    table->adoptOwnBytes(stringCount);
    if (CError* err = table->decode()) {
        return makeError(err, kCObjectSourcePath, __LINE__);
    }
    return nullptr;
}

// Reads one node into this object: a tag at a root, the kind byte, the attributes, then the
// children. With runInit, init and initTemplateChilds run between attributes and children, and
// initChilds after the children. A replay passes false, because the object made from the template
// is itself in one of these phases at that moment. On success the cursor stands behind the parts
// that were read, so a sibling can follow.
CError* CObject::loadCompiledTree(CDataCursor& cursor, CStringTable* table, bool inPlace, bool runInit, bool skipTag,
                                  bool skipAttributes, bool skipChildren)
{
    // Each level of nodes uses the machine stack, so data must not decide the depth alone.
    // Template replays that start within a load count towards the same limit.
    if (nodeDepth >= kMaxNodeDepth) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_loadCompiledTree_TooDeep Malformed object data: nodes nest deeper than %1 "
                         "levels (byte %2).",
                         CString::initInt(kMaxNodeDepth), cursorOffset(cursor));
    }
    // The destructor lowers the count on each of the many returns below; a level left counted
    // would shrink the limit for later loads on this thread.
    struct DepthScope {
        DepthScope() noexcept { ++nodeDepth; }
        ~DepthScope() { --nodeDepth; }
    } depth;
    // Data may set this object's "full-name": messages read it when they are made.
    CError* err = nullptr;
    const CString* text = nullptr;
    if (skipTag) {
        // The tag index of a root takes 32 bits, unlike the 16-bit indices in the rest of a node.
        // It is checked against the table and then not used.
        std::uint32_t tagIndex = 0;
        const CString at = cursorOffset(cursor);
        if (!readU32(cursor, tagIndex)) {
            return truncatedNode(cursor, getFullName(), __LINE__);
        }
        if (tagIndex >= static_cast<std::uint32_t>(table->stringCount())) {
            return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                             "@kepstr_CObject_loadCompiledTree_StringIndex Malformed object data: string index %1 at "
                             "byte %2 is out of range (%3 strings).",
                             CString::initInt64(tagIndex), at, CString::initInt(table->stringCount()));
        }
    }
    std::uint8_t kind = 0;
    if (!readU8(cursor, kind)) {
        return truncatedNode(cursor, getFullName(), __LINE__);
    }
    if (kind != 0) {
        // The root of a load and of a template is an element; a content node there would make the
        // object a template of itself.
        if (skipTag) {
            // The 1 is taken off because readU8 has already moved past the kind byte that the
            // message is about.
            return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                             "@kepstr_CObject_loadCompiledTree_NotElement Malformed object data: the node at byte %1 "
                             "must be an element.",
                             CString::initInt64(cursor.baseOffset + (cursor.pos - cursor.begin) - 1));
        }
        // With a kind other than 0 the node holds template content, and this object becomes the
        // template. Its attributes and children are not read now but when the content is replayed.
        return loadTemplateNode(cursor, table, inPlace);
    }

    std::uint16_t attributeCount = 0;
    if (!readU16(cursor, attributeCount)) {
        return truncatedNode(cursor, getFullName(), __LINE__);
    }
    if (skipAttributes) {
        // An attribute takes 4 bytes, two 16-bit indices, so 3 attributes are passed over as 12
        // bytes. A replay for the children comes this way, as init has already set the attributes.
        if (!skipBytes(cursor, 4 * static_cast<std::int64_t>(attributeCount))) {
            return truncatedNode(cursor, getFullName(), __LINE__);
        }
    } else {
        for (std::uint16_t i = 0; i < attributeCount; ++i) {
            const CString* attrName = nullptr;
            if (!readStringIndex(cursor, table, attrName, err, getFullName(), __LINE__) ||
                !readStringIndex(cursor, table, text, err, getFullName(), __LINE__)) {
                return err;
            }
            if (isSkippedValue(*text)) {
                continue;
            }
            if ((err = setAttribute(*attrName, *text, false)) != nullptr) {
                return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
            }
        }
    }
    if (runInit) {
        if ((err = init()) != nullptr || (err = initTemplateChilds()) != nullptr) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
    }
    if (!skipChildren) {
        std::uint16_t childCount = 0;
        if (!readU16(cursor, childCount)) {
            return truncatedNode(cursor, getFullName(), __LINE__);
        }
        for (std::uint16_t i = 0; i < childCount; ++i) {
            const CString* tag = nullptr;
            if (!readStringIndex(cursor, table, tag, err, getFullName(), __LINE__) ||
                !readStringIndex(cursor, table, text, err, getFullName(), __LINE__)) {
                return err;
            }
            CObject* child = nullptr;
            // useTemplates is false, so the tag alone picks the class of a child in compiled data,
            // and no template is looked up for it.
            if ((err = addChild(child, *tag, *text, false)) != nullptr) {
                return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
            }
            // runInit is true for children even when this call has false: in a replay the parent
            // is in the middle of its own phases, but the children are new and need theirs.
            if ((err = child->loadCompiledTree(cursor, table, inPlace, true, false, false, false)) != nullptr) {
                // The child that failed leaves the tree with what was built below it. Siblings
                // that were loaded before stay.
                child->destroy();
                return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
            }
            // loadTemplateNode has turned the child into a template. Filing it here, in the map of
            // its parent, lets findTemplate reach it from the siblings and from objects below
            // them.
            if (child->m_templateData != nullptr) {
                addTemplate(child);
            }
        }
    }
    if (runInit) {
        if ((err = initChilds()) != nullptr) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
        // The phases have set 1, 2 and 3 on the way; 4 tells that the node is loaded with its
        // children.
        m_initState = 4;
    }
    return nullptr;
}

CError* CObject::loadTemplateNode(CDataCursor& cursor, CStringTable* table, bool inPlace)
{
    CError* err = nullptr;
    const CString* baseTag = nullptr;
    if (!readStringIndex(cursor, table, baseTag, err, getFullName(), __LINE__)) {
        return err;
    }
    std::uint32_t length = 0;
    if (!readU32(cursor, length)) {
        return truncatedNode(cursor, getFullName(), __LINE__);
    }
    const std::int64_t offset = cursor.baseOffset + (cursor.pos - cursor.begin);
    // The content is replayed only when objects are made from the template: at least its tag and
    // the kind of its root are checked now.
    if (static_cast<std::int64_t>(length) > cursor.end - cursor.pos || length < 5 || cursor.pos[4] != 0) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_loadCompiledTree_Template Malformed object data: the template of %1 bytes "
                         "at byte %2 does not fit into the %3 bytes left, or does not hold an element.",
                         CString::initInt64(length), CString::initInt64(offset),
                         CString::initInt64(cursor.end - cursor.pos));
    }

    auto* data = new CTemplateData();
    data->stringTable = table;
    // The content holds string indices and not strings, so the template keeps the table for later
    // replays.
    table->addRef();
    data->baseTag = *baseTag;
    data->inPlace = inPlace;
    data->templateSize = static_cast<std::int32_t>(length);
    data->sourceOffset = offset;
    // Bytes that came through the stream lie in a buffer of loadXMLData that is freed when the
    // load ends, so they are copied. An embedded resource stays where it is and is pointed at.
    if (inPlace) {
        data->templateBytes = cursor.pos;
    } else {
        data->ownBytes.alloc(data->templateSize);
        std::memcpy(data->ownBytes.data(), cursor.pos, length);
        data->templateBytes = data->ownBytes.data();
    }
    setTemplateData(data);
    // Steps over the content unread, so that the next sibling is read from the right place.
    cursor.pos += length;

    // A template object runs its last two phases whatever the caller asked; it has no init.
    if ((err = initTemplateChilds()) != nullptr || (err = initChilds()) != nullptr) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    m_initState = 4;
    return nullptr;
}

CError* CObject::replaySourceTemplate(bool children)
{
    const CTemplateData* data = m_sourceTemplate->m_templateData;
    if (data == nullptr || data->templateBytes == nullptr || data->stringTable == nullptr) {
        return nullptr; // a template made by code, without compiled content
    }
    // Each replay starts a new cursor at the first byte, so one template serves many objects and
    // both phases.
    CDataCursor cursor{data->templateBytes, data->templateBytes, data->templateBytes + data->templateSize,
                       data->sourceOffset};
    // With children false, as from init, the attributes are read and the children left out; with
    // children true, as from initTemplateChilds, it is the other way round.
    if (CError* err = loadCompiledTree(cursor, data->stringTable, data->inPlace, false, true, children, !children)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- names --------------------------------------------------------------------------------------

CString CObject::registerChildName(CObject* child, const CString& requested)
{
    CString base;
    std::int32_t index = 0;
    splitChildName(requested, base, index);
    CChildIndexMap& indices = m_childrenByName.findOrInsert(base)->value;
    // Names are filed by base and then by index. Three requests for "knob" take the indices 0, 1
    // and 2 and return "knob", "knob#1" and "knob#2". Index 0 does not show in the name, so
    // "knob#0" comes back as "knob".
    if (indices.find(index) != nullptr) {
        index = nextChildIndex(indices);
    }
    indices.findOrInsert(index)->value = child;
    if (index == 0) {
        return base;
    }
    base.appendText("#");
    base.append(CString::initInt(index));
    return base;
}

void CObject::removeChildName(CObject* child)
{
    CString base;
    std::int32_t index = 0;
    splitChildName(child->getName(), base, index);
    auto* names = m_childrenByName.find(base);
    auto* entry = names != nullptr ? names->value.find(index) : nullptr;
    // The pointer is compared too: after a change of "full-name" the name can lead to the entry of
    // another child, which must not be erased.
    if (entry == nullptr || entry->value != child) {
        // The name no longer tells where the child is filed (its "full-name" was overwritten):
        // find it by its pointer, so that no entry is left pointing at it.
        entry = nullptr;
        for (auto& n : m_childrenByName) {
            for (auto& e : n.value) {
                if (e.value == child) {
                    names = &n;
                    entry = &e;
                    break;
                }
            }
            if (entry != nullptr) {
                break;
            }
        }
        if (entry == nullptr) {
            return;
        }
    }
    names->value.eraseNode(entry);
    // The base goes with its last index, so a base in the map has at least one child, and a later
    // child of that base gets the index it asks for.
    if (names->value.isEmpty()) {
        m_childrenByName.eraseNode(names);
    }
}

CString CObject::getName() const
{
    const CString& full = getFullName();
    // "panel.knob#1" gives "knob#1". The last dot is the right border because addChild refuses
    // names that contain one.
    const int dot = lastIndexOfChar(full, '.');
    return dot < 0 ? full : substring(full, dot + 1);
}

CObject* CObject::findChild(const CString& name) const
{
    const int hash = indexOfChar(name, '#');
    const auto* node = m_childrenByName.find(hash < 0 ? name : substring(name, 0, hash));
    if (node == nullptr || node->value.isEmpty()) {
        return nullptr;
    }
    // A name without a suffix means the child with the lowest index, which need not be 0: when
    // "knob" is gone and "knob#1" is left, "knob" finds "knob#1".
    if (hash < 0) {
        return node->value.first()->value;
    }
    // A "#" with nothing behind it asks for the highest index: with "knob", "knob#1" and "knob#4"
    // present, "knob#" finds "knob#4".
    if (hash == name.length() - 1) {
        return node->value.last()->value;
    }
    bool ok = false;
    const std::int32_t index = substring(name, hash + 1).toInt(0, &ok);
    // Unlike in splitChildName, a suffix that is no number finds nothing here instead of standing
    // for index 0.
    if (!ok) {
        return nullptr;
    }
    const auto* entry = node->value.find(index);
    return entry != nullptr ? entry->value : nullptr;
}

CObject* CObject::getSharedRoot() noexcept
{
    return sharedRoot.load(std::memory_order_acquire);
}

void CObject::setSharedRoot(CObject* root) noexcept
{
    sharedRoot.store(root, std::memory_order_release);
}

CObject* CObject::findObject(const CString& path) const
{
    const int n = path.length();
    if (n == 0) {
        return nullptr;
    }
    CObject* current = nullptr;
    int pos = 0;
    const char32_t first = path.charAt(0);
    // A path that begins with "." or "^" starts at this object, one with "shared::" at the shared
    // root, and other paths at the root of the tree, with or without a "/" in front. Seen from
    // "a.b", the path ".c" means "a.b.c", "^c" means "a.c", and "c" means the child "c" of the
    // root.
    if (first == '.' || first == '^') {
        current = const_cast<CObject*>(this);
    } else if (hasSharedPrefix(path)) {
        current = getSharedRoot();
        if (current == nullptr) {
            return nullptr;
        }
        pos = kSharedPrefixLength;
    } else {
        current = getRoot();
        pos = first == '/' ? 1 : 0;
    }
    int segment = pos;
    for (int i = pos; i <= n; ++i) {
        const char32_t c = i < n ? path.charAt(i) : U'.'; // the end closes the last segment
        if (c == '.') {
            // An empty segment makes no step, so the dot at the front of ".c" does no look-up, and
            // "a..b" leads to the same object as "a.b".
            if (i > segment) {
                current = current->findChild(substring(path, segment, i - segment));
                if (current == nullptr) {
                    return nullptr;
                }
            }
            segment = i + 1;
        } else if (c == '^') {
            // Goes up one level, so "^^" goes up two. Above the root there is nothing, and the
            // result is null.
            current = current->m_parent;
            if (current == nullptr) {
                return nullptr;
            }
            segment = i + 1;
        }
    }
    return current;
}

void CObject::findFullName(const CString& path, CString& out) const
{
    const CObject* found = findObject(path);
    // Gives an empty name when the object does not exist; resolveFullName builds the name it would
    // have instead.
    out = found != nullptr ? found->getFullName() : emptyString;
}

CString CObject::resolveFullName(const CString& path) const
{
    // Follows the path much like findObject, but where a child is missing it appends the rest of
    // the path to the name reached so far: from "a", the path ".b.c" gives "a.b.c" even when "a"
    // has no child "b".
    const int n = path.length();
    if (n == 0) {
        return CString();
    }
    const CObject* current = nullptr;
    int pos = 0;
    const char32_t first = path.charAt(0);
    if (first == '.' || first == '^') {
        current = this;
    } else if (hasSharedPrefix(path)) {
        current = getSharedRoot();
        if (current == nullptr) {
            return CString();
        }
        pos = kSharedPrefixLength;
    } else {
        current = getRoot();
    }
    int segment = pos;
    for (int i = pos; i < n; ++i) {
        const char32_t c = path.charAt(i);
        if (c == '.') {
            if (i > segment) {
                const CObject* child = current->findChild(substring(path, segment, i - segment));
                if (child == nullptr) {
                    return joinFullName(current->getFullName(), substring(path, segment));
                }
                current = child;
            }
            segment = i + 1;
        } else if (c == '/') {
            // Begins again at the root wherever the "/" stands, so the steps made before it no
            // longer count.
            current = getRoot();
            segment = i + 1;
        } else if (c == '^') {
            current = current->m_parent;
            if (current == nullptr) {
                return CString();
            }
            segment = i + 1;
        }
    }
    // A path that ends with a separator names the object reached.
    if (segment == n) {
        return current->getFullName();
    }
    const CString last = substring(path, segment);
    const CObject* child = current->findChild(last);
    return child != nullptr ? child->getFullName() : joinFullName(current->getFullName(), last);
}

bool CObject::isDescendantOf(const CString& name) const
{
    // The length test leaves out the object itself, whose name is as long as name. An empty name
    // gives true for whatever object is asked.
    const CString& full = getFullName();
    return name.isEmpty() || (full.length() > name.length() && isNameSelfOrDescendantOf(full, name));
}

bool CObject::isSelfOrDescendantOf(const CString& name) const
{
    return isNameSelfOrDescendantOf(getFullName(), name);
}

bool CObject::isNameSelfOrDescendantOf(const CString& fullName, const CString& outer)
{
    // The test for the dot keeps "ab.c" from passing as something below "a": the character at
    // index 1 would have to be ".". The length is compared before that, so charAt stays inside
    // fullName.
    return outer.isEmpty() || fullName == outer ||
           (fullName.length() > outer.length() && fullName.charAt(outer.length()) == '.' && fullName.startsWith(outer));
}

// ---- attributes ---------------------------------------------------------------------------------

CError* CObject::setAttribute(const CString& name, const CString& text, bool immediate)
{
    // A change to a read-only object, or one without a name, is dropped and null is returned; the
    // other setters do the same. Callers cannot tell this from success.
    if (m_readOnly || name.isEmpty()) {
        return nullptr;
    }
    CString expanded;
    bool substituted = false;
    if (CError* err = resolveReferences(name, text, expanded, substituted)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    // at may create the entry, so it comes after the references are resolved. An error then leaves
    // the attribute as it was, and "{}" finds the earlier value here or further up instead of a
    // new, empty one.
    CAttrValue& attr = m_attributes.at(name);
    if (substituted) {
        // The result holds substituted text: it is never expanded again.
        attr.setLiteral(expanded);
    } else {
        // expanded is not filled for a text without "{", so the given text is stored.
        attr.setFromString(text);
    }
    return storeAndNotify(name, attr, immediate);
}

CError* CObject::setAttributeLiteral(const CString& name, const CString& text, bool immediate)
{
    if (m_readOnly || name.isEmpty()) {
        return nullptr;
    }
    CAttrValue& attr = m_attributes.at(name);
    // Braces in text stay plain characters: a literal is not expanded here, nor when
    // processAttribute gets the value later.
    attr.setLiteral(text);
    return storeAndNotify(name, attr, immediate);
}

CError* CObject::processAttribute(const CString& name, const CAttrValue& value, bool immediate, bool resolveRefs)
{
    if (m_readOnly || name.isEmpty()) {
        return nullptr;
    }
    // Just a string that is not yet literal can hold references. Numbers, pointers and literals go
    // on to the plain copy below.
    if (resolveRefs && value.kind() == CAttrValue::kString && !value.isLiteral()) {
        CString expanded;
        bool substituted = false;
        if (CError* err = resolveReferences(name, value.getString(), expanded, substituted)) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
        if (substituted) {
            CAttrValue& attr = m_attributes.at(name);
            attr.setLiteral(expanded);
            return storeAndNotify(name, attr, immediate);
        }
    }
    CAttrValue& attr = m_attributes.at(name);
    attr.assign(value);
    // This is the path for values taken over from a scheme. The mark keeps braces in such a text
    // from being expanded against this object when the value is processed again.
    if (!resolveRefs) {
        attr.markLiteral();
    }
    return storeAndNotify(name, attr, immediate);
}

CError* CObject::processAttributes(const CAttrMap& attrs, bool runPending)
{
    if (m_readOnly) {
        return nullptr;
    }
    for (const auto& entry : attrs) {
        // Handlers are queued, not called, so they find the whole map stored when they run. An
        // error ends the walk, and the entries before it stay set.
        if (CError* err = processAttribute(entry.key, entry.value, false)) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
    }
    if (runPending) {
        if (CError* err = runDeferredAttrHandlers()) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CObject::setAttrInt(const CString& name, std::int32_t value, bool immediate)
{
    if (m_readOnly || name.isEmpty()) {
        return nullptr;
    }
    CAttrValue& attr = m_attributes.at(name);
    attr.setInt(value);
    return storeAndNotify(name, attr, immediate);
}

CError* CObject::setAttrDouble(const CString& name, double value, bool immediate)
{
    if (m_readOnly || name.isEmpty()) {
        return nullptr;
    }
    CAttrValue& attr = m_attributes.at(name);
    attr.setDouble(value);
    return storeAndNotify(name, attr, immediate);
}

CError* CObject::setAttrPointer(const CString& name, void* value, bool immediate)
{
    if (m_readOnly || name.isEmpty()) {
        return nullptr;
    }
    CAttrValue& attr = m_attributes.at(name);
    attr.setPointer(value);
    return storeAndNotify(name, attr, immediate);
}

CError* CObject::storeAndNotify(const CString& name, CAttrValue& attr, bool immediate)
{
    // The value is already stored at this point. The own handler comes first, so an error from it
    // keeps the value from the watchers. With immediate false the handler is merely queued, and
    // the watchers still get the value at once.
    if (CError* err = callAttrHandler(name, attr, immediate)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    if (CError* err = notifyAttrWatchers(name, attr)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CObject::callAttrHandler(const CString& name, CAttrValue& value, bool immediate)
{
    // The handler is looked up once and kept in the value, also when there is none; the flag tells
    // "no handler" from "not looked up yet".
    if ((value.m_flags & CAttrValue::kHandlerResolved) == 0) {
        const CAttrHandlerMap::Node* node = m_attrHandlers != nullptr ? m_attrHandlers->find(name) : nullptr;
        value.m_handler = node != nullptr ? &node->value : nullptr;
        value.m_flags |= CAttrValue::kHandlerResolved;
    }
    if (value.m_handler == nullptr) {
        return nullptr;
    }
    if (immediate) {
        if (CError* err = value.m_handler->call(this, value)) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    // The queue runs through the values themselves, newest first: after setting a and then b, the
    // handler of b runs first. Linking a value twice would break the chain, hence the flag; a
    // second setting before the run just changes what the handler will see. The queue points at
    // entries of m_attributes, so they must stay at their address while queued.
    if ((value.m_flags & CAttrValue::kQueued) == 0) {
        value.m_nextPending = m_pendingHandlers;
        m_pendingHandlers = &value;
        value.m_flags |= CAttrValue::kQueued;
    }
    return nullptr;
}

CError* CObject::runDeferredAttrHandlers()
{
    if (m_readOnly) {
        return nullptr;
    }
    CAttrValue* value = m_pendingHandlers;
    // The list is taken off the object before the first handler runs, so values that handlers
    // queue form a new list, which waits for the next call.
    m_pendingHandlers = nullptr;
    while (value != nullptr) {
        // The value is unlinked and its flag cleared before the call, because its handler may set
        // the same attribute again. That queues the value anew and overwrites m_nextPending, so
        // next has to be read before.
        CAttrValue* next = value->m_nextPending;
        value->m_nextPending = nullptr;
        value->m_flags &= static_cast<std::uint8_t>(~CAttrValue::kQueued);
        CError* err = value->m_handler != nullptr ? value->m_handler->call(this, *value) : nullptr;
        if (err != nullptr) {
            // The values not run leave the list too, so that a later setting queues them again.
            for (CAttrValue* dropped = next; dropped != nullptr;) {
                CAttrValue* after = dropped->m_nextPending;
                dropped->m_nextPending = nullptr;
                dropped->m_flags &= static_cast<std::uint8_t>(~CAttrValue::kQueued);
                dropped = after;
            }
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
        value = next;
    }
    return nullptr;
}

CError* CObject::notifyAttrWatchers(const CString& name, const CAttrValue& value)
{
    if (m_watchers.isEmpty()) {
        return nullptr;
    }
    // If A watches B and B watches A, a change would go round without end. The limit turns this
    // into an error before the stack runs out.
    if (schemeUpdateDepth >= kMaxSchemeUpdateDepth) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_notifyAttrWatchers_TooDeep Updates of attribute '%1' through schemes nest "
                         "too deeply.",
                         name);
    }
    struct DepthScope {
        DepthScope() noexcept { ++schemeUpdateDepth; }
        ~DepthScope() { --schemeUpdateDepth; }
    } depth;

    // Each step finds the next watcher by key, so a watcher that leaves during its update (or
    // one that attaches) does not disturb the walk.
    for (auto* node = m_watchers.first(); node != nullptr;) {
        CObject* watcher = node->key;
        CError* err = nullptr;
        // An empty map stands for a watcher of the whole scheme. Otherwise the map leads from
        // names in the scheme to names in the watcher, and a change of an attribute that is not in
        // it is passed over.
        if (node->value.isEmpty()) {
            if (!isSchemeOwnAttribute(name)) {
                err = watcher->onSchemeAttribute(this, name, value);
            }
        } else if (const auto* entry = node->value.find(name)) {
            // A copy, because the update can change the watcher's map and with it the text of the
            // entry.
            const CString target(entry->value);
            err = watcher->onSchemeAttribute(this, target, value);
        }
        if (err != nullptr) {
            return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
        }
        node = m_watchers.firstAfter(watcher);
    }
    return nullptr;
}

CError* CObject::onSchemeAttribute(CObject*, const CString& name, const CAttrValue& value)
{
    // The handler runs at once, and references are not resolved, as the text belongs to the
    // scheme. processAttribute also informs this object's own watchers, so a change travels along
    // a chain of schemes.
    if (CError* err = processAttribute(name, value, true, false)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- references ---------------------------------------------------------------------------------

CError* CObject::resolveReferences(const CString& name, const CString& text, CString& out, bool& substituted)
{
    substituted = false;
    // Without a "{" out is not touched and substituted stays false; callers then take the text
    // they passed in.
    if (indexOfChar(text, '{') < 0) {
        return nullptr;
    }
    out = text;
    CArray<std::uint8_t> marks;
    marks.setCount(out.length());
    if (marks.count() > 0) {
        std::memset(marks.data(), 0, static_cast<std::size_t>(marks.count()));
    }
    // Works from the inside out. With n = "1" and a1 = "red", the text "{a{n}}" has its last "{"
    // at index 2; "{n}" becomes "1", which gives "{a1}", and the next round gives "red".
    for (int substitutions = 0;;) {
        // The last "{" and the first "}" after it: the innermost reference, resolved first.
        int open = -1;
        for (int i = out.length() - 1; i >= 0; --i) {
            if (marks[i] == 0 && out.charAt(i) == '{') {
                open = i;
                break;
            }
        }
        if (open < 0) {
            break;
        }
        const int close = findSyntaxChar(out, marks, '}', open + 1, out.length());
        // An open brace that is not closed ends the work, and it stays in the text together with
        // what stands before it.
        if (close < 0) {
            break;
        }
        // A round uses up one "{" of the original text, and substituted characters are marked and
        // add no new one, so the loop comes to an end. The limit bounds the work for a text with
        // very many references.
        if (++substitutions > kMaxReferenceSubstitutions) {
            return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                             "@kepstr_CObject_resolveReferences_TooMany Too many references in the value of attribute "
                             "'%1'.",
                             name);
        }
        // "{size?10}" gives the body "size" and the fallback "10". Without a "?" the fallback is
        // empty.
        const int question = findSyntaxChar(out, marks, '?', open + 1, close);
        const int bodyEnd = question < 0 ? close : question;
        const CString body = substring(out, open + 1, bodyEnd - open - 1);
        const CString fallback = question < 0 ? CString() : substring(out, question + 1, close - question - 1);

        CString value;
        // "{}" looks for the attribute being set, "{size}" for "size", both from this object
        // upwards; "{@size}" looks in this object alone. "{*colors bg}" reads "bg" from the scheme
        // "colors" and keeps following it; the fallback is not used there.
        if (body.isEmpty()) {
            value = lookupAttrRef(name, name, fallback, false);
        } else if (body.charAt(0) == '@') {
            value = lookupAttrRef(substring(body, 1), name, fallback, true);
        } else if (body.charAt(0) == '*') {
            value = lookupSchemeAttr(name, substring(body, 1));
        } else {
            value = lookupAttrRef(body, name, fallback, false);
        }
        out.replace(open, close - open + 1, value);
        spliceMarks(marks, open, close - open + 1, value.length());
        substituted = true;
    }
    return nullptr;
}

const CString& CObject::lookupAttrRef(const CString& ref, const CString& name, const CString& fallback,
                                      bool thisObjectOnly)
{
    const CString& key = ref.isEmpty() ? name : ref;
    CObject* start = this;
    CString attrName;
    // In "/panel size" the blank is at index 6, so the 5 characters "panel" are the path and
    // "size" is the attribute. "/panel" alone takes the attribute name from the one being set. If
    // the object is missing, the fallback is used.
    if (!key.isEmpty() && key.charAt(0) == '/') {
        const int blank = indexOfChar(key, ' ', 1);
        start = findObject(blank < 0 ? substring(key, 1) : substring(key, 1, blank - 1));
        if (start == nullptr) {
            return fallback;
        }
        attrName = blank < 0 ? name : substring(key, blank + 1);
    } else {
        attrName = key;
    }
    for (const CObject* o = start; o != nullptr; o = o->m_parent) {
        // The first object on the way up that has the attribute decides, even if its text is
        // empty. The fallback is for the case that none has it.
        if (const CAttrValue* v = o->m_attributes.get(attrName)) {
            return v->getString();
        }
        if (thisObjectOnly) {
            break;
        }
    }
    return fallback;
}

CObject* CObject::findScheme(const CString& word)
{
    if (!word.isEmpty() && word.charAt(0) == '/') {
        return findObject(substring(word, 1));
    }
    // Looks among the children of this object, then among those of its parent and so on up, so a
    // nearer scheme hides one of the same name further out. Of several with that base name the
    // lowest index is taken.
    for (const CObject* o = this; o != nullptr; o = o->m_parent) {
        const auto* node = o->m_childrenByName.find(word);
        if (node != nullptr && !node->value.isEmpty()) {
            return node->value.first()->value;
        }
    }
    return nullptr;
}

void CObject::watch(CObject* scheme)
{
    // A new entry starts with an empty map, which notifyAttrWatchers takes as watching the whole
    // scheme, so callers that want single attributes must add their names right after. An entry
    // that exists keeps its names.
    scheme->m_watchers.findOrInsert(this);
    m_schemes.findOrInsert(scheme)->value = true;
}

const CString& CObject::lookupSchemeAttr(const CString& name, const CString& ref)
{
    CStringList words;
    ref.split(words, ' ', true, true);
    if (words.count() < 2) {
        return emptyString;
    }
    CObject* scheme = findScheme(*words[0]);
    // A scheme that is missing, read-only or this object itself gives an empty text and no link.
    // In the last two cases processSchemeAttribute returns an error instead.
    if (scheme == nullptr || scheme->m_readOnly || scheme == this) {
        return emptyString;
    }
    const CString& attrName = *words[1];
    watch(scheme);
    // For "fill" set to "{*colors bg}" this links "bg" of "colors" to "fill" here. The present
    // value is returned below, and later changes of "bg" arrive through notifyAttrWatchers as new
    // values of "fill".
    scheme->m_watchers.find(this)->value.findOrInsert(attrName)->value.assign(name);
    if (attrName.equals("scheme")) {
        return emptyString;
    }
    return scheme->m_attributes.getString(attrName);
}

CError* CObject::processSchemeAttribute(const CString& text, bool immediate)
{
    CStringList words;
    text.split(words, ' ', true, true);
    if (words.count() == 0) {
        return nullptr;
    }
    CObject* scheme = findScheme(*words[0]);
    // A scheme that does not exist is no error; the object then keeps the attributes it has.
    if (scheme == nullptr) {
        return nullptr;
    }
    if (scheme->m_readOnly) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' is "
                         "an error.",
                         *words[0]);
    }
    if (scheme == this) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.",
                         *words[0]);
    }
    // Both sides are recorded before anything is applied, so that an error below leaves no
    // one-sided link behind.
    watch(scheme);

    // The name alone, as in "colors", takes over the attributes of the scheme under their own
    // names and leaves the map of names empty, so later changes follow the same way.
    if (words.count() == 1) {
        for (const auto& entry : scheme->m_attributes) {
            if (isSchemeOwnAttribute(entry.key)) {
                continue;
            }
            if (CError* err = processAttribute(entry.key, entry.value, immediate, false)) {
                return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
            }
        }
        return nullptr;
    }
    for (std::int32_t i = 1; i < words.count(); ++i) {
        const CString& word = *words[i];
        // With "colors bg fg=text", "bg" is taken over as "bg" and "fg" as "text". An attribute
        // the scheme does not have yet is linked all the same and arrives when it is set there.
        const int equals = indexOfChar(word, '=');
        const CString attrName = equals < 0 ? word : substring(word, 0, equals);
        const CString target = equals < 0 ? word : substring(word, equals + 1);
        scheme->m_watchers.find(this)->value.findOrInsert(attrName)->value.assign(target);
        const CAttrValue* value = scheme->m_attributes.get(attrName);
        if (value != nullptr && !attrName.equals("scheme")) {
            if (CError* err = processAttribute(target, *value, immediate, false)) {
                return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
            }
        }
    }
    return nullptr;
}

// ---- events -------------------------------------------------------------------------------------

CError* CObject::onReleaseChildBridged(CAttrMap& args)
{
    // The sender is the full name that releaseBridged posted, looked up from the root. If no
    // object has that name any more, nothing happens.
    if (CObject* object = findObject(args.getString("sender"))) {
        object->destroy();
    }
    return nullptr;
}

CError* CObject::runEvent(const CString& name, CAttrMap& args)
{
    const CEventHandlerMap::Node* node = m_eventHandlers != nullptr ? m_eventHandlers->find(name) : nullptr;
    // An event without a handler is an error, unlike an attribute without one, which
    // callAttrHandler accepts.
    if (node == nullptr) {
        return makeError(nullptr, kCObjectSourcePath, __LINE__, getFullName(),
                         "@kepstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", name);
    }
    if (CError* err = node->value.call(this, args)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CObject::runEvent(const CString& name)
{
    CAttrMap args;
    return runEvent(name, args);
}

CError* CObject::sendEvent(const CString& name, CAttrMap& args, bool alwaysPost)
{
    // Without a registry there can be no listeners, so the event is dropped and null is returned.
    if (m_eventRegistry == nullptr) {
        return nullptr;
    }
    if (CError* err = m_eventRegistry->sendEvent(getFullName(), name, args, alwaysPost)) {
        return makeError(err, kCObjectSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CObject::sendEvent(const CString& name, bool alwaysPost)
{
    CAttrMap args;
    return sendEvent(name, args, alwaysPost);
}

void CObject::postEvent(const CString& sender, const CString& name, CAttrMap& args)
{
    std::thread::id thread;
    CObjectEventBridge* bridge = nullptr;
    // Without a context on the way up, or with one that has no bridge, there is nowhere to post
    // to, and the event is dropped.
    if (getThreadContext(thread, bridge) == nullptr || bridge == nullptr) {
        return;
    }
    // The call names its listener by full name and number and carries no pointer to this object.
    // These entries are written into the caller's args and replace values of the same names.
    args.setFromString("sender", sender);
    args.setFromString("listener", getFullName());
    args.setInt("listener-id", m_id);
    args.setFromString("listener-proc", name);
    // The function returns nothing, so an error ends here: it is logged and then freed.
    if (CError* err = bridge->postCall(args)) {
        logErrors(err);
        freeError(err);
    }
}

void CObject::listenObject(const CString& source, const CString& event, const CString& handler)
{
    const CEventHandlerMap::Node* entry = m_eventHandlers != nullptr ? m_eventHandlers->find(handler) : nullptr;
    // An unknown handler prints a line and leaves nothing registered; the caller gets no error.
    if (entry == nullptr) {
        char line[1024];
        std::snprintf(line, sizeof line, "Event handler '%s' not found in listenObject().",
                      CString::initNarrowCopy(handler).data8());
        printWithFullName(line);
        return;
    }
    auto& events = m_listenMap.findOrInsert(source)->value;
    // There is one handler for a source and event, so a second call for the same pair is ignored
    // even if it names another handler. To change it, unlistenObject has to come first.
    if (events.find(event) != nullptr) {
        return;
    }
    // The map records what the registry is told next, and unlistenAll works from this record, so
    // the two must be changed together.
    events.findOrInsert(event)->value = &entry->value;
    if (m_eventRegistry != nullptr) {
        m_eventRegistry->addListener(this, handler, source, event, &entry->value);
    }
}

void CObject::unlistenObject(const CString& source, const CString& event)
{
    // source and event must be the same texts that listenObject got, since the maps are searched
    // by them. An unknown pair is ignored.
    auto* events = m_listenMap.find(source);
    auto* node = events != nullptr ? events->value.find(event) : nullptr;
    if (node == nullptr) {
        return;
    }
    events->value.eraseNode(node);
    if (events->value.isEmpty()) {
        m_listenMap.eraseNode(events);
    }
    if (m_eventRegistry != nullptr) {
        m_eventRegistry->removeListener(this, source, event);
    }
}

void CObject::unlistenAll()
{
    if (m_eventRegistry != nullptr) {
        for (const auto& source : m_listenMap) {
            for (const auto& event : source.value) {
                m_eventRegistry->removeListener(this, source.key, event.key);
            }
        }
    }
    // Cleared after the walk, which reads it. A second call, such as the one from the destructor,
    // then finds nothing to remove.
    m_listenMap.clear();
}

void CObject::releaseBridged()
{
    // A root has no parent that could destroy it, so nothing is posted.
    if (m_parent == nullptr) {
        return;
    }
    CAttrMap args;
    // The object is not destroyed here: the parent gets a posted call and destroys it in
    // onReleaseChildBridged. The parent is the listener because it is still there after the child
    // has gone.
    m_parent->postEvent(getFullName(), "release-child-bridged", args);
}

} // namespace kep
