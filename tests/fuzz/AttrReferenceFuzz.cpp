// Text through the object tree's parsers: attribute references, paths, scheme texts and child
// names. Nothing may crash or hang, outside text must come back exactly as stored, and a
// substituted value must never be expanded again.

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CObjectEventRegistry.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace kep;

// Takes a new child through its set-up steps in order. Errors are freed, not checked, and child is
// used at once, so name must be one the parent accepts.
CObject* addChild(CObject* parent, const char* name)
{
    CObject* child = nullptr;
    freeError(parent->addChild(child, "fuzz:object", name, false));
    freeError(child->init());
    freeError(child->initTemplateChilds());
    freeError(child->initChilds());
    return child;
}

void set(CObject* o, const char* name, const char* text)
{
    freeError(o->setAttribute(name, text, true));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The cap keeps a single run short and the cast of size to int in range.
    if (size > 4096) {
        return 0;
    }
    // Class registration is process-wide, while this function runs once per input; the static
    // initializer does it a single time. The table is static too, so it outlives the lambda.
    static const bool ready = [] {
        CObjectClassInfo::initPlain();
        static const CreatorEntry table[] = {
            {"fuzz:object", &createObject<CObject>, &describeObject},
            {"", nullptr, nullptr},
        };
        freeError(CObjectClassInfo::registerCreators(table));
        return true;
    }();
    (void)ready;

    CString input;
    decodeUtf8(input, reinterpret_cast<const char*>(data), static_cast<int>(size));

    CObject* shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::setSharedRoot(shared);
    set(addChild(shared, "project"), "app-version", "1.0");
    CObject* root = new CObject();
    root->initAsRoot(new CObjectEventRegistry());
    set(root, "color", "red");
    CObject* panel = addChild(root, "panel");
    set(panel, "color", "{}");
    set(panel, "size", "10");
    CObject* obj = addChild(addChild(root, "group"), "obj");
    set(obj, "a", "{x}");

    // Stored as text that may hold references, so that reading it as a number sends the input
    // through the parsers.
    freeError(obj->setAttribute("t", input, true));
    (void)obj->getAttrDouble("t");
    (void)obj->getAttrInt("t");

    freeError(obj->setAttributeLiteral("lit", input, true));
    if (!(obj->getAttrString("lit") == input)) {
        std::abort();
    }
    // The reference to lit is expanded once. If the input is {a}, the result has to be <{a}>;
    // expanding the inserted text again would give something else.
    freeError(obj->setAttribute("u", "<{lit}>", true));
    CString wrapped("<");
    wrapped.append(input);
    wrapped.appendText(">");
    if (!(obj->getAttrString("u") == wrapped)) {
        std::abort();
    }

    (void)root->findObject(input);
    (void)obj->findObject(input);
    (void)obj->resolveFullName(input);
    (void)root->findChild(input);
    freeError(obj->processSchemeAttribute(input, true));
    set(panel, "color", "blue");
    CObject* child = nullptr;
    // Raw input as a name may be refused, which is a valid outcome; the error then has to be
    // freed. An accepted child is destroyed right away.
    if (CError* err = root->addChild(child, "fuzz:object", input, false)) {
        freeError(err);
    } else {
        child->destroy();
    }

    root->destroy();
    // The shared root is cleared before its object is destroyed, so that the pointer never refers
    // to a dead object.
    CObject::setSharedRoot(nullptr);
    shared->destroy();
    return 0;
}
