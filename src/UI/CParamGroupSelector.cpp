/*
 * Works out which audio group is current and announces changes to it. The number comes from the
 * group parameter while one is available, else from the stored group, and getGroup then checks it
 * against the active groups list. Direct writes, parameter changes and updates of the client or
 * the list end in notifyGroupChange, which recomputes the group and sends an event only when the
 * result differs from the last one announced. init sets up the slot and the links; initChilds
 * resolves the list before it tells listeners that the selector is ready.
 */
#include "UI/CParamGroupSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAttrMap.h"
#include "Core/RoundHalfAway.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCParamGroupSelectorSourcePath = "UI/CParamGroupSelector";

std::int32_t roundToGroup(double x) noexcept
{
    // A value outside the int range (or not a number) names no group.
    std::int32_t group = -1;
    tryRoundToInt32(x, group);
    return group;
}

} // namespace

void CParamGroupSelector::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CParamGroupSelector::attrGroupIndex>("group-index");
    info.addEvent<&CParamGroupSelector::onUpdateGroupCount>("update-group-count");
}

CError* CParamGroupSelector::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCParamGroupSelectorSourcePath, __LINE__, getFullName());
    }
    // The selector is no view: a missing group parameter only means the stored group decides.
    disableIfAbsent = false;
    m_groupSlot = registerUIParam(CString(".ui-param-group"), true);
    m_lastNotifiedGroup = -1;
    m_storedGroup = -1;
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    m_interfaceClient.listen(CString("update-group-count"), CString("update-group-count"));
    m_interfaceClient.resolve();
    m_activeGroupsList.init(this, emptyString, CString("update-group-count"), nullptr, CString("active-groups-list"));
    m_activeGroupsList.listen(CString("values-changed"), CString("update-group-count"));
    return nullptr;
}

CError* CParamGroupSelector::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCParamGroupSelectorSourcePath, __LINE__, getFullName());
    }
    // Resolved before the ready event, so a listener that asks for the group at once gets it
    // restricted to the list.
    m_activeGroupsList.resolve();
    if (CError* err = sendEvent(CString("group-selector-ready"), false)) {
        return makeError(err, kCParamGroupSelectorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CUIParam* CParamGroupSelector::groupParam() const
{
    if (!isNamedMode() || !isHandlerActive()) {
        return nullptr;
    }
    const CSlot* slot = findSlot(m_groupSlot);
    return slot != nullptr ? slot->param : nullptr;
}

std::int32_t CParamGroupSelector::getGroup()
{
    std::int32_t g = m_storedGroup;
    if (CUIParam* param = groupParam()) {
        g = roundToGroup(param->getPlainValue(0, -1)[0]);
    } else if (g < 0) {
        // A negative stored group means none is set and bypasses the list. A negative number from
        // the parameter does not stop here and can still be replaced by a listed group.
        return g;
    }
    const CValueList* list = m_activeGroupsList.resolve();
    if (list == nullptr || list->count() == 0) {
        return g;
    }
    std::int32_t first = -1;
    for (const CString* item : list->getFullValues()) {
        const std::int32_t index = parseGroupIndex(*item);
        if (index < 0) {
            continue;
        }
        if (index == g) {
            return g;
        }
        if (first < 0) {
            first = index;
        }
    }
    // The current group is not listed, so the first usable item wins. With items "Lead;3" and
    // "Bass;1" and g = 1, the indices are 2 and 0, and the result is 2. When no item gives an
    // index, the result is 0.
    return first >= 0 ? first : 0;
}

void CParamGroupSelector::getActiveGroups(CArray<std::int32_t>& out)
{
    out.clear();
    const CValueList* list = m_activeGroupsList.resolve();
    if (list == nullptr) {
        return;
    }
    for (const CString* item : list->getFullValues()) {
        const std::int32_t index = parseGroupIndex(*item);
        // An unreadable item counts as already seen, which skips both the search and the add.
        bool seen = index < 0;
        for (std::int32_t i = 0; i < out.count() && !seen; ++i) {
            seen = out[i] == index;
        }
        if (!seen) {
            out.add(index);
        }
    }
}

CError* CParamGroupSelector::setGroup(std::int32_t g)
{
    if (CUIParam* param = groupParam()) {
        UIValue v;
        v[0] = static_cast<double>(g);
        // The write reaches onUIParamChangedById, which announces the new group; a failed write
        // leaves the group as it was and is not reported.
        param->setPlainValue(0, -1, v);
        return nullptr;
    }
    // Kept as given, even when the active groups list lacks it: getGroup restricts it on each
    // read, so storing 5 while the list names only groups 0 and 2 yields 0, and nothing is sent if
    // 0 was announced last.
    m_storedGroup = g;
    return notifyGroupChange();
}

CError* CParamGroupSelector::notifyGroupChange()
{
    const std::int32_t g = getGroup();
    if (g == m_lastNotifiedGroup) {
        return nullptr;
    }
    // Recorded before the event goes out, so a listener that leads back here with the same group
    // ends at the test above. A listener's error does not undo it, and the same group is not sent
    // again.
    m_lastNotifiedGroup = g;
    CAttrMap args;
    args.setInt("index", g);
    if (CError* err = sendEvent(CString("group-change"), args, false)) {
        return makeError(err, kCParamGroupSelectorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

std::int32_t CParamGroupSelector::parseGroupIndex(const CString& text)
{
    const int at = text.findLast(CString(";"));
    if (at < 0) {
        return 0;
    }
    // "Lead;3" gives 3 and so index 2; "Lead;0" and "Lead;x" both give 0 and so -1. Searching from
    // the end lets the name itself contain ";".
    const std::int32_t number = CString::initSubstring(text, at + 1, -1).toInt(0);
    return number > 0 ? number - 1 : -1;
}

CError* CParamGroupSelector::attrGroupIndex(const CAttrValue& value)
{
    return setGroup(value.getInt(0));
}

CError* CParamGroupSelector::onUpdateGroupCount()
{
    return notifyGroupChange();
}

CError* CParamGroupSelector::onUIParamChangedById(const UIParamChange&)
{
    return notifyGroupChange();
}

} // namespace kep
