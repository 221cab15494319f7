#pragma once
// CHistory ("ui:history"): the editor's undo/redo control. A plain view whose children do the
// drawing: the buttons ".button-undo" and ".button-redo", the value list ".history-list" (the
// names of the undo history, for a pop-up) and, with "is-log-enabled", the button
// ".button-select" that opens that list. It mirrors the undo history that the interface client
// ("interface-client") keeps for this instance: every "undo-history-changed" of the client runs
// "history-change", which copies the entry names into the list, selects the current position on
// the select button and sets "is-disabled" on the undo and redo buttons (undo off at position 0,
// redo off at the last entry, both off for an empty history or no position).
//
// Clicks only send "set-undo-history-pos" (the audio side moves and reports back): "undo-clicked"
// the position before the current one, "redo-clicked" the one after it, each only when it lies
// inside the history whatever the buttons show; a pop-up result its "index" (a result without a
// readable index is ignored). Without a client nothing is sent and both buttons stay disabled.
// Editor thread only.

#include "Core/CTarget.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CValueList;

class CHistory : public CView {
public:
    using CView::operator new;
    using CView::operator delete;

    CHistory() = default;
    // Ends the client link (which stops listening), then the view's destruction.
    ~CHistory() override;

    // The view's names, then "history-change", "redo-clicked" and "undo-clicked".
    static void describeClass(CObjectClassInfo& info);

    // CView::initChilds, the children, then the client link (which fills the view at once) and
    // its "undo-history-changed".
    CError* initChilds() override;
    // Jumps to the chosen entry ("index"); replaces the view's handling.
    CError* onPopupResult(CAttrMap& args) override;

    virtual CError* onHistoryChange();
    virtual CError* onRedoClicked();
    virtual CError* onUndoClicked();

    // "is-disabled" of the redo and then the undo button from the list's size and the client's
    // position.
    CError* updateButtons();

    CObject* getUndoButton() const noexcept { return m_undoButton; }
    CObject* getSelectButton() const noexcept { return m_selectButton; }
    CObject* getRedoButton() const noexcept { return m_redoButton; }
    CValueList* getHistoryList() const noexcept { return m_historyList; }

private:
    // Sends position when the client exists and it lies inside the client's history.
    void moveTo(std::int32_t offset);

    CObject* m_undoButton = nullptr;
    CObject* m_selectButton = nullptr;
    CObject* m_redoButton = nullptr;
    CValueList* m_historyList = nullptr;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
};

} // namespace kep
