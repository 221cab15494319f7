#pragma once
// Class descriptors and the creator registry.
//
// Every class whose objects are made by tag ("ui:knob", "audio:param") has a descriptor that maps
// each attribute name to a setter and each event name to a handler; the registry maps each tag to
// the class's creator and its descriptor. Creating an object by tag, setting one of its attributes
// and running one of its events all go through these two records; no other run-time type
// information is used for it.
//
// How a class takes part (a class CFoo derived from CBar, itself derived from CObject):
//
//     class CFoo : public CBar {
//     public:
//         static void describeClass(CObjectClassInfo& info);
//     protected:
//         virtual CError* attrWidth(const CAttrValue& value); // setter of "width"
//         virtual CError* onPaletteUpdated();                 // event without arguments
//         virtual CError* onPopupResult(CAttrMap& args);      // event with an argument map
//     };
//
//     void CFoo::describeClass(CObjectClassInfo& info)
//     {
//         CBar::describeClass(info); // base classes first, down to CObject::describeClass
//         info.addAttr<&CFoo::attrWidth>("width");
//         info.addEvent<&CFoo::onPaletteUpdated>("palette-updated");
//         info.addEvent<&CFoo::onPopupResult>("popup-result");
//     }
//
// addAttr and addEvent store a trampoline: a small generated function that calls the member on the
// object. Setters and handlers are virtual, so a derived class that overrides one is reached
// through the base's entry; a name declared again by a derived class replaces the base's entry.
// One setter may serve several names. When a setter or handler returns an error, the entry adds
// the trace line of the place that declared it (its source path relative to src/, without the
// extension, and the line of the addAttr/addEvent call); the caller adds its own.
//
// Registration is table-driven. Each subsystem keeps one creator table, a static array of
// CreatorEntry rows ended by a row whose creator is null:
//
//     const CreatorEntry uiCreators[] = {
//         {"ui:knob", &createObject<CKnob>, &CKnob::describeClass},
//         {"ui:view", &createObject<CView>, &CView::describeClass},
//         {"", nullptr, nullptr},
//     };
//
// and start-up registers the tables in a fixed order with registerCreators, after initPlain and
// before any tree is built. A class without attributes or events of its own uses describeObject
// (CObject.h). The first registration of a tag wins; a repeated tag is an error that stops the rest
// of its table. The registry and the descriptors are written only during start-up and read without
// locks afterwards.

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>
#include <type_traits>

namespace kep {

class CObject;

// Setter entry of one attribute name.
struct CAttrHandler {
    using Function = CError* (*)(CObject* object, const CAttrValue& value);

    Function function = nullptr;
    const char* sourceFile = nullptr; // file of the declaration (static storage)
    std::int32_t sourceLine = 0;      // line of the declaration

    // Runs the setter; an error gets the declaration's trace line.
    CError* call(CObject* object, const CAttrValue& value) const;
};

// Handler entry of one event name: exactly one of the two functions is set, as hasArgs says.
struct CEventHandler {
    using Plain = CError* (*)(CObject* object);
    using WithArgs = CError* (*)(CObject* object, CAttrMap& args);

    Plain plain = nullptr;
    WithArgs withArgs = nullptr;
    bool hasArgs = false;
    const char* sourceFile = nullptr;
    std::int32_t sourceLine = 0;

    // Runs the handler (with args when hasArgs); an error gets the declaration's trace line.
    CError* call(CObject* object, CAttrMap& args) const;
};

using CAttrHandlerMap = CMap<CString, CAttrHandler>;
using CEventHandlerMap = CMap<CString, CEventHandler>;

// The class of a member function pointer type.
template <typename M>
struct CMemberClass;
template <typename C, typename R, typename... A>
struct CMemberClass<R (C::*)(A...)> {
    using type = C;
};

// Trampolines: plain functions that call one member on an object of the member's class.
template <auto Setter>
CError* attrTrampoline(CObject* object, const CAttrValue& value)
{
    using C = typename CMemberClass<decltype(Setter)>::type;
    return (static_cast<C*>(object)->*Setter)(value);
}

template <auto Handler>
CError* eventTrampoline(CObject* object)
{
    using C = typename CMemberClass<decltype(Handler)>::type;
    return (static_cast<C*>(object)->*Handler)();
}

template <auto Handler>
CError* eventArgsTrampoline(CObject* object, CAttrMap& args)
{
    using C = typename CMemberClass<decltype(Handler)>::type;
    return (static_cast<C*>(object)->*Handler)(args);
}

class CObjectClassInfo;

using CCreatorFn = CObject* (*)();
using CDescribeFn = void (*)(CObjectClassInfo& info);

// One row of a creator table.
struct CreatorEntry {
    const char* tag;
    CCreatorFn creator;       // null ends the table
    CDescribeFn describeClass;
};

// The creator of a class: a new object in a pool block (CObject's class-specific new).
template <typename T>
CObject* createObject()
{
    return new T();
}

// A registered tag.
struct CCreatorRecord {
    CCreatorFn creator = nullptr;
    CObjectClassInfo* info = nullptr;
};

using CCreatorRegistry = CMap<CString, CCreatorRecord>;

class CObjectClassInfo {
public:
    CObjectClassInfo() noexcept = default;

    CAttrHandlerMap attrHandlers;
    CEventHandlerMap eventHandlers;

    // Declares the setter of an attribute name: a member CError* (const CAttrValue&).
    // The file and line default to the place of the call.
    template <auto Setter>
    void addAttr(const char* name, const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        CAttrHandler& entry = attrHandlers.findOrInsert(name)->value;
        entry.function = &attrTrampoline<Setter>;
        entry.sourceFile = file;
        entry.sourceLine = line;
    }

    // Declares the handler of an event name: a member CError* () or CError* (CAttrMap&).
    template <auto Handler>
    void addEvent(const char* name, const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        using C = typename CMemberClass<decltype(Handler)>::type;
        CEventHandler& entry = eventHandlers.findOrInsert(name)->value;
        entry = CEventHandler{};
        if constexpr (std::is_invocable_v<decltype(Handler), C*, CAttrMap&>) {
            entry.withArgs = &eventArgsTrampoline<Handler>;
            entry.hasArgs = true;
        } else {
            entry.plain = &eventTrampoline<Handler>;
        }
        entry.sourceFile = file;
        entry.sourceLine = line;
    }

    // ---- process-wide records (start-up thread only, except the read-only lookups) ----

    // The descriptor of plain CObject: of roots and of objects made for unregistered tags.
    static CObjectClassInfo& plain() noexcept;
    // Start-up step before anything is created: fills the plain descriptor (idempotent).
    static void initPlain();
    // A new, empty descriptor, kept in the process-wide list until releaseAll.
    static CObjectClassInfo* addClassInfo();
    // Registers every row of a table up to its end row: a new descriptor filled by the row's
    // describeClass, then CObject::registerCreator. The first error stops the table and is
    // returned with a trace line (the rows before it stay registered).
    static CError* registerCreators(const CreatorEntry* table);
    // Unload step: empties the registry, frees every descriptor and empties the plain one. No
    // object may set attributes or run events afterwards.
    static void releaseAll() noexcept;
};

// The process-wide registry from tag to creator record.
CCreatorRegistry& creatorRegistry() noexcept;
// The record of a tag (exact, case-sensitive), or null.
const CCreatorRecord* findCreator(const CString& tag);

// "Core/CObject" for ".../src/Core/CObject.h": the path after the last "src/" without the
// extension; a path without "src/" only loses its extension.
CString traceSourcePath(const char* file);

} // namespace kep
