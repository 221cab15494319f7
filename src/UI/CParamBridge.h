#pragma once
// CParamBridge ("ui:param-bridge"): the editor's mirror of one audio parameter. It listens to the
// parameter named by "param" through the editor's interface client (attribute "interface-client"),
// keeps its description and a copy of its values for every group and element, converts single
// values between the normalised, plain, display and text forms, and turns edits into messages to
// the instance's base: "change-param", "reset-param", and the undo records "create-undo-data",
// "submit-undo-data" and "remove-undo-data". Editor objects read and write parameters through a
// bridge, nearly always through a CUIParam; several may share one.
//
// Every write reaches the bridge twice: its own copy is applied at once, and the base's echo
// arrives with the poll that follows the write. Each application raises "param-change" on the
// bridge: "group" (9999: the whole storage was re-formatted), "element-offset", "element-count",
// "is-replacing". Listeners run before the write returns; their errors are logged.
//
// Groups and elements: a single-group parameter always uses group 0. Reads of a group or element
// that holds no value (a negative one included) give the default of that element index, or of
// element 0 beyond the defaults; writes to a negative group or element, to elements at or beyond
// getElementLimit, and writes holding a value that is not a finite number send nothing.
//
// Class descriptor: attribute "param", event "reset" ("group", "element", "undo-id",
// "do-create-undo", "use-first-element"). Editor thread only; no locks.

#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceParamListener.h"
#include "UI/UIValue.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CAudioParamConverter;
class CAudioParamInfo;
class CParamInterfaceClient;

class CParamBridge : public CObject, public CParamInterfaceParamListener {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static void describeClass(CObjectClassInfo& info);

    // Elements a group of a parameter that is not single-element may hold when the editor writes
    // it (or as many as its defaults, when those are more): far above every table of the product.
    static constexpr std::int32_t kMaxElements = 1024;

    CParamBridge() = default;
    // Frees the description; the values and the client link go with the members.
    ~CParamBridge() override;

    // CObject::init, then the link to the interface client (a missing client is logged).
    CError* init() override;
    // Stops listening and removes an open undo record of the bridge's own, then CObject::deinit.
    CError* deinit() override;

    // Attribute "param" (a parameter's full name): stops listening to the old one (its description
    // goes, its values stay until the new one arrives) and listens to the new one.
    virtual CError* attrParam(const CAttrValue& value);
    // Event "reset": resetValue with the event's arguments.
    virtual CError* onReset(CAttrMap& args);
    // "update-param-info": the has-info flag, then the description when it is 1; without one the
    // values are cleared too.
    CError* onUpdateParamInfo(CInputStream& in) override;
    // A change of the values (the base's, or the bridge's own copy): applied when its layout equals
    // the description's, then "param-change" is raised; dropped otherwise.
    void onUpdateParam(const CAudioParamChange& change) override;

    // ---- reads (zeros or empty without a description) ----

    // The normalised components of an element (not clamped).
    UIValue getValue(std::int32_t group, std::int32_t element) const;
    UIValue getPlainValue(std::int32_t group, std::int32_t element) const;
    // The text of one component in a format kind (kinds below 1 count as 0); empty beyond the
    // element size.
    CString getValueText(std::int32_t group, std::int32_t element, std::int32_t component, std::int32_t kind) const;
    // The bytes of the raw item an element's component names; an empty block when there is none.
    const CBuffer<std::uint8_t>& getDataItem(std::int32_t group, std::int32_t element, std::int32_t component) const;
    // Elements stored in a group; 0 for a group out of range.
    std::int32_t getElementCount(std::int32_t group) const;
    // The default of a component, normalised (0.5 without a description) or plain (0).
    double getDefaultValue(std::int32_t element, std::int32_t component) const;
    double getDefaultPlainValue(std::int32_t element, std::int32_t component) const;

    // ---- conversions of one component (0 or empty without a description) ----

    double toPlain(std::int32_t component, double normalised) const;
    double toNormalised(std::int32_t component, double plain) const;
    double toDisplayValue(std::int32_t component, double normalised) const;
    // Clamped to the range.
    double fromDisplayValue(std::int32_t component, double display) const;
    CString valueToText(std::int32_t component, double normalised, std::int32_t kind) const;
    CString plainToText(std::int32_t component, double plain, std::int32_t kind) const;
    // What the converter gives, also for text that does not parse.
    double textToPlain(std::int32_t component, const CString& text) const;
    // Whether a text entered for the values is read by the converter as a value (float data), whole:
    // false for string and raw data and before the description arrived.
    bool readsValueText() const noexcept;
    // The unit a component's values are given in ("dB", "Hz"; empty without one or a description).
    CString unitLabel(std::int32_t component) const;

    // ---- writes (nothing without a description) ----

    // One element from normalised components, each clamped to 0..1.
    void setValue(std::int32_t group, std::int32_t element, const UIValue& normalised);
    // One element from plain components.
    void setPlainValue(std::int32_t group, std::int32_t element, const UIValue& plain);
    // count elements from first, normalised components each clamped to 0..1; with isReplacing the
    // group ends after them.
    void setValues(std::int32_t group, std::int32_t first, std::int32_t count, const UIValue* normalised,
                   bool isReplacing);
    // One component from text a user entered: for float data its value text (the converter's
    // valueTextOfEntry: without blanks and unit) parsed (text that does not parse writes nothing),
    // stored as a new item for string data, nothing for raw data.
    void setValueText(std::int32_t group, std::int32_t element, std::int32_t component, const CString& text);
    // One component of a raw parameter from bytes (taken over: block is left empty).
    void setDataItem(std::int32_t group, std::int32_t element, std::int32_t component, CBuffer<std::uint8_t>& block);
    // The write every other write ends in: count elements of plain values (count x element size),
    // clamped to each component's range; a gap between the group's end and first is filled with
    // defaults. Sent to the base in the bridge's undo record, applied to the own copy when
    // localUpdate, then the client is polled.
    void setPlainValues(std::int32_t group, std::int32_t first, std::int32_t count, const double* plain,
                        bool isReplacing, bool localUpdate);
    // One replacing change that makes the target group a copy of the source group, recorded in
    // undoId. Nothing for a single-group parameter or when the source group holds nothing.
    void copyGroup(std::int32_t source, std::int32_t target, std::int32_t undoId);
    // Resets elements to their defaults (group -1: every group; element -1: every element; with
    // useFirstElement every element takes element 0's default). Without an undo id and with
    // doCreateUndo the reset joins the bridge's open record, or files a record of its own.
    void resetValue(std::int32_t group, std::int32_t element, std::int32_t undoId, bool doCreateUndo,
                    bool useFirstElement);

    // ---- undo records ----

    // Opens the record the next writes go into, titled after the group (or the linked groups),
    // removing the bridge's previous one; with keep the bridge goes on with the record it holds.
    // Clears the changed flag either way.
    void createUndo(std::int32_t group, bool mergeable, std::int32_t mergeId, const CArray<std::int32_t>* linkedGroups,
                    bool keep);
    // Files the open record under the title it was created with.
    void submitUndo();
    // Adopts an undo group's record (the bridge's own is removed first); -1 forgets the record
    // without sending anything.
    void setUndoId(std::int32_t id);

    // ---- state ----

    const CAudioParamInfo* getParamInfo() const noexcept { return m_paramInfo; }
    bool hasParamInfo() const noexcept { return m_paramInfo != nullptr; }
    const CAudioParamStorage& getValues() const noexcept { return m_values; }
    std::int32_t getListenId() const noexcept { return m_listenId; }
    std::int32_t getUndoId() const noexcept { return m_undoId; }
    // A write (or a reset joining the open record) since the record was opened or adopted.
    bool isChanged() const noexcept { return m_changed; }
    // The element size (components per element); 0 without a description.
    std::int32_t getComponentCount() const noexcept;
    // One more than the highest element a write may address: 1 for a single-element parameter,
    // else the larger of kMaxElements and the count of default elements; 0 without a description.
    std::int32_t getElementLimit() const noexcept;
    bool isSingleGroup() const noexcept;
    // The group-name text of a group: its name from the client, else its number from 1.
    CString getGroupName(std::int32_t group);

private:
    // The group a single-group parameter really uses.
    std::int32_t effectiveGroup(std::int32_t group) const noexcept;
    // The stored plain components of an element, or its default (element 0's beyond the defaults);
    // null when there is neither.
    const double* lookupElement(std::int32_t group, std::int32_t element) const;
    const CAudioParamConverter* converterOf(std::int32_t component) const;
    using ConverterOp = double (CAudioParamConverter::*)(const CAudioParamInfo&, std::int32_t, double) const;
    // One converter operation on a component's value; 0 without a converter.
    double convert(std::int32_t component, double x, ConverterOp op) const;
    // One element of plain values: the components of v (normalised ones converted first) up to the
    // element size, later components from element lookup.
    void fillElement(double* out, std::int32_t group, std::int32_t element, const UIValue& v, bool normalised) const;
    // setValue and setPlainValue: one element, not replacing, applied locally.
    void writeElement(std::int32_t group, std::int32_t element, const UIValue& v, bool normalised);
    CParamInterfaceClient* client();

    std::int32_t m_listenId = -1;
    bool m_changed = false;
    CAudioParamInfo* m_paramInfo = nullptr; // owned
    CAudioParamStorage m_values;
    std::int32_t m_undoId = -1;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
};

} // namespace kep
