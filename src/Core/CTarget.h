#pragma once
// CTarget<T*>: a typed, lazily resolved link from an owner object to another object found by path
// (see CTargetBase.h for the link's behaviour). T is CObject, a class derived from it, or an
// interface that objects implement beside CObject (tested by a cast across the hierarchy).
//
// An owner keeps the link as a member and starts it in its init phase:
//
//     class CKnob : public CView {
//         CTarget<CColorSwatch*> m_colorSwatch;
//     };
//
//     CError* CKnob::init()
//     {
//         ...
//         m_colorSwatch.init(this, emptyString, emptyString, nullptr, "color-swatch"); // by attribute
//         m_colorSwatch.setLogMissing(true);
//         m_colorSwatch.listen("values-changed", "swatch-changed");
//     }
//
//     if (CColorSwatch* swatch = m_colorSwatch.resolve()) { ... } // may be absent
//     m_palette.get()->...                                         // must exist (logs when not)
//
// A fixed path goes as the second argument with an empty name attribute:
// m_settings.init(this, "ui.global-settings"). A variable number of links lives in an owning array
// (CObjArray<CTarget<CParamBridge*>>), which copies them with the copy constructor (the copy holds
// no registrations of its own) and deletes them through the virtual destructor.

#include "Core/CObject.h"
#include "Core/CTargetBase.h"

#include <type_traits>

namespace kep {

template <typename TPtr>
class CTarget : public CTargetBase {
    static_assert(std::is_pointer_v<TPtr>, "a link is declared over a pointer type: CTarget<CView*>");

public:
    using T = std::remove_pointer_t<TPtr>;

    CTarget() = default;
    CTarget(const CTarget& other) = default;
    CTarget& operator=(const CTarget&) = delete;
    ~CTarget() override = default;

    // The object at the current path as a T, looked up now; null when there is none (or it is not
    // a T). A change of target runs the change event.
    T* resolve() { return typed(resolveObject(&accept)); }
    // resolve, for a target that must exist: null only after the missing-target lines were logged.
    T* get() { return typed(getObject(&accept)); }

private:
    static CObject* accept(CObject* object) { return CObject::castObject<T>(object) != nullptr ? object : nullptr; }
    // An object already accepted as a T.
    static T* typed(CObject* object)
    {
        if constexpr (std::is_base_of_v<CObject, T>) {
            return static_cast<T*>(object);
        } else {
            return dynamic_cast<T*>(object);
        }
    }
};

} // namespace kep
