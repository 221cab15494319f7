#pragma once
// CUIParamUndoGroup: collects the writes of several UI parameters into one undo record, so that a
// gesture moving several parameters (a knob and the knobs linked to it, the elements of a control
// array) becomes one step of the undo history. A plain record embedded in its owner (no tag).
//
// From init on exactly one record is open in the parameter interface's base: the bridges of the
// UI parameters added to the group adopt it instead of opening their own. A commit files it under
// a title built from the parameters that really wrote ("<visual name> change", then " (<group>)"
// per distinct group name of the writers' current groups, in key order, unless every added
// parameter is single-group), or drops it with "remove-undo-data" when nothing wrote, and opens
// the next record.
//
// Teardown: the owner calls release with its interface client as it resolves at that moment (null
// when the client is gone): the open record is dropped there and nothing is sent otherwise, so the
// group never reaches a client through a pointer that outlived it. Editor thread only.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CUIParam;

class CUIParamUndoGroup {
public:
    CUIParamUndoGroup() = default;
    CUIParamUndoGroup(const CUIParamUndoGroup&) = delete;
    CUIParamUndoGroup& operator=(const CUIParamUndoGroup&) = delete;
    ~CUIParamUndoGroup() = default;

    // Takes the client and opens the first record (plain, untitled). A second init is ignored while a
    // record is open.
    void init(CAudioInterfaceClient* client);
    // Appends a UI parameter whose bridge holds its parameter's description (once); its bridge
    // adopts the open record and its changed flag is cleared.
    void addParam(CUIParam* param);
    // Files the open record (title: see above; an empty title lets the writers' names make it), lets
    // the parameters go and opens the next record, plain or mergeable (merge id -1).
    void commit(const CString& title, bool reopenMergeable = false);
    void commitAndReopen() { commit(CString(), true); }
    // Drops the open record, lets the parameters go and opens a plain record.
    void discard();
    // The listed parameters' bridges forget the record; the record itself stays open.
    void clear();
    // The owner's teardown: the listed bridges forget the record, and the record is dropped through
    // client (the owner's interface client resolved now; null sends nothing). The group is then
    // without client and record.
    void release(CAudioInterfaceClient* client);

    std::int32_t getOpenUndoId() const noexcept { return m_openUndoId; }
    std::int32_t getParamCount() const noexcept { return m_params.count(); }
    bool isAllUngrouped() const noexcept { return m_allUngrouped; }

private:
    // The listed parameters' bridges forget the record; the list empties.
    void letGo();
    void open(bool mergeable);

    CArray<CUIParam*> m_params; // not owned
    CAudioInterfaceClient* m_client = nullptr;
    CMap<CString, CStringList> m_changedNames;
    bool m_allUngrouped = true;
    std::int32_t m_openUndoId = -1;
};

} // namespace kep
