/*
 * Keeps a linear list of undo steps and a position in it: steps below the position are applied,
 * and those from it upward can be redone. New steps are merged into the last applied one or
 * appended, and moving the position plays steps backward or forward on the collector. The history
 * is created with the first step that has records, so a null history means an empty one. Its
 * accesses after construction, apart from the destructor's, hold m_undoMutex, also while
 * historyChanged is called.
 */
#include "Audio/CAudioParamUndo.h"

#include "Core/CError.h"

#include <mutex>
#include <utility>

namespace kep {

namespace {

constexpr const char* kCAudioParamUndoSourcePath = "Audio/CAudioParamUndo";
// Error reports know the init failure under this line.
constexpr std::int32_t kUndoLineInit = 20;

} // namespace

CAudioParamUndo::~CAudioParamUndo()
{
    m_history.reset();
}

CError* CAudioParamUndo::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamUndoSourcePath, kUndoLineInit, getFullName());
    }
    const std::int32_t limit = getAttrInt("undo-count-max");
    m_undoCountLimit = limit < 5 ? kMinUndoCount : limit;
    return nullptr;
}

// Takes ownership of step on every path: it is either deleted here or handed to the list, so the
// caller must not touch it afterwards.
void CAudioParamUndo::submitUndoData(CAudioParamUndoData* step)
{
    if (step == nullptr) {
        return;
    }
    std::lock_guard<platform::RecursiveMutex> guard(m_undoMutex);
    if (!step->hasRecords()) {
        delete step;
        return;
    }
    if (!m_history) {
        m_history = std::make_unique<CAudioParamUndoHistory>();
    }
    CAudioParamUndoHistory& history = *m_history;
    // The candidate for merging is the step just below the position. A merge leaves the count and
    // the position alone and returns without calling historyChanged.
    if (history.position > 0 && step->mergeable) {
        CAudioParamUndoData& previous = *history.steps[history.position - 1];
        if (previous.mergeable && previous.mergeId == step->mergeId &&
            CAudioParamUndoData::tryMerge(previous, *step)) {
            delete step;
            return;
        }
    }
    // A new step ends the redo branch: with 5 steps and position 3, steps 4 and 3 are removed,
    // after which the count equals the position.
    while (history.steps.count() > history.position) {
        history.steps.removeAt(history.steps.count() - 1);
    }
    // At the limit the oldest step makes room and the position stays, because one step leaves and
    // one arrives. With 50 of 50 steps, both count and position are 50 again afterwards.
    if (history.steps.count() >= m_undoCountLimit && history.steps.count() > 0) {
        history.steps.removeAt(0);
    } else {
        ++history.position;
    }
    history.steps.addOwned(step);
    historyChanged();
}

void CAudioParamUndo::getHistory(CStringList& names, std::int32_t& position)
{
    names.clear();
    // The start entry makes the list one longer than the steps, so names[position] is the current
    // state and position 0 the start.
    names.add(CString(kHistoryStartName));
    std::lock_guard<platform::RecursiveMutex> guard(m_undoMutex);
    position = 0;
    if (m_history) {
        for (const CAudioParamUndoData* step : m_history->steps) {
            names.add(step->name);
        }
        position = m_history->position;
    }
}

void CAudioParamUndo::setHistoryPos(std::int32_t position, bool notify)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_undoMutex);
    if (position < 0 || !m_history || m_collector == nullptr || position > m_history->steps.count() ||
        position == m_history->position) {
        return;
    }
    CAudioParamUndoHistory& history = *m_history;
    // The position indexes the next step to redo, so redo runs before the increment and undo after
    // the decrement. Going from 2 to 4 redoes steps 2 and 3; going back undoes 3, then 2.
    while (history.position < position) {
        CAudioParamUndoData::redo(*history.steps[history.position], *m_collector);
        ++history.position;
    }
    while (history.position > position) {
        --history.position;
        CAudioParamUndoData::undo(*history.steps[history.position], *m_collector);
    }
    if (notify) {
        historyChanged();
    }
}

void CAudioParamUndo::copyHistory(std::unique_ptr<CAudioParamUndoHistory>& out)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_undoMutex);
    if (m_history) {
        out = std::make_unique<CAudioParamUndoHistory>(*m_history);
    } else {
        out.reset();
    }
}

void CAudioParamUndo::exchangeHistory(std::unique_ptr<CAudioParamUndoHistory>& oldHistory,
                                      std::unique_ptr<CAudioParamUndoHistory>& newHistory)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_undoMutex);
    // The current history is set aside before either argument is written, so passing the same
    // pointer for both simply swaps it with the member.
    std::unique_ptr<CAudioParamUndoHistory> detached = std::move(m_history);
    m_history = std::move(newHistory);
    newHistory.reset();
    oldHistory = std::move(detached);
    historyChanged();
}

} // namespace kep
