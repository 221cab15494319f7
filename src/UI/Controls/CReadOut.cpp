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

CError* CReadOut::onUIParamRegistered(CUIParam* param)
{
    return CUIParamUpdateHandler::onUIParamRegistered(param);
}

CError* CReadOut::onUIParamActivated(CUIParam* param)
{
    return CUIParamUpdateHandler::onUIParamActivated(param);
}

CError* CReadOut::onUIParamDeactivated(CUIParam* param)
{
    return CUIParamUpdateHandler::onUIParamDeactivated(param);
}

CError* CReadOut::onUIParamChanged(CUIParam* param)
{
    return CUIParamUpdateHandler::onUIParamChanged(param);
}

CError* CReadOut::attrElement(const CAttrValue&)
{
    return nullptr;
}

} // namespace kep
