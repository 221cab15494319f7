/*
 * Generates the items of a value list from audio state: group, channel and input names, routing
 * labels, or the texts of a bound parameter. init picks one mode, and with it the parameters that
 * must be present, the events to listen to and the child UI parameters to create. Parameters
 * report back by registering, activating and changing; they are kept by role in m_params, and
 * their activity decides m_ready. Those reports, group changes and attribute changes lead to
 * rebuild, where updateList calls fillValues to read the current state. While m_ready is false,
 * fillValues hands back an empty list.
 */
#include "UI/CValueListAudio.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/RoundHalfAway.h"
#include "UI/CCaptionGlyphRun.h"
#include "UI/CDynList.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/FloatFormat.h"

#include <cmath>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>

namespace kep {

namespace {

constexpr const char* kCValueListAudioSourcePath = "UI/CValueListAudio";

// One row of a name table: a text of the data and the value it stands for.
struct NameValue {
    const char* text;
    std::int32_t value;
};

// Texts accepted for the "mode" attribute. init fails on a text that has no row here, so a new
// mode needs its row as well as its case in fillValues.
constexpr NameValue kModeNames[] = {
    {"manual", CValueListAudio::kModeManual},
    {"audio-groups", CValueListAudio::kModeGroups},
    {"audio-curgroup", CValueListAudio::kModeCurrentGroup},
    {"audio-channels", CValueListAudio::kModeChannels},
    {"audio-ins", CValueListAudio::kModeIns},
    {"audio-min-max", CValueListAudio::kModeMinMax},
    {"audio-outs", CValueListAudio::kModeOuts},
    {"audio-routing-labels", CValueListAudio::kModeRoutingLabels},
    {"audio-enum-value", CValueListAudio::kModeEnumValue},
    {"audio-param-values", CValueListAudio::kModeParamValues},
};

// Texts accepted for "routing-label-mode". The attribute is read in routing label mode alone, and
// init fails there on a text without a row.
constexpr NameValue kRoutingLabelModeNames[] = {
    {"full", CValueListAudio::kLabelFull},
    {"active-channels", CValueListAudio::kLabelActiveChannels},
    {"active-channel-names", CValueListAudio::kLabelActiveChannelNames},
    {"active-in-channel-labels", CValueListAudio::kLabelActiveInChannelLabels},
    {"active-groups", CValueListAudio::kLabelActiveGroups},
    {"active-groups-with-channels", CValueListAudio::kLabelActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::kLabelActiveGroupPerChannel},
};

// The roles by the name of the UI parameter.
constexpr NameValue kRoleNames[] = {
    {"ui-param-grouping", CValueListAudio::kRoleGrouping},
    {"ui-param-group-names", CValueListAudio::kRoleGroupNames},
    {"ui-param-in-channel-names", CValueListAudio::kRoleInChannelNames},
    {"ui-param-in-routing", CValueListAudio::kRoleInRouting},
    {"ui-param-ms-pairs", CValueListAudio::kRoleMsPairs},
    {"ui-param-sidechain", CValueListAudio::kRoleSidechain},
    {"ui-param-channel-mute", CValueListAudio::kRoleChannelMute},
    {"ui-param-value", CValueListAudio::kRoleValue},
    {"ui-param-group-color", CValueListAudio::kRoleGroupColor},
};

// The value of text in a name table, or -1.
template <std::size_t N>
std::int32_t lookupName(const NameValue (&table)[N], const CString& text)
{
    // The first matching row wins. Callers test for a result below 0, so a row must not carry a
    // negative value.
    for (const NameValue& entry : table) {
        if (text.equals(entry.text)) {
            return entry.value;
        }
    }
    return -1;
}

// Internal channel c as its single character (c = 0 is "1").
CString channelChar(std::int32_t c)
{
    CString text;
    // 49 is the character code of "1": c = 2 gives 51, which is "3". The result is one character
    // whatever c is, and the digits end at c = 8.
    text.appendChar(static_cast<char32_t>(49 + c));
    return text;
}

// Element e's text of a UI parameter, "?" when empty (or without a parameter).
CString nameText(CUIParam* param, std::int32_t e)
{
    // Accepts a null parameter so that callers can pass the result of roleParam straight in. The
    // "?" keeps one item per element, so an item's position still equals its element's index.
    CString text = param != nullptr ? param->getValueText(e, 0, -1, 0) : CString();
    return text.isEmpty() ? CString("?") : text;
}

// The first plain value of an element. param is dereferenced without a test, so the caller must
// have ruled out null; group -1 is passed on when the caller names no group.
double plainOf(CUIParam* param, std::int32_t element, std::int32_t group = -1)
{
    return param->getPlainValue(element, group)[0];
}

// text in "(" and ")".
CString enclosed(const CString& text)
{
    CString out("(");
    out.append(text);
    out.appendText(")");
    return out;
}

// The names of the inputs joined by "+", "?" for an input without a name.
CString joinedNames(const std::vector<std::int32_t>& inputs, const CStringList& names)
{
    // Inputs {0, 2} with the names "L", "R", "C" give "L+C". An empty input list gives an empty
    // text, which buildRoutingLabels takes as "nothing to show".
    CString text;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) {
            text.appendText("+");
        }
        text.append(inputs[i] < names.count() ? *names[inputs[i]] : CString("?"));
    }
    return text;
}

} // namespace

// The base is described first so that its own attributes and events stay available. "group-change"
// is also the event name that bindGroupSelector has the selector's changes delivered under, so the
// two must match.
void CValueListAudio::describeClass(CObjectClassInfo& info)
{
    CValueList::describeClass(info);
    info.addAttr<&CValueListAudio::attrRoutingLabelShowAllGroups>("routing-label-show-all-groups");
    info.addAttr<&CValueListAudio::attrValueCount>("value-count");
    info.addEvent<&CValueListAudio::onGroupChange>("group-change");
}

// Puts a trace line with this source, the given line and the object's full name on an error that
// is passed up, so that the path of a failure can be followed.
CError* CValueListAudio::traced(CError* err, int line) const
{
    return makeError(err, kCValueListAudioSourcePath, line, getFullName());
}

// Prints x with a printf format taken from an attribute: "%.1f" and 0.5 give "0.5". A format that
// is refused or fails to print gives an empty text, not an error.
CString CValueListAudio::formatValue(const CString& format, double x)
{
    const CString narrow = CString::initNarrowCopy(format);
    const char* text = narrow.data8();
    // The format is data, and snprintf gets exactly one double. A format with another conversion,
    // or with more than one, would read arguments that were not passed, which is undefined
    // behaviour.
    if (!isSingleFloatFormat(text)) {
        return CString();
    }
    char buffer[128];
    // At most 127 characters and the terminator are written, so a longer text is cut. A negative
    // result reports an encoding failure, after which the buffer must not be used.
    const int written = std::snprintf(buffer, sizeof buffer, text, x);
    return written < 0 ? CString() : CString(buffer);
}

// The caller passes its own __LINE__, so the trace names the place that asked for the rebuild and
// not this helper.
CError* CValueListAudio::rebuild(int line)
{
    CError* err = updateList();
    return err != nullptr ? traced(err, line) : nullptr;
}

// Creates a child UI parameter of the type named by "ui-param-tag". The name matters:
// onUIParamRegistered derives the role from it. The pointer is not kept here, because m_params is
// filled by the registration. A null groupSelector leaves that attribute unset.
CError* CValueListAudio::createUIParam(const char* name, const CString& bridge, const CString* groupSelector)
{
    CAttrMap attrs;
    attrs.at("bridge").setString(bridge);
    if (groupSelector != nullptr) {
        attrs.at("group-selector").setFromString(*groupSelector);
    }
    CUIParam* param = nullptr;
    if (CError* err = createChild(param, getAttrString("ui-param-tag"), CString(name), true, &attrs)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

// Works in two passes over the mode. The first sets the required roles and the listeners, the
// second creates the parameters. The order matters: a report that arrives while a parameter is
// being created is then checked against the complete set of roles.
CError* CValueListAudio::init()
{
    if (CError* err = CValueList::init()) {
        return traced(err, __LINE__);
    }
    const CString& modeText = getAttrString("mode");
    const std::int32_t mode = lookupName(kModeNames, modeText);
    if (mode < 0) {
        return makeError(nullptr, kCValueListAudioSourcePath, __LINE__, getFullName(),
                         "@kepstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1", modeText);
    }
    m_mode = static_cast<Mode>(mode);
    m_hideReserve = getAttrBool("is-hide-reserve");

    switch (m_mode) {
    case kModeCurrentGroup:
        m_requiredRoles = {kRoleGroupNames};
        bindGroupSelector();
        break;
    case kModeMinMax: {
        m_format = getAttrString("format");
        m_maxValue = getAttrDouble("max-value");
        m_minValue = getAttrDouble("min-value");
        const CString& kind = getAttrString("format-id");
        // Chooses how min-max mode makes its texts: "knob-circle" gives 1, "automation-string" and
        // "normal" give 2, and both numbers are handed to the bridge as the text kind. Other texts
        // give -1, and fillValues then reads the parameter's element texts instead.
        m_formatKind = kind.equals("knob-circle") ? 1 : (kind.equals("automation-string") || kind.equals("normal")) ? 2 : -1;
        break;
    }
    case kModeEnumValue:
    case kModeParamValues:
        m_requiredRoles = {kRoleValue};
        break;
    case kModeGroups:
    case kModeChannels:
    case kModeIns:
    case kModeOuts:
    case kModeRoutingLabels: {
        m_interfaceClient.init(this, CString("ui.interface-client"));
        m_interfaceClient.setLogMissing(true);
        // These modes depend on the client's counts or events, so a client that cannot be found
        // fails init at once.
        if (m_interfaceClient.resolve() == nullptr) {
            return makeError(nullptr, kCValueListAudioSourcePath, __LINE__, getFullName(),
                             "@kepstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate interface "
                             "client.");
        }
        // The client's events are delivered as this list's own "update-values", whose handler
        // rebuilds. Each mode listens to the one count it depends on: groups, internal channels,
        // or inputs and outputs.
        const CString update("update-values");
        if (m_mode == kModeGroups) {
            m_requiredRoles = {kRoleGroupNames};
            m_interfaceClient.listen(CString("update-group-count"), update);
        } else if (m_mode == kModeChannels) {
            m_interfaceClient.listen(CString("update-internal-channel-count"), update);
        } else {
            m_interfaceClient.listen(CString("update-io-channel-counts"), update);
        }
        if (m_mode == kModeRoutingLabels) {
            // Without these four no label can be made. M/S pairs, sidechain and mute are left out
            // because their bridges may not exist; requiring them would keep such a list from
            // becoming ready.
            m_requiredRoles = {kRoleInRouting, kRoleGroupNames, kRoleInChannelNames, kRoleGrouping};
            const CString& labelText = getAttrString("routing-label-mode");
            const std::int32_t labelMode = lookupName(kRoutingLabelModeNames, labelText);
            if (labelMode < 0) {
                return makeError(nullptr, kCValueListAudioSourcePath, __LINE__, getFullName(),
                                 "@kepstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode "
                                 "specified: %1",
                                 labelText);
            }
            m_routingLabelMode = static_cast<RoutingLabelMode>(labelMode);
            // The two group modes list groups whatever the current one is, so they need no
            // selector here. buildRoutingLabels binds it later if the current group has to be
            // marked.
            if (m_routingLabelMode != kLabelActiveGroups && m_routingLabelMode != kLabelActiveGroupsWithChannels) {
                bindGroupSelector();
            }
        }
        break;
    }
    case kModeManual:
        break;
    }

    const CString groupNamesBridge("ui.group-names-bridge");
    const CString inNamesBridge("ui.in-channel-names-bridge");
    switch (m_mode) {
    case kModeGroups:
    case kModeCurrentGroup:
        return createUIParam("ui-param-group-names", groupNamesBridge);
    case kModeIns:
        return createUIParam("ui-param-in-channel-names", inNamesBridge);
    case kModeMinMax:
    case kModeEnumValue:
    case kModeParamValues: {
        const CString& bridge = getAttrString("bridge");
        // No bridge is allowed: no parameter is created then, and min-max mode formats its own
        // "min-value" to "max-value" range.
        if (bridge.isEmpty()) {
            return nullptr;
        }
        const CString selector(getAttrString("group-selector"));
        return createUIParam("ui-param-value", bridge, &selector);
    }
    case kModeRoutingLabels: {
        const struct {
            const char* name;
            const char* bridge;
            bool optional;
        } children[] = {
            {"ui-param-in-channel-names", "ui.in-channel-names-bridge", false},
            {"ui-param-group-names", "ui.group-names-bridge", false},
            {"ui-param-grouping", "ui.grouping-bridge", false},
            {"ui-param-in-routing", "ui.in-routing-bridge", false},
            {"ui-param-ms-pairs", "ui.ms-pairs-bridge", true},
            {"ui-param-sidechain", "ui.sidechain-bridge", true},
            {"ui-param-channel-mute", "ui.sidechain-mute-bridge", true},
        };
        for (const auto& child : children) {
            const CString bridge(child.bridge);
            // An optional parameter is created only where its bridge exists. Once registered it
            // counts towards readiness like the others, so one that stayed inactive would keep the
            // list empty.
            if (child.optional && findObject(bridge) == nullptr) {
                continue;
            }
            if (CError* err = createUIParam(child.name, bridge)) {
                return err;
            }
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// Connects to the object named by "group-selector". The event reports later changes only, so the
// present group is read once here. If no selector is found, m_currentGroup keeps its value.
void CValueListAudio::bindGroupSelector()
{
    m_groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
    m_groupSelector.setLogMissing(true);
    m_groupSelector.listen(CString("group-change"), CString("group-change"));
    if (CParamGroupSelector* selector = m_groupSelector.resolve()) {
        m_currentGroup = selector->getGroup();
    }
}

// Null when the role has no entry or, with onlyActive, when its parameter is inactive. The
// optional routing inputs are asked for with onlyActive, so an inactive one is treated like an
// absent one.
CUIParam* CValueListAudio::roleParam(std::int32_t role, bool onlyActive) const
{
    // A lookup never makes an entry: an entry without a parameter would stay inactive and keep the
    // list from ever being ready again.
    const auto* node = m_params.find(role);
    if (node == nullptr || (onlyActive && !node->value.active)) {
        return nullptr;
    }
    return node->value.param;
}

void CValueListAudio::onUIParamRegistered(CUIParam* param)
{
    // Parameters with other names are ignored. A second parameter with a known name replaces the
    // first in that role.
    const std::int32_t role = lookupName(kRoleNames, param->getName());
    if (role < 0) {
        return;
    }
    // Asked before the entry is made, because evaluating the activity can itself report a change.
    // That report must not meet a half-filled entry.
    const bool active = param->isActive();
    CRoleEntry& entry = m_params.findOrInsert(role)->value;
    entry.param = param;
    entry.active = active;
}

void CValueListAudio::onUIParamActivated(CUIParam* param)
{
    // A notification has no way to return an error, so the error ends here: it is logged and then
    // freed.
    if (CError* err = onUIParamActivityChange(param, true)) {
        logErrors(err);
        freeError(err);
    }
}

void CValueListAudio::onUIParamDeactivated(CUIParam* param)
{
    if (CError* err = onUIParamActivityChange(param, false)) {
        logErrors(err);
        freeError(err);
    }
}

// Updates the parameter's entry and rebuilds only when the readiness of the whole set flips. With
// three active entries, the first to go inactive turns true into false and rebuilds, which empties
// the list; a second one changes nothing and causes no rebuild.
CError* CValueListAudio::onUIParamActivityChange(CUIParam* param, bool active)
{
    // While a required role is unregistered the list cannot be ready, whatever the others report.
    for (const std::int32_t role : m_requiredRoles) {
        if (m_params.find(role) == nullptr) {
            m_ready = false;
            return nullptr;
        }
    }
    // Readiness before this report, so it has to be computed before the entry is overwritten in
    // the next loop.
    bool old = true;
    for (auto* node = m_params.first(); node != nullptr; node = m_params.next(node)) {
        old = old && node->value.active;
    }
    bool ready = true;
    for (auto* node = m_params.first(); node != nullptr; node = m_params.next(node)) {
        if (node->value.param == param) {
            node->value.active = active;
        }
        ready = ready && node->value.active;
    }
    // Must be stored before the rebuild, since fillValues reads it to decide between items and an
    // empty list.
    m_ready = ready;
    return ready != old ? rebuild(__LINE__) : nullptr;
}

// Which parameter, element or group changed does not matter, because the items are made anew from
// the current state of all of them.
CError* CValueListAudio::onUIParamChanged(CUIParam*, std::int32_t, std::int32_t)
{
    return rebuild(__LINE__);
}

CError* CValueListAudio::attrRoutingLabelShowAllGroups(const CAttrValue& value)
{
    const bool showAll = value.getBool(false);
    if (showAll == m_showAllGroups) {
        return nullptr;
    }
    m_showAllGroups = showAll;
    return rebuild(__LINE__);
}

CError* CValueListAudio::attrValueCount(const CAttrValue& value)
{
    // Used by min-max mode as the number of items. A value that is not a number counts as 0, and 0
    // or less gives no items.
    const std::int32_t count = value.getInt(0);
    if (count == m_valueCount) {
        return nullptr;
    }
    m_valueCount = count;
    return rebuild(__LINE__);
}

CError* CValueListAudio::onGroupChange(CAttrMap& args)
{
    // An index that is not a number becomes -1, meaning no group, for which current-group mode
    // shows "?".
    const std::int32_t group = args.getString("index").toInt(-1);
    if (group == m_currentGroup) {
        return nullptr;
    }
    m_currentGroup = group;
    return rebuild(__LINE__);
}

// Appends the items of the current mode. Only an error from the routing labels is passed on; a
// missing parameter or client leads to fewer items or to "?" texts.
CError* CValueListAudio::fillValues(CStringList& items)
{
    // Reading a UI parameter evaluates its activity, which may report a change and rebuild the
    // list from within; evaluating first lets this build see the outcome.
    for (auto* node = m_params.first(); node != nullptr; node = m_params.next(node)) {
        if (node->value.param != nullptr) {
            node->value.param->isActive();
        }
    }
    if (!m_ready) {
        // Clears everything items holds, including what was put there before this call, so a list
        // that is not ready has no leading items either.
        items.clear();
        return nullptr;
    }
    CAudioInterfaceClient* client = nullptr;
    // These four modes read their counts from the client, so they stop without it. Routing labels
    // resolve it themselves and treat a missing client as having no inputs.
    if (m_mode == kModeGroups || m_mode == kModeChannels || m_mode == kModeIns || m_mode == kModeOuts) {
        client = m_interfaceClient.resolve();
        if (client == nullptr) {
            return nullptr;
        }
    }
    switch (m_mode) {
    case kModeManual:
        // With "is-add-manual-items" set, the manual items are already placed ahead of the
        // generated ones; collecting them here too would list them twice.
        if (!getAttrBool("is-add-manual-items")) {
            collectValueTexts(this, items);
        }
        break;
    case kModeGroups:
        for (std::int32_t g = 0; g < client->groupCount; ++g) {
            items.add(nameText(roleParam(kRoleGroupNames), g));
        }
        break;
    case kModeCurrentGroup:
        items.add(m_currentGroup != -1 ? nameText(roleParam(kRoleGroupNames), m_currentGroup) : CString("?"));
        break;
    case kModeChannels:
        for (std::int32_t c = 0; c < client->internalChannelCount; ++c) {
            items.add(channelChar(c));
        }
        break;
    case kModeIns: {
        const std::int32_t n = client->inputChannelCount;
        const std::int32_t s = client->sidechainChannelCount;
        // The sidechain inputs are the last s of the n inputs and are shown in parentheses. With n
        // = 4 and s = 2, inputs 2 and 3 are enclosed.
        for (std::int32_t j = 0; j < n; ++j) {
            const CString name = nameText(roleParam(kRoleInChannelNames), j);
            items.add(j >= n - s ? enclosed(name) : name);
        }
        break;
    }
    case kModeOuts:
        for (std::int32_t i = 1; i <= client->outputChannelCount; ++i) {
            CString name("OUT");
            name.append(CString::initInt(i));
            items.add(name);
        }
        break;
    case kModeMinMax: {
        CUIParam* param = roleParam(kRoleValue);
        for (std::int32_t l = 0; l < m_valueCount; ++l) {
            // Spreads the items evenly over 0 to 1 with both ends included: five items give 0,
            // 0.25, 0.5, 0.75 and 1. A single item sits at 0.5, which also avoids dividing by
            // zero.
            const double x = m_valueCount == 1 ? 0.5 : static_cast<double>(l) / (m_valueCount - 1);
            // Three sources: without a parameter x is scaled to the list's own range; with format
            // kind -1 the text of element l is read and x is not used; otherwise the bridge turns
            // x into text. A missing bridge gives empty texts, so the item count still holds.
            if (param == nullptr) {
                items.add(formatValue(m_format, m_minValue + (m_maxValue - m_minValue) * x));
            } else if (m_formatKind == -1) {
                items.add(param->getValueText(l, 0, -1, 0));
            } else {
                const CParamBridge* bridge = param->getBridge();
                items.add(bridge != nullptr ? bridge->valueToText(0, x, m_formatKind) : CString());
            }
        }
        break;
    }
    case kModeRoutingLabels:
        if (CError* err = buildRoutingLabels(items)) {
            return traced(err, __LINE__);
        }
        break;
    case kModeEnumValue:
        fillEnumValues(items);
        break;
    case kModeParamValues:
        if (CUIParam* param = roleParam(kRoleValue)) {
            const std::int32_t n = param->getElementCount(-1);
            for (std::int32_t e = 0; e < n; ++e) {
                items.add(param->getValueText(e, 1, -1, 0));
            }
        }
        break;
    }
    return nullptr;
}

// Lists the states of an enumerated parameter from lo to hi, both included. In index mode the
// range comes from the attributes and the texts from the parameter's elements; otherwise the range
// is the parameter's rounded minimum and maximum and the bridge supplies the texts.
void CValueListAudio::fillEnumValues(CStringList& items)
{
    CUIParam* param = roleParam(kRoleValue);
    if (param == nullptr) {
        return;
    }
    const bool indexMode = getAttrBool("is-enum-index-mode");
    std::int32_t lo = getAttrInt("enum-min-index");
    std::int32_t hi = getAttrInt("enum-max-index");
    if (!indexMode) {
        lo = roundToInt32(param->getMinValue(0));
        hi = roundToInt32(param->getMaxValue(0));
    }
    // 2^23 is the maximum of an open-ended range: such a parameter has no states to list.
    if (hi == 8388608 || hi <= lo) {
        return;
    }
    const bool addEmptyValue = getAttrBool("add-empty-value");
    const CParamBridge* bridge = param->getBridge();
    bool reserve = false;
    std::int32_t l = lo;
    for (;;) {
        if (indexMode) {
            items.add(param->getValueText(l, 0, -1, 0));
        } else if (!(reserve && l == 0 && addEmptyValue)) { // the "---" item stands for 0
            CString text;
            if (reserve) {
                text = CString::initInt(l);
                // The number goes on both sides of the separator, as in "1;1", so the part after
                // the separator survives in the full value while the display text is just "1".
                if (!getSeparator().isEmpty() && addEmptyValue) {
                    text.append(getSeparator());
                    text.append(CString::initInt(l));
                }
            } else if (bridge != nullptr) {
                text = bridge->plainToText(0, static_cast<double>(l), 0);
            }
            // Example with lo = 0, hi = 2, an empty item and separator ";": state 0 reads
            // "Reserve", so numbering starts; 0 is then skipped because "---" stands for it, and
            // "1;1" and "2;2" follow. Without the empty item the list is "0", "1", "2".
            if (!reserve && l == lo && text.equals("Reserve")) {
                // An enumeration that begins with "Reserve" is listed by number.
                reserve = true;
                // Skips the increment, so the same state is visited again and now listed as a
                // number. The reserve flag keeps this from happening twice.
                continue;
            }
            // The first "Reserve" after the start ends the list, and later states are not offered
            // either. getHiddenValueText supplies their texts. Numbered lists do not get here with
            // that text.
            if (m_hideReserve && text.equals("Reserve")) {
                break;
            }
            items.add(text);
        }
        // Tested before the increment, so hi itself is listed and l cannot run past it or overflow
        // when hi is the largest integer.
        if (l >= hi) {
            break;
        }
        ++l;
    }
}

// Covers the states cut off by "is-hide-reserve". With lo = 0 and states 0 to 2 listed, position 3
// is state 3, and its text comes from the bridge.
bool CValueListAudio::getHiddenValueText(std::int32_t position, CString& out) const
{
    // A position equals a state's offset from lo only when nothing precedes the generated items,
    // hence the test of the manual count. Positions below count(), negative ones included, are not
    // hidden values.
    if (m_mode != kModeEnumValue || !m_hideReserve || position < count() || getManualCount() != 0 ||
        getAttrBool("is-enum-index-mode")) {
        return false;
    }
    CUIParam* param = roleParam(kRoleValue);
    const CParamBridge* bridge = param != nullptr ? param->getBridge() : nullptr;
    if (bridge == nullptr) {
        return false;
    }
    const std::int32_t lo = roundToInt32(param->getMinValue(0));
    // Added in 64 bits so that a large position cannot overflow before it is compared with the
    // maximum.
    const std::int64_t state = std::int64_t{lo} + position;
    // An enumeration listed by number has no positions of states.
    if (state > roundToInt32(param->getMaxValue(0)) || bridge->plainToText(0, static_cast<double>(lo), 0).equals("Reserve")) {
        return false;
    }
    out = bridge->plainToText(0, static_cast<double>(state), 0);
    return true;
}

// Builds the labels in three steps: parameter values are gathered into maps keyed by internal
// channel, one loop over the channels makes the channel labels or counts the groups, and the group
// modes then turn the counts into items. Missing names only lead to "?", but without grouping or
// input routing there is nothing to label.
CError* CValueListAudio::buildRoutingLabels(CStringList& items)
{
    CUIParam* grouping = roleParam(kRoleGrouping);
    CUIParam* groupNames = roleParam(kRoleGroupNames);
    CUIParam* inNames = roleParam(kRoleInChannelNames);
    CUIParam* inRouting = roleParam(kRoleInRouting);
    if (grouping == nullptr || inRouting == nullptr) {
        return nullptr;
    }

    std::map<std::int32_t, bool> muted;
    if (CUIParam* mute = roleParam(kRoleChannelMute, true)) {
        const std::int32_t n = mute->getElementCount(-1);
        for (std::int32_t c = 0; c < n; ++c) {
            if (plainOf(mute, c) >= 0.5) {
                muted[c] = true;
            }
        }
    }

    CStringList inputNames;
    const CAudioInterfaceClient* client = m_interfaceClient.resolve();
    const std::int32_t inputCount = client != nullptr ? client->inputChannelCount : 0;
    for (std::int32_t j = 0; j < inputCount; ++j) {
        inputNames.add(nameText(inNames, j));
    }

    // Internal channel to the inputs feeding it, in ascending order. Stored values are one-based
    // and 0 or less means unrouted: values 1, 1, 0, 2 give channel 0 the inputs 0 and 1, and
    // channel 1 the input 3.
    std::map<std::int32_t, std::vector<std::int32_t>> routing;
    const std::int32_t routed = std::min(inRouting->getElementCount(-1), inputNames.count());
    for (std::int32_t j = 0; j < routed; ++j) {
        const std::int32_t k = roundToInt32(plainOf(inRouting, j));
        if (k > 0) {
            routing[k - 1].push_back(j);
        }
    }

    std::map<std::int32_t, std::vector<std::int32_t>> pairs;
    if (CUIParam* msPairs = roleParam(kRoleMsPairs, true)) {
        const std::int32_t n = msPairs->getElementCount(-1);
        for (std::int32_t c = 0; c < n; ++c) {
            const std::int32_t k = roundToInt32(plainOf(msPairs, c));
            // Pair numbers are one-based too. A channel without inputs is left out, so its partner
            // stays alone and no pair is formed.
            if (k > 0 && routing.count(c) != 0) {
                pairs[k - 1].push_back(c);
            }
        }
    }
    // Only groups of exactly two count as pairs. The second member is marked by adding 1000: pair
    // value 2 on channels 0 and 1 stores 1 and 1001. The label code recovers the pair by % 1000,
    // so pair indexes must stay below 1000.
    std::map<std::int32_t, std::int32_t> pairOf;
    for (const auto& [p, members] : pairs) {
        if (members.size() == 2) {
            pairOf[members[0]] = p;
            pairOf[members[1]] = p + 1000;
        }
    }

    std::map<std::int32_t, std::int32_t> sidechain;
    if (CUIParam* sc = roleParam(kRoleSidechain, true)) {
        const std::int32_t n = sc->getElementCount(-1);
        for (std::int32_t c = 0; c < n; ++c) {
            const std::int32_t s = roundToInt32(plainOf(sc, c));
            // Unlike routing and pairs, the source channel is zero-based and a negative value
            // means none. A channel naming itself is ignored.
            if (s >= 0 && s != c && routing.count(c) != 0) {
                sidechain[c] = s;
            }
        }
    }

    const std::int32_t n = grouping->getElementCount(-1);
    const auto groupOf = [&](std::int32_t c) { return roundToInt32(plainOf(grouping, c)); };
    const auto isMuted = [&](std::int32_t c) { return muted.count(c) != 0; };
    const bool groupModes =
        m_routingLabelMode == kLabelActiveGroups || m_routingLabelMode == kLabelActiveGroupsWithChannels;

    // This mode gives one item per channel, -1 for a channel not shown, so the position is the
    // channel index. It returns before the main loop, which skips channels and would shift the
    // positions.
    if (m_routingLabelMode == kLabelActiveGroupPerChannel) {
        for (std::int32_t c = 0; c < n; ++c) {
            const std::int32_t g = groupOf(c);
            const bool shown = !isMuted(c) && (g == m_currentGroup || m_showAllGroups) && routing.count(c) != 0;
            items.add(CString::initInt(shown ? g : -1));
        }
        return nullptr;
    }

    // Group to its number of labelled channels. The map is ordered, so groups are listed by
    // ascending index. emplace leaves an existing count alone.
    std::map<std::int32_t, std::int32_t> groupsSeen;
    for (std::int32_t c = 0; c < n; ++c) {
        if (isMuted(c)) {
            continue;
        }
        const std::int32_t g = groupOf(c);
        if (groupModes) {
            groupsSeen.emplace(g, 0);
        } else if (g != m_currentGroup && !m_showAllGroups) {
            continue;
        }

        CString label;
        bool joined = false;
        const auto routingIt = routing.find(c);
        // Both members show the inputs of the whole pair: "m(L & R)" on the first, "s(L & R)" on
        // the second. The lookups with [] find existing entries, since pair members were required
        // to have inputs.
        if (const auto pairIt = pairOf.find(c); pairIt != pairOf.end()) {
            const std::vector<std::int32_t>& members = pairs[pairIt->second % 1000];
            label = CString(pairIt->second >= 1000 ? "s(" : "m(");
            label.append(joinedNames(routing[members[0]], inputNames));
            label.appendText(" & ");
            label.append(joinedNames(routing[members[1]], inputNames));
            label.appendText(")");
        } else if (routingIt != routing.end()) {
            label = joinedNames(routingIt->second, inputNames);
            joined = routingIt->second.size() > 1;
        }

        // These modes show only the first input of a channel: "L", or "L;1" with the channel
        // added. The item is added here and the label emptied, so the test below moves on to the
        // next channel.
        if ((m_routingLabelMode == kLabelActiveChannelNames || m_routingLabelMode == kLabelActiveInChannelLabels) &&
            routingIt != routing.end()) {
            label = CString();
            for (const std::int32_t j : routingIt->second) {
                if (j < inputNames.count()) {
                    CString item(*inputNames[j]);
                    if (m_routingLabelMode == kLabelActiveInChannelLabels) {
                        item.appendText(";");
                        item.append(channelChar(c));
                    }
                    items.add(item);
                    break;
                }
            }
        }
        if (label.isEmpty()) {
            continue;
        }
        if (m_routingLabelMode == kLabelActiveGroupsWithChannels) {
            ++groupsSeen[g];
        } else if (m_routingLabelMode == kLabelActiveChannels) {
            items.add(channelChar(c));
        } else if (m_routingLabelMode == kLabelFull) {
            // With inputs L and R on channel 0 and a sidechain source fed by C, the full label is
            // "(L+R):sc(C)[SUP]1[/SUP]". Only a plain sum of several inputs gets parentheses, and
            // a source without inputs adds no ":sc" part.
            if (joined) {
                label = enclosed(label);
            }
            if (const auto scIt = sidechain.find(c); scIt != sidechain.end()) {
                const auto source = routing.find(scIt->second);
                if (source != routing.end() && !source->second.empty()) {
                    label.appendText(":sc(");
                    label.append(joinedNames(source->second, inputNames));
                    label.appendText(")");
                }
            }
            label.appendText("[SUP]");
            label.append(channelChar(c));
            label.appendText("[/SUP]");
            items.add(label);
        }
    }
    if (!groupModes) {
        return nullptr;
    }

    // init binds no selector for the group modes, so it is done here when the current group is to
    // be marked. The resolve test keeps later builds from binding again.
    if (getAttrBool("routing-label-disable-current") && m_groupSelector.resolve() == nullptr) {
        bindGroupSelector();
    }
    CStringList colours;
    CUIParam* colour = roleParam(kRoleGroupColor, true);
    // Without an active colour parameter colours stays empty, and the names below get no prefix.
    if (colour != nullptr) {
        CDynList* swatch = nullptr;
        if (CError* err = findObjectByAttr(swatch, CString("group-color-swatch"), true)) {
            return traced(err, __LINE__);
        }
        swatch->dropItemStates(0);
        swatch->setRequested(false);
        swatch->getItems(0, colours);
    }
    for (const auto& [g, count] : groupsSeen) {
        // This mode leaves out groups none of whose unmuted channels has a label; plain
        // "active-groups" lists them all the same.
        if (m_routingLabelMode == kLabelActiveGroupsWithChannels && count == 0) {
            continue;
        }
        CString text = nameText(groupNames, g);
        if (colours.count() > 0) {
            // A colour index outside the swatch names no colour.
            const std::int32_t k = roundToInt32(plainOf(colour, 0, g));
            if (k >= 0 && k < colours.count()) {
                CString prefixed(*colours[k]);
                prefixed.appendText(" ");
                prefixed.append(text);
                text = prefixed;
            }
        }
        // The one-based group number follows the name, so group 1 named "Drums" gives "Drums;2".
        // The current group is marked last, on the finished text.
        text.appendText(";");
        text.append(CString::initInt(g + 1));
        items.add(g == m_currentGroup ? markUnavailable(text) : text);
    }
    return nullptr;
}

} // namespace kep
