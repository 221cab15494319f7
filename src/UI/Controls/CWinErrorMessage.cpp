#include "UI/Controls/CWinErrorMessage.h"

#include "Core/CClipboard.h"

namespace kep {

void CWinErrorMessage::describeClass(CObjectClassInfo& info)
{
    CFrame::describeClass(info);
    info.addEvent<&CWinErrorMessage::onCopyToClipboard>("copy-to-clipboard");
}

CError* CWinErrorMessage::onCopyToClipboard()
{
    CClipboard::setText(getAttrString("title-message"));
    return nullptr;
}

} // namespace kep
