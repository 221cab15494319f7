#include "UI/CUIParamUpdateHandler.h"

namespace kep {

CError* CUIParamUpdateHandler::onUIParamRegistered(CUIParam*)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamActivated(CUIParam*)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamDeactivated(CUIParam*)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamChanged(CUIParam*)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamChangedById(std::int32_t)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamActivityChanged(CUIParam*, bool)
{
    return nullptr;
}

} // namespace kep
