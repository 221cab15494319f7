/*
 * Events of UI parameters are forwarded to the owner, either directly or through a table of slots
 * keyed by index. Once m_namedMode is set, a matching registration, an activation, a deactivation
 * and a value change each run checkUIParamActivity, which recomputes m_active from the required
 * slots; a value change goes on only if the result is true. Slots have to be declared before the
 * parameters register, because a registration is matched only against the slots present at that
 * moment.
 */
#include "UI/CUIParamUpdateHandler.h"

#include "Core/CError.h"
#include "Core/CObject.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"

namespace kep {

namespace {
constexpr const char* kCUIParamUpdateHandlerSourcePath = "UI/CUIParamUpdateHandler";
} // namespace

void CUIParamUpdateHandler::onUIParamRegistered(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamActivated(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamDeactivated(CUIParam*) {}

CError* CUIParamUpdateHandler::onUIParamChanged(CUIParam*, std::int32_t, std::int32_t)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamChangedById(const UIParamChange&)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamActivityChanged(bool)
{
    return nullptr;
}

std::int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool required)
{
    m_namedMode = true;
    // Indexes start at 0 and follow the order of declaration. The same number is the map key and
    // later arrives as UIParamChange::slotIndex, so the owner must keep it to tell its slots
    // apart.
    const std::int32_t index = m_nextSlotIndex++;
    CSlot& slot = m_slots.findOrInsert(index)->value;
    slot.required = required;
    slot.name = name;
    slot.param = nullptr;
    return index;
}

CError* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* param)
{
    if (!m_namedMode) {
        onUIParamRegistered(param);
        return nullptr;
    }
    // The handler is a base beside CObject, so reaching the owner's path functions takes a cast
    // across the object at run time.
    const auto* owner = dynamic_cast<const CObject*>(this);
    if (owner == nullptr) {
        return makeError(nullptr, kCUIParamUpdateHandlerSourcePath, __LINE__, emptyString,
                         "@kepstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    }
    const CString& fullName = param->getFullName();
    for (auto* node = m_slots.first(); node != nullptr; node = m_slots.next(node)) {
        // The slot's path is resolved at each registration, not when it was declared. A later
        // parameter with the same full name replaces the pointer in the slot.
        if (owner->resolveFullName(node->value.name) == fullName) {
            node->value.param = param;
            if (CError* err = checkUIParamActivity()) {
                return makeError(err, kCUIParamUpdateHandlerSourcePath, __LINE__, owner->getFullName());
            }
            return nullptr;
        }
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::activateUIParam(CUIParam* param)
{
    if (!m_namedMode) {
        onUIParamActivated(param);
        return nullptr;
    }
    return traceOwner(checkUIParamActivity(), __LINE__);
}

CError* CUIParamUpdateHandler::deactivateUIParam(CUIParam* param)
{
    if (!m_namedMode) {
        onUIParamDeactivated(param);
        return nullptr;
    }
    return traceOwner(checkUIParamActivity(), __LINE__);
}

CError* CUIParamUpdateHandler::handleUIParam(CUIParam* param, std::int32_t first, std::int32_t count)
{
    if (!m_namedMode) {
        return traceOwner(onUIParamChanged(param, first, count), __LINE__);
    }
    // Checking first means that an owner whose slots have just become satisfied hears of the
    // activity before it receives the value.
    if (CError* err = checkUIParamActivity()) {
        return traceOwner(err, __LINE__);
    }
    if (!m_active) {
        return nullptr;
    }
    for (auto* node = m_slots.first(); node != nullptr; node = m_slots.next(node)) {
        if (node->value.param == param) {
            const UIParamChange change{first, count, param, node->key};
            return traceOwner(onUIParamChangedById(change), __LINE__);
        }
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::checkUIParamActivity()
{
    const bool old = m_active;
    // The member holds a provisional true during the scan. A nested check started by isActive
    // takes that as its old value, so if it finds the slots satisfied it reports nothing and
    // leaves the report to the outer check.
    m_active = true;
    for (auto* node = m_slots.first(); node != nullptr; node = m_slots.next(node)) {
        const CSlot& slot = node->value;
        if (!slot.required) {
            continue;
        }
        if (slot.param == nullptr ? !allowAbsent : !slot.param->isActive()) {
            m_active = false;
            break;
        }
    }

    // Disabling is worked out apart from m_active because the switches can separate the two. With
    // disableIfAbsent on and disableIfInactive off, a filled but inactive required slot makes the
    // handler inactive yet leaves the view enabled. With both switches off the view is not
    // touched.
    if (disableIfAbsent || disableIfInactive) {
        auto* view = dynamic_cast<CView*>(this);
        // Starting from the view's own attribute keeps satisfied slots from enabling a view that
        // was disabled by its data; a true value also skips the loop.
        bool disable = view != nullptr && view->getAttrBool("is-disabled");
        for (auto* node = m_slots.first(); node != nullptr && !disable; node = m_slots.next(node)) {
            const CSlot& slot = node->value;
            if (!slot.required || (slot.param == nullptr && allowAbsent)) {
                continue;
            }
            if (slot.param == nullptr) {
                disable = disableIfAbsent;
            } else if (disableIfInactive && !slot.param->isActive()) {
                disable = true;
            }
        }
        if (view != nullptr) {
            if (CError* err = view->setDisabled(disable)) {
                return traceOwner(err, __LINE__);
            }
        }
    }

    // The view's state is already set when the owner hears of the change.
    if (m_active != old) {
        return traceOwner(onUIParamActivityChanged(m_active), __LINE__);
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::traceOwner(CError* err, int line) const
{
    // Passing null through lets callers wrap a call's result without testing it first.
    if (err == nullptr) {
        return nullptr;
    }
    const auto* owner = dynamic_cast<const CObject*>(this);
    return makeError(err, kCUIParamUpdateHandlerSourcePath, line, owner != nullptr ? owner->getFullName() : emptyString);
}

void CUIParamUpdateHandler::releaseUIParam(const CUIParam* param) noexcept
{
    // Pointers are compared but the parameter is not used, so this suits a parameter being torn
    // down. The loop runs on past a match, and m_active keeps its value until the next check.
    for (auto* node = m_slots.first(); node != nullptr; node = m_slots.next(node)) {
        if (node->value.param == param) {
            node->value.param = nullptr;
        }
    }
}

const CUIParamUpdateHandler::CSlot* CUIParamUpdateHandler::findSlot(std::int32_t index) const
{
    const auto* node = m_slots.find(index);
    return node != nullptr ? &node->value : nullptr;
}

} // namespace kep
