#pragma once
// CUIParam ("ui:ui-param"): the value source of one visible element, a child of an owner that
// implements CUIParamUpdateHandler. One value interface over three sources, chosen at init:
// - bridge: elements of an audio parameter through the CParamBridge named by "bridge", from the
//   element "element" on, in the given group or the current one; active while "element" is not
//   negative and the bridge holds the parameter's description;
// - shared attribute: the text of the CSharedAttribute named by "shared-attribute", bound by the
//   data to the own attribute "shared-attribute-value"; always active;
// - simple: a number kept as text in the own attribute "shared-attribute-value" ("is-simple-attr");
//   always active once evaluated.
// In the two text modes only component 0 exists; with "is-simple-attr" the normalised value maps
// onto "simple-min-value" .. "simple-max-value", and writes keep four decimals.
//
// Groups: a negative group means the current group, fixed by a number in "group-selector", or taken
// from the CParamGroupSelector it names (following its "group-change"), else 0. Elements are
// relative to "element".
//
// Activity is evaluated lazily, at each read, write and value change; each transition reaches the
// owner once (CUIParamUpdateHandler::activateUIParam, deactivateUIParam). Value changes reach it
// through CUIParamUpdateHandler::handleUIParam with the bridge's element range (count 0: all from
// first on); simple-mode writes raise "value-changed" on the UI parameter instead.
//
// Undo: writes between beginChange and the matching endChange form one change; its undo record is
// created at the first write (titled after the current group or the linked groups) and filed at
// the outermost endChange. Raises "ui-param-ready" at the end of initChilds. Editor thread only.

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "UI/UIValue.h"

#include <cstdint>

namespace kep {

class CParamBridge;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
public:
    static void describeClass(CObjectClassInfo& info);
    // The creation attributes of an owner's UI parameter child, from the owner's own attributes:
    // "bridge", "group-selector" and "shared-attribute" as they are, and with a
    // "shared-attribute-name" the reference "shared-attribute-value" = "{*/<shared-attribute>
    // <shared-attribute-name>}", expanded when the child applies it.
    static void bindingAttrsOf(const CObject& owner, CAttrMap& out);

    CUIParam() = default;
    ~CUIParam() override = default;

    // Reads the switches, finds the owner (as handler), the source and the group, registers with
    // the owner and reports the first activity. Errors: no handler parent, a bad shared attribute,
    // bridge or group-selector path.
    CError* init() override;
    // Listens to the bridge's "param-change", reports a first value change (0, 0) and raises
    // "ui-param-ready".
    CError* initChilds() override;
    // Leaves the owner's slot that holds it empty (the owner outlives it), then CObject::deinit.
    CError* deinit() override;

    // "bridge" after initChilds: binds the named bridge (or none) and reports the activity and a
    // value change.
    virtual CError* attrBridge(const CAttrValue& value);
    // "element": a new offset reports a value change.
    virtual CError* attrElement(const CAttrValue& value);
    // "shared-attribute-value": the stored text ("false" and "true" as 0 and 1), reported as a value
    // change.
    virtual CError* attrSharedAttributeValue(const CAttrValue& value);
    // The group selector's "group-change" ("index").
    virtual CError* onGroupChange(CAttrMap& args);
    // The bridge's "param-change": passed on when it concerns the current group (or any group with
    // "is-update-on-any-group", or a single-group parameter; group 9999 always).
    virtual CError* onParamChange(CAttrMap& args);

    // ---- reads (zeros, empty text, 0 or null while inactive) ----

    bool isActive();
    UIValue getValue(std::int32_t element = 0, std::int32_t group = -1);
    UIValue getPlainValue(std::int32_t element = 0, std::int32_t group = -1);
    // Bridge mode: the component's text in a format kind; text modes: the stored text.
    CString getValueText(std::int32_t element = 0, std::int32_t kind = 0, std::int32_t group = -1,
                         std::int32_t component = 0);
    // The raw item of an element of the current group; null beyond its elements and in text modes.
    const CBuffer<std::uint8_t>* getDataItem(std::int32_t element, std::int32_t component);
    std::int32_t getElementCount(std::int32_t group = -1);
    std::int32_t getComponentCount();
    // Plain range of a component.
    double getMinValue(std::int32_t component);
    double getMaxValue(std::int32_t component);
    // Defaults and conversions: the bridge's whenever there is one, active or not.
    double getDefaultValue(std::int32_t element, std::int32_t component);
    double getDefaultPlainValue(std::int32_t element, std::int32_t component);
    CString getDefaultValueText(std::int32_t element, std::int32_t component, std::int32_t kind);
    double toDisplayValue(std::int32_t component, double normalised);
    double fromDisplayValue(std::int32_t component, double display);
    // Whether an entered text is read whole as a value, by the bridge's converter (a float
    // parameter): a field must then pass on every character typed or pasted, since one dropped would
    // join the characters around it into another number. False in the text modes.
    bool readsValueText() const;
    // The unit the bridge's values are given in ("dB"); empty without one and in the text modes.
    CString unitLabel() const;

    // ---- writes (each opens a pending change's record first; nothing while inactive) ----

    void setValue(std::int32_t element, std::int32_t group, const UIValue& normalised);
    // Text modes take the value as normalised, as setValue does.
    void setPlainValue(std::int32_t element, std::int32_t group, const UIValue& plain);
    void setValues(std::int32_t first, std::int32_t count, const UIValue* normalised, bool isReplacing,
                   std::int32_t group = -1);
    void setValueText(std::int32_t element, const CString& text, std::int32_t component = 0);
    void setDataItem(std::int32_t element, std::int32_t component, CBuffer<std::uint8_t>& block);

    // Resets an element (-1: all) of a group (negative: the current one) to its default, in its own
    // undo record when asked (bridge mode), or writes the default in the text modes.
    void resetToDefault(std::int32_t element, bool doCreateUndo, bool useFirstElement, std::int32_t group = -1,
                        std::int32_t undoId = -1);

    // The change transaction: only the outermost begin's arguments count; the record is created at
    // the first write and filed at the outermost end unless skipSubmit (then an undo group files
    // it). An end without a begin is logged and ignored.
    void beginChange(bool mergeable, std::int32_t mergeId, const CArray<std::int32_t>* linkedGroups, bool keep);
    void endChange(bool skipSubmit);
    void openPendingChange();

    // One undoable copy between the current group and another; nothing when the source group holds
    // nothing.
    void copyFromGroup(std::int32_t source);
    void copyToGroup(std::int32_t target);

    // Text-mode writers.
    CError* setSimpleValue(double x);
    CError* setSimpleValueText(const CString& text, bool immediate);

    // ---- state ----

    CParamBridge* getBridge() const noexcept { return m_bridge; }
    CParamGroupSelector* getGroupSelector() const noexcept { return m_groupSelector; }
    CSharedAttribute* getSharedAttribute() const noexcept { return m_sharedAttribute; }
    CUIParamUpdateHandler* getHandler() const noexcept { return m_handler; }
    std::int32_t getElementOffset() const noexcept { return m_elementOffset; }
    // The bridge's element of an element of this UI parameter (the offset added); -1, which names
    // no element, when the sum lies beyond the int32 range.
    std::int32_t bridgeElement(std::int32_t element) const noexcept;
    std::int32_t getCurrentGroup() const noexcept { return m_currentGroup; }
    // The text of the text modes.
    const CString& getStoredText() const noexcept { return m_valueText; }
    bool isUndoOpen() const noexcept { return m_undoOpen; }
    std::int32_t getChangeDepth() const noexcept { return m_changeDepth; }

private:
    enum class Mode { None, Bridge, Shared, Simple };

    Mode mode() const noexcept;
    std::int32_t groupOf(std::int32_t group) const noexcept { return group < 0 ? m_currentGroup : group; }
    // The stored text as a number, mapped to 0..1 with "is-simple-attr".
    double textValue(bool normalised) const;
    void clearPendingChange();
    // getValue and getPlainValue; setValue and setPlainValue.
    UIValue readValue(std::int32_t element, std::int32_t group, bool normalised);
    void writeValue(std::int32_t element, std::int32_t group, const UIValue& v, bool normalised);
    // Finds the bridge named by "bridge" (none for an empty attribute).
    CError* findBridge();
    void copyGroups(std::int32_t source, std::int32_t target);
    CError* traced(CError* err, int line) const;

    CParamBridge* m_bridge = nullptr;
    std::int32_t m_elementOffset = 0;
    std::int32_t m_currentGroup = 0;
    CParamGroupSelector* m_groupSelector = nullptr;
    bool m_active = false;
    bool m_undoOpen = false;
    bool m_simpleAttr = false;
    bool m_updateOnAnyGroup = false;
    bool m_pendingChange = false;
    bool m_pendingMergeable = false;
    bool m_pendingKeep = false;
    std::int32_t m_pendingMergeId = -1;
    CArray<std::int32_t> m_pendingGroups;
    CUIParamUpdateHandler* m_handler = nullptr;
    CSharedAttribute* m_sharedAttribute = nullptr;
    CString m_valueText;
    double m_simpleMin = 0.0;
    double m_simpleMax = 1.0;
    std::int32_t m_changeDepth = 0;
    bool m_childsReady = false;
};

} // namespace kep
