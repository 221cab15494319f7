#include "UI/Controls/CLastCheckDate.h"

#include "UI/CURLOpener.h"

namespace kep {

void CLastCheckDate::describeClass(CObjectClassInfo& info)
{
    CTextView::describeClass(info);
    info.addEvent<&CLastCheckDate::onCheck>("check");
}

CError* CLastCheckDate::initChilds()
{
    return CTextView::initChilds();
}

CError* CLastCheckDate::onCheck()
{
    return nullptr;
}

} // namespace kep
