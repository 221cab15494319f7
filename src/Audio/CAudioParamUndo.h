#pragma once
// CAudioParamUndo: the undo history of one plug-in instance, a bounded list of steps
// (CAudioParamUndoData) and a position in it. Moving the position back undoes steps by writing
// their "before" values through the collector; moving it forward redoes them with their "after"
// values. It has no tag of its own: the parameter interface base derives from it, sets the
// collector and broadcasts history changes from historyChanged; the preset registry files steps
// for its own actions and parks histories per program (copyHistory, exchangeHistory).
//
// Attribute "undo-count-max": the most steps kept; below 5 (or missing) the limit is 4.
//
// Implementation notes (locks): the undo mutex (recursive) guards the history and the position and
// comes before every parameter lock; setHistoryPos holds it while undo and redo take and release
// one parameter lock after another. historyChanged runs with it held.

#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Platform/RecursiveMutex.h"

#include <cstdint>
#include <memory>

namespace kep {

class CAudioParamCollector;

class CAudioParamUndo : public CObject {
public:
    // The limit that a missing or too small "undo-count-max" gives.
    static constexpr std::int32_t kMinUndoCount = 4;
    // The first entry of the history's names: the state before all steps.
    static constexpr const char* kHistoryStartName = "Undo history start";

    CAudioParamUndo() = default;
    // Destroys the history, steps last to first.
    ~CAudioParamUndo() override;

    // Loading thread. Reads "undo-count-max".
    CError* init() override;

    // Any thread, no parameter lock held. Takes step over: destroyed when it recorded nothing or
    // merges into the step before the position (both mergeable with one merge id); otherwise the
    // steps after the position are dropped, the oldest step makes room at the limit, and step is
    // appended at the position.
    void submitUndoData(CAudioParamUndoData* step);
    // Any thread. "Undo history start" followed by the step names, oldest first, and the position
    // (0 without history).
    void getHistory(CStringList& names, std::int32_t& position);
    // Any thread, no parameter lock held. Undoes or redoes steps up to position; an out-of-range
    // position or the current one does nothing. notify calls historyChanged after a move.
    void setHistoryPos(std::int32_t position, bool notify);
    // Any thread. out becomes a deep copy of the history, or none without one.
    void copyHistory(std::unique_ptr<CAudioParamUndoHistory>& out);
    // Any thread. The current history goes out through oldHistory (whose content is destroyed), and
    // newHistory's (possibly none) becomes current; newHistory ends none. Calls historyChanged.
    void exchangeHistory(std::unique_ptr<CAudioParamUndoHistory>& oldHistory,
                         std::unique_ptr<CAudioParamUndoHistory>& newHistory);

    // Set by the deriving class before the first undo or redo; without it moves do nothing.
    void setCollector(CAudioParamCollector* collector) noexcept { m_collector = collector; }
    CAudioParamCollector* getCollector() const noexcept { return m_collector; }
    std::int32_t getUndoCountLimit() const noexcept { return m_undoCountLimit; }
    platform::RecursiveMutex& undoMutex() noexcept { return m_undoMutex; }

protected:
    // With the undo mutex held, after the history or the position changed. Does nothing here.
    virtual void historyChanged() {}

private:
    platform::RecursiveMutex m_undoMutex;
    CAudioParamCollector* m_collector = nullptr;
    std::int32_t m_undoCountLimit = kMinUndoCount;
    std::unique_ptr<CAudioParamUndoHistory> m_history;
};

} // namespace kep
