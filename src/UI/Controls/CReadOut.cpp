#include "UI/Controls/CReadOut.h"

namespace kep {

void CReadOut::describeClass(CObjectClassInfo& info)
{
    CTextView::describeClass(info);
    info.addAttr<&CReadOut::attrElement>("element");
}

CError* CReadOut::init()
{
    return CTextView::init();
}

CError* CReadOut::initChilds()
{
    return CTextView::initChilds();
}

CError* CReadOut::onMouseMove(CAttrMap& args)
{
    return CTextView::onMouseMove(args);
}

CError* CReadOut::onMousePress(CAttrMap& args)
{
    return CTextView::onMousePress(args);
}

CError* CReadOut::onMouseRelease(CAttrMap& args)
{
    return CTextView::onMouseRelease(args);
}

CError* CReadOut::onMouseWheel(CAttrMap& args)
{
    return CTextView::onMouseWheel(args);
}

CError* CReadOut::notifyTextChanged()
{
    return CTextView::notifyTextChanged();
}

void CReadOut::onUIParamRegistered(CUIParam* param)
{
    CUIParamUpdateHandler::onUIParamRegistered(param);
}

void CReadOut::onUIParamActivated(CUIParam* param)
{
    CUIParamUpdateHandler::onUIParamActivated(param);
}

void CReadOut::onUIParamDeactivated(CUIParam* param)
{
    CUIParamUpdateHandler::onUIParamDeactivated(param);
}

CError* CReadOut::onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count)
{
    return CUIParamUpdateHandler::onUIParamChanged(param, first, count);
}

CError* CReadOut::attrElement(const CAttrValue&)
{
    return nullptr;
}

} // namespace kep
