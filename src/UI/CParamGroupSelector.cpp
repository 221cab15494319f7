#include "UI/CParamGroupSelector.h"

#include "Core/CAttrMap.h"

namespace kep {

namespace {
constexpr const char* kSourcePath = "UI/CParamGroupSelector";
} // namespace

void CParamGroupSelector::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CParamGroupSelector::attrGroupIndex>("group-index");
}

CError* CParamGroupSelector::setGroup(std::int32_t g)
{
    m_storedGroup = g;
    return notifyGroupChange();
}

CError* CParamGroupSelector::notifyGroupChange()
{
    const std::int32_t g = getGroup();
    if (g == m_lastNotifiedGroup) {
        return nullptr;
    }
    m_lastNotifiedGroup = g;
    CAttrMap args;
    args.setInt("index", g);
    if (CError* err = sendEvent(CString("group-change"), args, false)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CParamGroupSelector::attrGroupIndex(const CAttrValue& value)
{
    return setGroup(value.getInt(0));
}

} // namespace kep
