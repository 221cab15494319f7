#pragma once
// CValueListAudio ("ui:value-list"): a value list whose items come from the audio side, rebuilt
// whenever a source changes. Attribute "mode" picks the generator:
//   "manual"               the manual items (filled by code or declared as children)
//   "audio-groups"         one name per audio group (the client's group count)
//   "audio-curgroup"       the current group's name, "?" while no group is set
//   "audio-channels"       one channel character per internal channel ("1", "2", ...)
//   "audio-ins"            one name per input; the side-chain inputs (the last ones) in "(" ")"
//   "audio-outs"           "OUT1", "OUT2", ... per output
//   "audio-min-max"        "value-count" labels from the minimum to the maximum, as texts of the
//                          parameter named by "bridge", or through "format" (one e, f or g
//                          conversion, besides "%%") from "min-value" to "max-value"
//   "audio-routing-labels" routing labels ("routing-label-mode", see buildRoutingLabels)
//   "audio-enum-value"     the state texts of the enumerated parameter named by "bridge"
//   "audio-param-values"   the element texts of the parameter named by "bridge"
//
// The list reads UI parameters it creates as its own children (from the run-time template named
// by "ui-param-tag"), each bound to a bridge and recognised by its name when it registers (direct
// mode of the update handler); the editor's interface client "ui.interface-client" (its counts and
// the events that rebuild the list), and the CParamGroupSelector named by "group-selector" (the
// current group, followed through "group-change"). While a role the mode requires has no UI
// parameter, or a registered one is inactive, the list is not ready and holds no items.
//
// Channel characters: internal channel c (from 0) is the character with code 49 + c. Group items
// read group name, ";", group number counted from 1.
//
// Setters: "routing-label-show-all-groups", "value-count"; event "group-change" ({"index"}).
// Everything else is read in init or while generating. Main thread only.

#include "Core/CMap.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"

#include <cstdint>
#include <vector>

namespace kep {

class CAudioInterfaceClient;
class CParamGroupSelector;
class CUIParam;

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    enum Mode : std::int32_t {
        kModeManual = 0,
        kModeGroups = 1,
        kModeCurrentGroup = 2,
        kModeChannels = 3,
        kModeIns = 4,
        kModeMinMax = 5,
        kModeOuts = 6,
        kModeRoutingLabels = 7,
        kModeEnumValue = 8,
        kModeParamValues = 9,
    };
    enum RoutingLabelMode : std::int32_t {
        kLabelFull = 0,
        kLabelActiveChannels = 1,
        kLabelActiveChannelNames = 2,
        kLabelActiveInChannelLabels = 3,
        kLabelActiveGroups = 4,
        kLabelActiveGroupsWithChannels = 5,
        kLabelActiveGroupPerChannel = 6,
    };
    // The UI parameters the list reads, by role.
    enum Role : std::int32_t {
        kRoleGrouping = 0,
        kRoleGroupNames = 1,
        kRoleInChannelNames = 2,
        kRoleInRouting = 3,
        kRoleMsPairs = 6,
        kRoleSidechain = 7,
        kRoleChannelMute = 8,
        kRoleValue = 9,
        kRoleGroupColor = 10,
    };

    static void describeClass(CObjectClassInfo& info);

    CValueListAudio() = default;
    ~CValueListAudio() override = default;

    // The mode, its sources and its UI parameter children. Fails on a mode or routing label mode
    // outside its table, a missing interface client in the modes that need one, and a UI parameter
    // child that cannot be made.
    CError* init() override;
    // The items of the mode; nothing while not ready.
    CError* fillValues(CStringList& items) override;
    // In the state mode with hide reserve: the state text (as its items show them) of a position
    // past the items, when the list starts at the minimum with the states themselves; the hidden
    // states are shown by their texts but never offered.
    bool getHiddenValueText(std::int32_t position, CString& out) const override;

    // Binds the group selector named by "group-selector", follows its "group-change" and takes its
    // group (a missing selector is logged and leaves the group as it was).
    void bindGroupSelector();
    // The routing labels of the routing label mode:
    //   "full"                        per shown internal channel: its input names joined by "+"
    //                                 (in "(" ")" when more than one), ":sc(...)" for a
    //                                 side-chain, "m(... & ...)" / "s(...)" for a mid/side pair,
    //                                 then the channel character in "[SUP]" "[/SUP]"
    //   "active-channels"             per shown channel: its character
    //   "active-channel-names"        per shown channel: its first input's name
    //   "active-in-channel-labels"    per shown channel: first input's name, ";", its character
    //   "active-groups"               per group of an unmuted channel: name, ";", number
    //   "active-groups-with-channels" the same for groups with a routed unmuted channel
    //   "active-group-per-channel"    per internal channel: its group, or -1 when it is not shown
    // A shown channel is unmuted, routed and in the current group (or show all groups is set). In
    // the two group modes the current group's item is marked unavailable ("[N/A]").
    CError* buildRoutingLabels(CStringList& items);

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;
    virtual CError* attrRoutingLabelShowAllGroups(const CAttrValue& value);
    virtual CError* attrValueCount(const CAttrValue& value);
    virtual CError* onGroupChange(CAttrMap& args);

    // The text of printf-style format applied to x, at most 127 characters. Only a format with
    // exactly one e, f or g conversion (either case; flags, width and precision, no "*" and no
    // length modifier) besides any "%%" is applied; any other gives the empty text.
    static CString formatValue(const CString& format, double x);

    Mode getMode() const noexcept { return m_mode; }
    bool isReady() const noexcept { return m_ready; }
    std::int32_t getCurrentGroup() const noexcept { return m_currentGroup; }

private:
    struct CRoleEntry {
        bool active = false;
        CUIParam* param = nullptr;
    };

    // The UI parameter of a role, or null; only with onlyActive, null unless its entry is active.
    CUIParam* roleParam(std::int32_t role, bool onlyActive = false) const;
    CError* onUIParamActivityChange(CUIParam* param, bool active);
    // Creates the UI parameter child name bound to bridge (and group selector, when given).
    CError* createUIParam(const char* name, const CString& bridge, const CString* groupSelector = nullptr);
    void fillEnumValues(CStringList& items);
    CError* traced(CError* err, int line) const;
    // updateList, its error traced at line.
    CError* rebuild(int line);

    CMap<std::int32_t, CRoleEntry> m_params;
    std::int32_t m_currentGroup = -1;
    CString m_format;
    std::int32_t m_formatKind = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_ready = true;
    bool m_hideReserve = false;
    bool m_showAllGroups = false;
    Mode m_mode = kModeManual;
    std::vector<std::int32_t> m_requiredRoles;
    RoutingLabelMode m_routingLabelMode = kLabelFull;
    std::int32_t m_valueCount = 0;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
};

} // namespace kep
