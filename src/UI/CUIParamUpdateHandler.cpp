#include "UI/CUIParamUpdateHandler.h"

#include "Core/CError.h"

namespace kep {

namespace {
constexpr const char* kSourcePath = "UI/CUIParamUpdateHandler";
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
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::activateUIParam(CUIParam* param)
{
    if (!m_namedMode) {
        onUIParamActivated(param);
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::deactivateUIParam(CUIParam* param)
{
    if (!m_namedMode) {
        onUIParamDeactivated(param);
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::handleUIParam(CUIParam* param, std::int32_t first, std::int32_t count)
{
    if (!m_namedMode) {
        if (CError* err = onUIParamChanged(param, first, count)) {
            return makeError(err, kSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::checkUIParamActivity()
{
    return nullptr;
}

void CUIParamUpdateHandler::releaseUIParam(const CUIParam* param) noexcept
{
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
