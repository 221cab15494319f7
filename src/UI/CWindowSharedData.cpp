#include "UI/CWindowSharedData.h"

namespace kep {

CView* CWindowSharedData::hitTest(CWindowRenderer*, bool, bool)
{
    return nullptr;
}

CError* CWindowSharedData::updateTopHover(CView*)
{
    return nullptr;
}

} // namespace kep
