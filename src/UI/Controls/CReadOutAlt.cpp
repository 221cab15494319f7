#include "UI/Controls/CReadOutAlt.h"

#include "UI/CGlobalSettings.h"

namespace kep {

void CReadOutAlt::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CReadOutAlt::attrElement>("element");
    info.addAttr<&CReadOutAlt::attrFontName>("font-name");
    info.addAttr<&CReadOutAlt::attrTextAlignment>("text-alignment");
    info.addAttr<&CReadOutAlt::attrTextAlignmentV>("text-alignment-v");
    info.addAttr<&CReadOutAlt::attrTextColor>("text-color");
    info.addAttr<&CReadOutAlt::attrTitle>("title");
    info.addEvent<&CReadOutAlt::onCursorTimer>("cursor-timer");
    info.addEvent<&CReadOutAlt::onCopy>("copy");
    info.addEvent<&CReadOutAlt::onPaste>("paste");
    info.addEvent<&CReadOutAlt::onVirtualKeyboardPress>("virtual-keyboard-press");
}

CError* CReadOutAlt::init()
{
    return CView::init();
}

CError* CReadOutAlt::initChilds()
{
    return CView::initChilds();
}

void CReadOutAlt::detach()
{
    CView::detach();
}

CError* CReadOutAlt::onBlur()
{
    return CView::onBlur();
}

CError* CReadOutAlt::onFocus(CAttrMap& args)
{
    return CView::onFocus(args);
}

CError* CReadOutAlt::onKeyPress(CAttrMap& args)
{
    return CView::onKeyPress(args);
}

CError* CReadOutAlt::onMouseMove(CAttrMap& args)
{
    return CView::onMouseMove(args);
}

CError* CReadOutAlt::onMousePress(CAttrMap& args)
{
    return CView::onMousePress(args);
}

CError* CReadOutAlt::onMouseRelease(CAttrMap& args)
{
    return CView::onMouseRelease(args);
}

CError* CReadOutAlt::onMouseEnter()
{
    return CView::onMouseEnter();
}

CError* CReadOutAlt::onMouseExit()
{
    return CView::onMouseExit();
}

CError* CReadOutAlt::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    return CView::handleViewAreaUpdate(total, clip);
}

void CReadOutAlt::draw(CSector* sector)
{
    CView::draw(sector);
}

bool CReadOutAlt::prepareDraw()
{
    return CView::prepareDraw();
}

void CReadOutAlt::onUIParamRegistered(CUIParam* param)
{
    CUIParamUpdateHandler::onUIParamRegistered(param);
}

void CReadOutAlt::onUIParamActivated(CUIParam* param)
{
    CUIParamUpdateHandler::onUIParamActivated(param);
}

void CReadOutAlt::onUIParamDeactivated(CUIParam* param)
{
    CUIParamUpdateHandler::onUIParamDeactivated(param);
}

CError* CReadOutAlt::onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count)
{
    return CUIParamUpdateHandler::onUIParamChanged(param, first, count);
}

CError* CReadOutAlt::attrElement(const CAttrValue&)
{
    return nullptr;
}

CError* CReadOutAlt::attrFontName(const CAttrValue&)
{
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignment(const CAttrValue&)
{
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignmentV(const CAttrValue&)
{
    return nullptr;
}

CError* CReadOutAlt::attrTextColor(const CAttrValue&)
{
    return nullptr;
}

CError* CReadOutAlt::attrTitle(const CAttrValue&)
{
    return nullptr;
}

CError* CReadOutAlt::onCopy()
{
    return nullptr;
}

CError* CReadOutAlt::onCursorTimer()
{
    return nullptr;
}

CError* CReadOutAlt::onPaste()
{
    return nullptr;
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap&)
{
    return nullptr;
}

CError* CReadOutAlt::updateCompactSize()
{
    return CView::updateCompactSize();
}

} // namespace kep
