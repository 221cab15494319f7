#pragma once
// What an owner of UI parameters (CUIParam children) implements: their registration, activation
// and deactivation, and their value changes reach the owner's virtual operations in one of two
// ways.
// - Direct mode (from construction): every event goes straight to the owner, which picks its UI
//   parameters by name in onUIParamRegistered.
// - Named mode (from the first registerUIParam): the owner declares slots by path, relative to
//   itself, during its init, before its children exist; each UI parameter whose full name equals a
//   slot's path fills the slot of the lowest such index. The handler is active while every
//   required slot holds an active UI parameter (or, with allowAbsent, holds none); value changes
//   reach onUIParamChangedById with the slot index, and only while active. A view owner is
//   disabled while the slots are not satisfied, and always while its own "is-disabled" says so.
//
// Owners take the class as a further base beside CObject and set the three switches in their
// constructor or init. A UI parameter destroyed before its owner leaves its slot empty.
//
// Main thread only. The operations re-enter: an activity check asks each UI parameter whether it
// is active, which may report an activation and run a nested check before the outer one ends.

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

struct CError;
class CUIParam;

// A named-mode value change: the element range of the change (count 0: every element from first
// on), the UI parameter and the index of its slot.
struct UIParamChange {
    std::int32_t first = 0;
    std::int32_t count = 0;
    CUIParam* param = nullptr;
    std::int32_t slotIndex = -1;
};

class CUIParamUpdateHandler : public CCheckedObject {
public:
    // One declared slot: its path relative to the owner and the UI parameter that filled it (not
    // owned; null until one registers).
    struct CSlot {
        bool required = false;
        CString name;
        CUIParam* param = nullptr;
    };

    CUIParamUpdateHandler() = default;
    ~CUIParamUpdateHandler() override = default;

    // ---- the owner's side (the base versions do nothing and succeed) ----

    // Direct mode: a UI parameter child finished its init; the owner keeps it when it wants it.
    virtual void onUIParamRegistered(CUIParam* param);
    // Direct mode: the UI parameter gained or lost its value source.
    virtual void onUIParamActivated(CUIParam* param);
    virtual void onUIParamDeactivated(CUIParam* param);
    // Direct mode: values of elements first .. first + count - 1 changed (count 0: an unspecified
    // number from first on), in the bridge's element numbering.
    virtual CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count);
    // Named mode: a value change of the UI parameter in a slot, while the handler is active.
    virtual CError* onUIParamChangedById(const UIParamChange& change);
    // Named mode: the handler's activity changed (reported once per change).
    virtual CError* onUIParamActivityChanged(bool active);

    // ---- called by the owner and by its UI parameters ----

    // The owner's init: declares a slot at the path name (".ui-param-group") and returns its index;
    // the handler is in named mode from then on.
    std::int32_t registerUIParam(const CString& name, bool required);
    // CUIParam::init: direct mode tells the owner; named mode fills the first slot whose path
    // equals the UI parameter's full name and checks the activity (a UI parameter that matches no
    // slot is ignored). Fails with "Not an object." when the owner is no CObject.
    CError* performRegisterUIParam(CUIParam* param);
    // The UI parameter's activity changed: direct mode tells the owner, named mode checks the
    // activity.
    CError* activateUIParam(CUIParam* param);
    CError* deactivateUIParam(CUIParam* param);
    // A value change of the UI parameter (elements first .. first + count - 1, count 0 as above).
    CError* handleUIParam(CUIParam* param, std::int32_t first, std::int32_t count);
    // Named mode: evaluates the activity, disables or enables a view owner, and reports a change of
    // the activity to the owner.
    CError* checkUIParamActivity();
    // The UI parameter goes away: every slot that holds it becomes empty (no activity check).
    void releaseUIParam(const CUIParam* param) noexcept;

    // ---- state ----

    bool isHandlerActive() const noexcept { return m_active; }
    bool isNamedMode() const noexcept { return m_namedMode; }
    std::int32_t getNextSlotIndex() const noexcept { return m_nextSlotIndex; }
    std::int32_t getSlotCount() const noexcept { return m_slots.count(); }
    // The slot of that index, or null.
    const CSlot* findSlot(std::int32_t index) const;

    // Named-mode switches, set by the owner before its UI parameters initialise.
    bool disableIfAbsent = true;   // a required slot without a UI parameter disables the view
    bool disableIfInactive = true; // a required slot with an inactive UI parameter disables the view
    bool allowAbsent = false;      // a required slot without a UI parameter counts as satisfied

private:
    // err with a trace line naming the owner; null stays null.
    CError* traceOwner(CError* err, int line) const;

    bool m_active = false;
    bool m_namedMode = false;
    std::int32_t m_nextSlotIndex = 0;
    CMap<std::int32_t, CSlot> m_slots;
};

} // namespace kep
