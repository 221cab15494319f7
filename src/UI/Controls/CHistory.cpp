/*
 * Keeps a title list and three buttons in step with the undo history of an audio interface client,
 * and turns undo, redo and pop-up choices into position requests to it. initChilds finds the
 * children and then links the client; from there onHistoryChange copies the client's state into
 * the view and ends in updateButtons. Requests travel the other way through moveTo or
 * onPopupResult, which change no child themselves.
 */
#include "UI/Controls/CHistory.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CValueList.h"

#include <limits>

namespace kep {

namespace {

constexpr const char* kCHistorySourcePath = "UI/Controls/CHistory";

} // namespace

CHistory::~CHistory()
{
    m_interfaceClient.reset();
}

void CHistory::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    // These names tie event strings to handlers. initChilds passes "history-change" to the client
    // link, so that name has to stay the same in both places.
    info.addEvent<&CHistory::onHistoryChange>("history-change");
    info.addEvent<&CHistory::onRedoClicked>("redo-clicked");
    info.addEvent<&CHistory::onUndoClicked>("undo-clicked");
}

CError* CHistory::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
    }
    // The children are looked up before the client link is made, because the link runs
    // onHistoryChange at once and that handler works on these pointers.
    if (CError* err = findObjectChecked(m_redoButton, CString(".button-redo"))) {
        return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectChecked(m_undoButton, CString(".button-undo"))) {
        return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectChecked(m_historyList, CString(".history-list"))) {
        return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
    }
    // Without "is-log-enabled" m_selectButton stays null, and onHistoryChange then skips the
    // selection.
    if (getAttrBool("is-log-enabled")) {
        if (CError* err = findObjectChecked(m_selectButton, CString(".button-select"))) {
            return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
        }
    }
    const CString historyChange("history-change");
    // Runs "history-change" at once: the view shows the client's history from the start.
    m_interfaceClient.init(this, emptyString, historyChange, this, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    m_interfaceClient.listen(CString("undo-history-changed"), historyChange);
    return nullptr;
}

CError* CHistory::onHistoryChange()
{
    if (m_historyList == nullptr) {
        return nullptr; // initChilds did not get this far
    }
    // With no client the list keeps its last titles, but updateButtons still runs and disables
    // both buttons.
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) {
        // The titles go in before updateButtons runs, since that takes the history's size from
        // this list.
        if (CError* err = m_historyList->setValues(client->undoHistoryTitles)) {
            return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
        }
        if (m_selectButton != nullptr) {
            if (CError* err = m_selectButton->setAttrInt(CString("selected-item"), client->undoHistoryPosition, true)) {
                return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
            }
        }
    }
    if (CError* err = updateButtons()) {
        return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CHistory::updateButtons()
{
    if (m_undoButton == nullptr || m_redoButton == nullptr || m_historyList == nullptr) {
        return nullptr;
    }
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    const std::int32_t n = m_historyList->count();
    // A missing client is folded into -1, the same value as a client without a position, so one
    // test below covers both.
    const std::int32_t p = client != nullptr ? client->undoHistoryPosition : -1;
    bool redoOff = true;
    bool undoOff = true;
    if (n > 0 && p != -1) {
        // With 3 entries, position 2 turns redo off and leaves undo on. A single entry at position
        // 0 turns both off.
        redoOff = p == n - 1;
        undoOff = p == 0;
    }
    const CString disabled("is-disabled");
    if (CError* err = m_redoButton->setAttrInt(disabled, redoOff ? 1 : 0, true)) {
        return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
    }
    if (CError* err = m_undoButton->setAttrInt(disabled, undoOff ? 1 : 0, true)) {
        return makeError(err, kCHistorySourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CHistory::moveTo(std::int32_t offset)
{
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    // Position -1 has to be refused here: a redo from it would give -1 + 1 = 0 and pass the range
    // test below.
    if (client == nullptr || client->undoHistoryPosition == -1) {
        return;
    }
    // The buttons' disabled look does not stop the events: any view command may run them.
    const std::int32_t target = client->undoHistoryPosition + offset;
    // Undo at position 0 gives -1, and redo at position 2 of 3 entries gives 3; both are dropped.
    if (target >= 0 && target < client->undoHistoryTitles.count()) {
        client->setUndoHistoryPos(target);
    }
}

CError* CHistory::onUndoClicked()
{
    moveTo(-1);
    return nullptr;
}

CError* CHistory::onRedoClicked()
{
    moveTo(1);
    return nullptr;
}

CError* CHistory::onPopupResult(CAttrMap& args)
{
    // An index that is no integer reads as either fallback: such a result is dropped instead of
    // jumping to the history's start.
    const std::int32_t index = args.getInt("index", std::numeric_limits<std::int32_t>::min());
    if (index != args.getInt("index", std::numeric_limits<std::int32_t>::max())) {
        return nullptr;
    }
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) {
        client->setUndoHistoryPos(index);
    }
    return nullptr;
}

} // namespace kep
