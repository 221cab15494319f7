#pragma once
// The base of the module's reference-counted objects: a thread-safe reference count, the FUnknown
// query and the class-name type queries (isA, isTypeOf, FCast).
//
// A class that derives from FObject and from further interfaces must itself override
// queryInterface, addRef and release (forwarding to its base), so that one implementation serves
// every interface base; OBJ_METHODS adds the type queries of the class.

#include "Vst3/FUnknown.h"

#include <atomic>
#include <cstring>

namespace Steinberg {

using FClassID = FIDString;

class FObject : public FUnknown {
public:
    FObject() = default;
    virtual ~FObject() = default;
    FObject(const FObject&) = delete;
    FObject& operator=(const FObject&) = delete;

    // Answers FUnknown; derived classes answer their interfaces first, then call this.
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    // Destroys the object when the count reaches 0.
    uint32 release() override;
    // The current count (for tests and diagnostics).
    uint32 getRefCount() const { return refCount_.load(std::memory_order_relaxed); }

    static FClassID getFClassID() { return "FObject"; }
    // The class name of the object.
    virtual FClassID isA() const { return getFClassID(); }
    // True when s names exactly the object's class.
    virtual bool isA(FClassID s) const { return isTypeOf(s, false); }
    // True when s names the object's class or, with askBaseClass, one of its bases.
    virtual bool isTypeOf(FClassID s, bool /*askBaseClass*/ = true) const { return classIDsEqual(s, getFClassID()); }

    // The object's value changed; the default does nothing.
    virtual void changed() {}

    static bool classIDsEqual(FClassID a, FClassID b) { return a && b && std::strcmp(a, b) == 0; }

private:
    std::atomic<uint32> refCount_{1};
};

// The object as class C when it is one (by its type queries), else null.
template <class C>
C* FCast(const FObject* object)
{
    if (object && object->isTypeOf(C::getFClassID(), true)) {
        return static_cast<C*>(const_cast<FObject*>(object));
    }
    return nullptr;
}

} // namespace Steinberg

// The type queries of className, whose direct FObject base is baseClass.
#define OBJ_METHODS(className, baseClass)                                                                   \
    static ::Steinberg::FClassID getFClassID() { return #className; }                                      \
    ::Steinberg::FClassID isA() const override { return getFClassID(); }                                   \
    bool isA(::Steinberg::FClassID s) const override { return isTypeOf(s, false); }                        \
    bool isTypeOf(::Steinberg::FClassID s, bool askBaseClass = true) const override                        \
    {                                                                                                       \
        return classIDsEqual(s, #className) || (askBaseClass && baseClass::isTypeOf(s, true));              \
    }
