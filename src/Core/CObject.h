#pragma once
// CObject: the node of every data-defined object tree (the shared tree, each plug-in instance's
// tree and each editor's tree) and the base of every class made by tag.
//
// A node has a name unique among its siblings, a parent, children in the order they were added,
// attributes (CAttrMap, with the full name under "full-name"), links to the two maps of its class
// descriptor, the tree's event registry and, for nodes made by tag, that tag.
//
// Names and paths. A child requested as "knob" is named knob, a second one knob#1, and so on; a
// request "knob#5" takes index 5, a taken index becomes the largest index plus one. The full name
// is the dotted path from the root ("plugin.main"); roots have none. Paths for findObject: names
// joined by "."; a leading "." or "^" starts at this object, "shared::" at the shared tree's root,
// "/" or anything else at this object's root; "^" moves to the parent; empty segments are skipped.
//
// Attributes. setAttribute stores text, first expanding "{...}" references in it (innermost
// first): {} the attribute's own current value here or in the nearest ancestor, {name} another
// attribute (here or above), {@name} this object's own, {/path name} one found from another
// object, {*scheme name} one of a scheme (which this object then keeps following), "?" before a
// default ({width?100}). References come only from data: values with the literal mark (outside
// text) are never expanded, substituted text is not scanned again, and expansion is capped. Each
// attribute name may have a setter in the class descriptor: run at once (immediate) or queued and
// run later by runDeferredAttrHandlers, the last queued first, once per value however often it was
// set. Objects attached to this one as to a scheme (watchers) are told of every change.
//
// Initialisation phases, run in this order for every new object: its attributes are set (setters
// queued), init (template attributes, then creation attributes), initTemplateChilds (the queued
// setters, then the template's children), its children recursively, initChilds. destroy runs
// deinit, destroys the children last to first, detaches and deletes.
//
// Extension points (for the classes and layers built on this one):
// - Virtual operations, in slot order after the destructor: init, initTemplateChilds, initChilds,
//   onChildAdded, removeChild, deinit, detach, onSchemeAttribute, onReleaseChildBridged. A derived
//   class calls the base version first in the init phases and last in deinit; its own attribute
//   setters and event handlers follow these slots and are declared in describeClass
//   (CObjectClassInfo.h).
// - Compiled object data (loadXMLData) builds trees from embedded resources; its content nodes
//   become template objects (templateData, entered in the parent's templatesByName). An object
//   made from a template (sourceTemplate, set by addChild) replays it: init sets the template's
//   root attributes before the creation attributes, initTemplateChilds creates its children after
//   the queued setters ran.
// - Events (CObjectEventRegistry.h tells how a send reaches its listeners): runEvent runs a handler
//   of the object's class; listenObject records, in the object's listen map (source full name ->
//   event name -> handler entry) and in the tree's registry, that a handler of this object runs
//   for an event of a source named by full name; sendEvent delivers an event to the listeners;
//   postEvent and releaseBridged run an event later on the object's context thread. A class that
//   owns a thread context (CObjectEventBridgeHandler) calls setThreadContext in its constructor.
// - Typed lookups (findObjectChecked, findObjectByAttr, createChild) build on findObject,
//   resolveFullName, addChild and setCreationAttrs.
//
// Threads: a tree is built, searched and destroyed on one thread at a time; attributes are not
// locked. Only object ids are taken under the registry's spin lock. The shared root and the
// descriptors are set at start-up and read without locks afterwards.

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"

#include <cstdint>
#include <thread>
#include <type_traits>

namespace kep {

class CInputStream;
class CObjectEventBridge;
class CObjectEventRegistry;
class CStringTable;
struct CTemplateData;

class CObject : public CCheckedObject {
public:
    // Children by name: base name -> index -> child.
    using CChildIndexMap = CMap<std::int32_t, CObject*>;
    // What an object listens to: source full name -> event name -> the listener's handler entry.
    using CListenMap = CMap<CString, CMap<CString, const CEventHandler*>>;
    // A watcher's names: scheme attribute -> the watcher's attribute; empty: follow every attribute.
    using CWatchedNames = CMap<CString, CString>;

    // Deeper nesting of scheme updates on one thread is refused (a cycle of schemes).
    static constexpr int kMaxSchemeUpdateDepth = 64;
    // More "{...}" substitutions in one text are refused.
    static constexpr int kMaxReferenceSubstitutions = 256;

    CObject() noexcept;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    // Frees what the object owns (its tree's registry when it is a root). It neither destroys the
    // children nor detaches: destroy does both.
    ~CObject() override;

    // ---- virtual operations (each returns an error list, null on success, unless void) ----

    // First phase: applies the creation attributes (setters queued); init state 1.
    virtual CError* init();
    // Runs the queued setters; init state 2.
    virtual CError* initTemplateChilds();
    // Last phase: read only when no shared root is installed, else writable; init state 3.
    virtual CError* initChilds();
    // Hook after a child was attached by addChild; an error makes addChild fail.
    virtual CError* onChildAdded(CObject* child);
    // Forgets a child: its slot in the children, its name and, for a template object, its entry
    // among the templates by name. The child itself is untouched.
    virtual void removeChild(CObject* child);
    // First step of destruction: stops listening, leaves every scheme, detaches every watcher.
    virtual CError* deinit();
    // The parent forgets this object.
    virtual void detach();
    // A followed attribute changed on a scheme: takes the value over (setter run at once).
    virtual CError* onSchemeAttribute(CObject* scheme, const CString& name, const CAttrValue& value);
    // Handler of "release-child-bridged": destroys the object named by the argument "sender".
    virtual CError* onReleaseChildBridged(CAttrMap& args);

    // Descriptor filler of CObject: the event "release-child-bridged" (with arguments).
    static void describeClass(CObjectClassInfo& info);

    // ---- creation by tag ----

    // Adds a tag to the creator registry; a tag registered before keeps its first record and the
    // error "Creator for '<tag>' has already been registered." is returned. Start-up only.
    static CError* registerCreator(const CString& tag, CCreatorFn creator, CObjectClassInfo* info);

    // Creates a child by tag under a requested name and attaches it; runs none of its phases.
    // With useTemplates, a run-time template named tag (here, in an ancestor, else in the shared
    // root) gives the object's class by its base tag and becomes its source template. An
    // unregistered tag gives a plain CObject and a log line (except "template" and "content").
    // Refused on a read-only object and for a name containing ".". On success child points to the
    // new object; an error of onChildAdded leaves it attached.
    CError* addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates);
    // True when a run-time template of that name exists here, in an ancestor or in the shared root.
    bool hasTemplate(const CString& name) const;

    // ---- compiled object data ----
    //
    // Layout (little-endian): u32 stringCount, u32 tableSize, the string table (CStringTable.h),
    // u32 root tag index (read past), then the root's element node. A node is one kind byte; kind 0
    // is an element: u16 attributeCount, that many (u16 nameIndex, u16 valueIndex), u16 childCount,
    // that many (u16 tagIndex, u16 nameIndex, node). Any other kind is a content node, a run-time
    // template: u16 baseTagIndex, u32 length, then length bytes (u32 tag index and the template's
    // element node). Every index is checked against the string table and every read against the end
    // of the data: malformed data is an error, never a read out of bounds.

    // A read position in compiled object data that never passes end. Messages give positions as
    // offsets in the resource: baseOffset + (pos - begin).
    struct CDataCursor {
        const std::uint8_t* begin = nullptr;
        const std::uint8_t* pos = nullptr;
        const std::uint8_t* end = nullptr;
        std::int64_t baseOffset = 0;
    };

    // Deeper nesting of nodes on one thread (template replays included) is refused as malformed.
    static constexpr int kMaxNodeDepth = 256;

    // Loads the compiled object data resource name (embedded, or a file at an absolute path) into
    // this object, which becomes the root of the loaded elements; runInit runs this object's own
    // phases. An embedded resource is read in place (its table and templates are not copied); a
    // file is read into a temporary buffer. A child whose subtree fails is destroyed; children
    // loaded before it stay. Logs the load time. Main thread.
    CError* loadXMLData(const CString& name, bool runInit);
    // Reads u32 string count, u32 table size and the table from a stream into the table's own
    // bytes and decodes its strings.
    static CError* readStringTable(CStringTable* table, CInputStream& stream);
    // Loads one node at the cursor into this object and advances the cursor past it. inPlace: a
    // template may keep pointing into the cursor's bytes; runInit: run this object's phases;
    // skipTag: read past a u32 tag index first (the node must then be an element); skipAttributes:
    // read past the attributes; skipChildren: stop after the attributes and phases. Children are
    // loaded completely. "false" and empty values are not set.
    CError* loadCompiledTree(CDataCursor& cursor, CStringTable* table, bool inPlace, bool runInit, bool skipTag,
                             bool skipAttributes, bool skipChildren);

    // ---- tree ----

    // Makes this object a root linked to the plain descriptor; registry may be null (ids -1).
    // A root owns its registry.
    void initAsRoot(CObjectEventRegistry* registry);
    // Links to a registry and takes its next object id (-1 without one).
    void setBridge(CObjectEventRegistry* registry);
    // Destroys this object and its subtree (deinit, children last to first, detach, delete).
    void destroy();

    CObject* getParent() const noexcept { return m_parent; }
    // The root of the tree (the object itself before it is attached anywhere).
    CObject* getRoot() const noexcept { return m_root != nullptr ? m_root : const_cast<CObject*>(this); }
    std::int32_t getChildCount() const noexcept { return m_children.count(); }
    CObject* getChild(std::int32_t index) const noexcept { return m_children[index]; }
    const CArray<CObject*, 8>& getChildren() const noexcept { return m_children; }
    const CString& getTag() const noexcept { return m_tag; }
    std::int32_t getId() const noexcept { return m_id; }
    std::int32_t getInitState() const noexcept { return m_initState; }
    void setInitState(std::int32_t state) noexcept { m_initState = state; }
    bool isReadOnly() const noexcept { return m_readOnly; }
    CObjectEventRegistry* getEventRegistry() const noexcept { return m_eventRegistry; }
    // The id of the tree's event registry; -1 without one.
    std::int32_t getBridgeId() const noexcept;
    CObject* getSourceTemplate() const noexcept { return m_sourceTemplate; }
    CTemplateData* getTemplateData() const noexcept { return m_templateData; }
    // Makes this object a template object owning data (null for none); earlier data is freed.
    void setTemplateData(CTemplateData* data) noexcept;
    // Enters a child that holds template data among this object's templates by name (its name
    // replaces an earlier entry).
    void addTemplate(CObject* child);
    // Extra attributes applied by init after the template's (not owned; null for none).
    void setCreationAttrs(CAttrMap* attrs) noexcept { m_creationAttrs = attrs; }
    CAttrMap* getCreationAttrs() const noexcept { return m_creationAttrs; }
    const CAttrHandlerMap* getAttrHandlers() const noexcept { return m_attrHandlers; }
    const CEventHandlerMap* getEventHandlers() const noexcept { return m_eventHandlers; }
    // Links the object to a descriptor's maps (null for none). Creation only.
    void setClassInfo(const CObjectClassInfo* info) noexcept;

    // The nearest of this object and its ancestors that owns a thread context; its thread and
    // bridge go to the out-arguments. Null (out-arguments untouched) when there is none.
    CObject* getThreadContext(std::thread::id& thread, CObjectEventBridge*& bridge);

    // ---- events ----

    // Runs the handler of the event name of this object's class, with args (a fresh empty map in
    // the second form) when the handler takes them. An undeclared event is an error.
    CError* runEvent(const CString& name, CAttrMap& args);
    CError* runEvent(const CString& name);
    // Any thread. Sends the event name from this object to its listeners (sets "sender" and
    // "event-name" in args): listeners whose context thread is the calling thread run before the
    // return unless alwaysPost, the others later on their context threads. Null at once without
    // a registry. The first error of a handler or a post is returned.
    CError* sendEvent(const CString& name, CAttrMap& args, bool alwaysPost);
    CError* sendEvent(const CString& name, bool alwaysPost);
    // Any thread. Runs the event name on this object later, on its context thread, with args and
    // "sender" (nothing happens without a context). Errors are logged.
    void postEvent(const CString& sender, const CString& name, CAttrMap& args);
    // Listens to event of the object whose full name is source (which need not exist yet):
    // handler, an event of this object's own class, runs for it. The first registration of a
    // (source, event) pair stays. An undeclared handler only writes a log line.
    void listenObject(const CString& source, const CString& event, const CString& handler);
    void unlistenObject(const CString& source, const CString& event);
    // Drops every registration of this object (deinit calls it).
    void unlistenAll();
    // Asks the parent to destroy this object later, on the parent's context thread (posts
    // "release-child-bridged"). Nothing happens without a context; a child of a root is never
    // found on arrival (a root has no full name).
    void releaseBridged();

    // ---- names and lookup (never errors: null or a possibly empty name) ----

    // The "full-name" attribute as text; empty for roots.
    const CString& getFullName() const { return getAttrString("full-name"); }
    // The part of the full name after its last ".".
    CString getName() const;
    // knob: the child with the smallest index; knob#: the largest; knob#2: exactly index 2.
    CObject* findChild(const CString& name) const;
    // The object a path names, or null.
    CObject* findObject(const CString& path) const;
    // The full name of what findObject finds for path, or empty.
    void findFullName(const CString& path, CString& out) const;
    // The full name a path stands for, whether or not the object exists (for messages).
    CString resolveFullName(const CString& path) const;
    // True when name is empty or the full name begins with name followed by ".".
    bool isDescendantOf(const CString& name) const;
    // isDescendantOf, or the full name equals name.
    bool isSelfOrDescendantOf(const CString& name) const;
    // The same test on two full names: fullName is outer's, or lies below it (outer empty: always).
    static bool isNameSelfOrDescendantOf(const CString& fullName, const CString& outer);

    // The shared tree's root (null until start-up installs it). Set at start-up only.
    static CObject* getSharedRoot() noexcept;
    static void setSharedRoot(CObject* root) noexcept;

    // ---- typed lookup and creation (defined at the end of this header) ----
    //
    // T is CObject (every object passes) or any polymorphic class: a class derived from CObject,
    // or an interface that an object's class implements beside CObject (checked by dynamic_cast
    // across the hierarchy). Failures return a new error list: the message, then a trace line of
    // this header naming this object; nothing is logged.

    // The object at path, as a T. Not found: FindError, out untouched. Not a T: CastError, out null.
    template <typename T>
    CError* findObjectChecked(T*& out, const CString& path) const;
    // The object at the path held in this object's own attribute attrName (read as text, as
    // getAttrString does). A missing, empty or pointer-valued attribute sets out to null and fails
    // with AttrEmpty only when required. Otherwise as findObjectChecked, with this template's
    // FindError and CastError.
    template <typename T>
    CError* findObjectByAttr(T*& out, const CString& attrName, bool required) const;
    // Creates the child name from tag (a run-time template, else a creator tag) with addChild and
    // runs its three phases. out is null until the child is known to be a T. checkTemplate: a tag
    // without a run-time template gives NoTemplate and creates nothing. A child that is not a T is
    // destroyed again (InvalidObjectClass). extraAttributes (the caller's, read only during the
    // call) are applied by the child's init after its template's; initialAttributes are applied
    // before init, setters queued. A failure in the phases leaves the child attached, partly
    // initialised, in out.
    template <typename T>
    CError* createChild(T*& out, const CString& tag, const CString& name, bool checkTemplate,
                        CAttrMap* extraAttributes = nullptr, CAttrMap* initialAttributes = nullptr);
    // o as a T, or null (no test for T = CObject).
    template <typename T>
    static T* castObject(CObject* o);

    // ---- attributes ----

    CAttrMap& attributes() noexcept { return m_attributes; }
    const CAttrMap& attributes() const noexcept { return m_attributes; }

    // Typed reads of this object's own attribute (never an ancestor's), converted once and cached;
    // a missing attribute or a failed conversion gives false, 0.0, 0 or the empty string.
    template <typename Name>
    bool getAttrBool(const Name& name) const
    {
        return m_attributes.getBool(name);
    }
    template <typename Name>
    double getAttrDouble(const Name& name) const
    {
        return m_attributes.getDouble(name);
    }
    template <typename Name>
    std::int32_t getAttrInt(const Name& name) const
    {
        return m_attributes.getInt(name);
    }
    // Valid until the attribute is set again.
    template <typename Name>
    const CString& getAttrString(const Name& name) const
    {
        return m_attributes.getString(name);
    }
    template <typename Name>
    void* getAttrPointer(const Name& name) const
    {
        return m_attributes.getPointer(name);
    }

    // Sets an attribute from data text: references expanded, stored by CAttrValue::setFromString,
    // setter run (immediate) or queued, watchers told. Ignored on a read-only object or for an
    // empty name. Errors of the expansion, the setter or a watcher are returned.
    CError* setAttribute(const CString& name, const CString& text, bool immediate);
    // The same for text from outside: stored with the literal mark, never expanded.
    CError* setAttributeLiteral(const CString& name, const CString& text, bool immediate);
    // Sets an attribute from another value (the value is copied with its literal mark). A string
    // value without the literal mark has its references expanded; with resolveRefs false the value
    // is taken as plain text and stored with the literal mark (how values pass from a scheme).
    CError* processAttribute(const CString& name, const CAttrValue& value, bool immediate,
                             bool resolveRefs = true);
    // processAttribute (deferred) for every entry in name order, stopping at the first error;
    // then, with runPending, runDeferredAttrHandlers. Nothing on a read-only object.
    CError* processAttributes(const CAttrMap& attrs, bool runPending);
    // Typed sets; as setAttribute without references.
    CError* setAttrInt(const CString& name, std::int32_t value, bool immediate);
    CError* setAttrDouble(const CString& name, double value, bool immediate);
    CError* setAttrPointer(const CString& name, void* value, bool immediate);

    // Runs (immediate) or queues the setter of name for value, a record of this object's
    // attributes. The setter is looked up once per record.
    CError* callAttrHandler(const CString& name, CAttrValue& value, bool immediate);
    // Runs the queued setters, the last queued first; the first error ends the run (the others
    // are dropped). Nothing on a read-only object.
    CError* runDeferredAttrHandlers();
    // Tells every watcher of a change of name (in the order of the watchers' addresses).
    CError* notifyAttrWatchers(const CString& name, const CAttrValue& value);

    // Reference resolvers: an attribute found from ref (here and up, or here only) as text, else
    // fallback; and a scheme's attribute, which makes this object its watcher.
    const CString& lookupAttrRef(const CString& ref, const CString& name, const CString& fallback,
                                 bool thisObjectOnly);
    const CString& lookupSchemeAttr(const CString& name, const CString& ref);
    // Attaches to a scheme and takes its attributes: "panel" takes and follows all of them
    // (except "full-name" and "scheme"), "panel color size=height" the named ones.
    CError* processSchemeAttribute(const CString& text, bool immediate);

protected:
    // Marks this object as the owner of a thread context: objects below it run their events on
    // thread, reached through bridge.
    void setThreadContext(std::thread::id thread, CObjectEventBridge* bridge) noexcept;
    // Writes a log line: text, then " // " and the full name when there is one (cut at 1280 bytes).
    void printWithFullName(const char* text) const;

private:
    CError* resolveReferences(const CString& name, const CString& text, CString& out, bool& substituted);
    CError* storeAndNotify(const CString& name, CAttrValue& attr, bool immediate);
    CString registerChildName(CObject* child, const CString& requested);
    void removeChildName(CObject* child);
    CObject* findTemplate(const CString& name) const;
    // A content node after its kind byte: this object becomes a template object.
    CError* loadTemplateNode(CDataCursor& cursor, CStringTable* table, bool inPlace);
    // Replays the source template's root attributes (children false) or its children (true).
    CError* replaySourceTemplate(bool children);
    CObject* findScheme(const CString& word);
    void watch(CObject* scheme);
    void leaveSchemes() noexcept;

    const CAttrHandlerMap* m_attrHandlers = nullptr;  // the descriptor's setters (not owned)
    CAttrMap m_attributes;
    CAttrValue* m_pendingHandlers = nullptr;          // head of the queued values
    CArray<CObject*, 8> m_children;
    CObjectEventBridge* m_eventBridge = nullptr;      // the thread context this object owns
    const CEventHandlerMap* m_eventHandlers = nullptr; // the descriptor's handlers (not owned)
    std::int32_t m_initState = 0;                     // 0 new, 1 init, 2 template childs, 3 initChilds, 4 loaded
    bool m_readOnly = false;
    CTemplateData* m_templateData = nullptr;          // owned; only on template objects
    CAttrMap* m_creationAttrs = nullptr;              // not owned
    CObject* m_sourceTemplate = nullptr;
    CMap<CString, CChildIndexMap> m_childrenByName;
    CListenMap m_listenMap;
    CObjectEventRegistry* m_eventRegistry = nullptr;  // owned by the root
    CObject* m_parent = nullptr;
    CObject* m_root = nullptr;
    std::int32_t m_id = -1;
    CString m_tag;
    CMap<CString, CObject*> m_templatesByName;
    std::thread::id m_contextThread;
    bool m_inheritsContext = true;
    CMap<CObject*, CWatchedNames> m_watchers;         // objects following this one as a scheme
    CMap<CObject*, bool> m_schemes;                   // schemes this object follows (keys only)
};

// The default descriptor filler, for classes without attributes or events of their own.
inline void describeObject(CObjectClassInfo& info)
{
    CObject::describeClass(info);
}

// ---- typed lookup and creation ------------------------------------------------------------------
// Each failure site has a line of its own, which its trace line names (source "Core/CObject").

template <typename T>
T* CObject::castObject(CObject* o)
{
    if constexpr (std::is_same_v<std::remove_cv_t<T>, CObject>) {
        return o;
    } else {
        static_assert(std::is_polymorphic_v<T>, "the class of a typed lookup is tested at run time");
        return dynamic_cast<T*>(o);
    }
}

template <typename T>
CError* CObject::findObjectChecked(T*& out, const CString& path) const
{
    CObject* found = findObject(path);
    if (found == nullptr) {
        return makeError(nullptr, "Core/CObject", __LINE__, getFullName(),
                         "@kepstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') at %3.",
                         path, resolveFullName(path), getFullName());
    }
    out = castObject<T>(found);
    if (out == nullptr) {
        return makeError(nullptr, "Core/CObject", __LINE__, getFullName(),
                         "@kepstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2') at %3.",
                         path, resolveFullName(path), getFullName());
    }
    return nullptr;
}

template <typename T>
CError* CObject::findObjectByAttr(T*& out, const CString& attrName, bool required) const
{
    const CString& path = getAttrString(attrName);
    if (path.isEmpty()) {
        out = nullptr;
        if (!required) {
            return nullptr;
        }
        return makeError(nullptr, "Core/CObject", __LINE__, getFullName(),
                         "@kepstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty at %2.",
                         attrName, getFullName());
    }
    CObject* found = findObject(path);
    if (found == nullptr) {
        return makeError(nullptr, "Core/CObject", __LINE__, getFullName(),
                         "@kepstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent "
                         "object '%2' ('%3') at %4.",
                         attrName, path, resolveFullName(path), getFullName());
    }
    out = castObject<T>(found);
    if (out == nullptr) {
        return makeError(nullptr, "Core/CObject", __LINE__, getFullName(),
                         "@kepstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' ('%3') "
                         "of incompatible type at %4.",
                         attrName, path, resolveFullName(path), getFullName());
    }
    return nullptr;
}

template <typename T>
CError* CObject::createChild(T*& out, const CString& tag, const CString& name, bool checkTemplate,
                             CAttrMap* extraAttributes, CAttrMap* initialAttributes)
{
    out = nullptr;
    if (checkTemplate && !hasTemplate(tag)) {
        return makeError(nullptr, "Core/CObject", __LINE__, getFullName(),
                         "@kepstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.", tag);
    }
    CObject* child = nullptr;
    if (CError* err = addChild(child, tag, name, true)) {
        return makeError(err, "Core/CObject", __LINE__, getFullName());
    }
    T* typed = castObject<T>(child);
    if (typed == nullptr) {
        if (child != nullptr) {
            child->destroy();
        }
        return makeError(nullptr, "Core/CObject", __LINE__, getFullName(),
                         "@kepstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child tag "
                         "'%1', child name '%2').",
                         tag, name);
    }
    out = typed;
    // The extra attributes are the caller's: the child may use them only during its init here.
    child->setCreationAttrs(extraAttributes);
    CError* err = nullptr;
    std::int32_t line = 0;
    if (initialAttributes != nullptr && (err = child->processAttributes(*initialAttributes, false)) != nullptr) {
        line = __LINE__;
    } else if ((err = child->init()) != nullptr) {
        line = __LINE__;
    } else if ((err = child->initTemplateChilds()) != nullptr) {
        line = __LINE__;
    } else if ((err = child->initChilds()) != nullptr) {
        line = __LINE__;
    }
    child->setCreationAttrs(nullptr);
    return err != nullptr ? makeError(err, "Core/CObject", line, getFullName()) : nullptr;
}

} // namespace kep
