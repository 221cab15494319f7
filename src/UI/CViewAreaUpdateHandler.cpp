#include "UI/CViewAreaUpdateHandler.h"

namespace kep {

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CRectD&, const CRectD&)
{
    return nullptr;
}

CError* CViewAreaUpdateHandler::updateCompactSize()
{
    return nullptr;
}

} // namespace kep
