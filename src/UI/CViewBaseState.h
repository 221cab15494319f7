#pragma once
// The second link of the view chain: a view's named states, their morphs and its view commands.
//
// States are declared by "ui:view-state" children (CViewState) and activated by name; every change
// merges the attributes of the active states over the view's own values (the later name wins, colour
// states are concatenated) and applies the result: the look (colour state and image-set range)
// cross-fades over "morph-duration", "opacity", "width" and "height" ease over "duration", anything
// else is set at once. Morphs step on the "render" event of the window named by the root view's
// "window" attribute, which the view listens to only while a morph runs; when nothing is left
// running the view runs its "state-ready" commands.
//
// View commands ("ui:view-command" children) register under an event name; runCommand runs them.
//
// Main thread only.

#include "UI/CViewBasePlacement.h"
#include "UI/CViewStateSet.h"

#include <cstdint>

namespace kep {

class CViewCommand;
class CViewState;

class CViewBaseState : public CViewBasePlacement {
public:
    // Nested "state-ready" runs on one view beyond this depth are dropped (a state-ready command
    // that re-applies states whose look ends within its first step would recurse without end).
    static constexpr std::int32_t kMaxStateReadyDepth = 16;

    CViewBaseState() = default;
    // Frees the state record and tells command runs in progress that the view is gone.
    ~CViewBaseState() override;

    // The placement names, then "set-state", "timer" and "unset-state".
    static void describeClass(CObjectClassInfo& info);

    // Placement init, then the state record when the view has a look of its own or
    // "has-view-states".
    CError* init() override;
    // Children first, then the states set so far are applied (not immediate).
    CError* initChilds() override;

    // Time base of state morphs in seconds; 0 here.
    virtual double getTime();
    // Handlers of "set-state" (argument "state"), "timer" (one morph step) and "unset-state".
    virtual CError* onSetState(CAttrMap& args);
    virtual CError* onTimer();
    virtual CError* onUnsetState(CAttrMap& args);

    // Blank-separated names activated / deactivated, then the states applied; immediate skips the
    // morphs. Nothing without a state record or for empty names.
    CError* setState(const CString& names, bool immediate);
    CError* unsetState(const CString& names, bool immediate);
    // The whole text as one name: unset when active, else set (which splits it).
    CError* toggleState(const CString& name, bool immediate);
    // Merges the active states over the recorded defaults and applies the result.
    CError* applyStates(bool immediate);
    // Records a state object under name and the view's own values of its attributes.
    CError* registerState(const CString& name, CViewState* state);
    void unregisterState(const CString& name);
    // The attribute map of a state object: its "duration", "morph-duration" and listed attributes.
    CError* addViewState(CObject* state, CAttrMap& out);

    // Registration of view commands by event name (each command once per event).
    void addCommand(const CString& eventName, CViewCommand* command);
    void removeCommand(const CString& eventName, CViewCommand* command);
    // Runs the commands registered under eventName in registration order; the first error ends
    // the run. args: the triggering event's arguments, or null.
    CError* runCommand(const CString& eventName, CAttrMap* args);

    // Null until a look, a state or a command needs it.
    CViewStateSet* getStates() const noexcept { return m_states; }

    // A mark on the stack of code that runs view commands: the view's destructor marks it dead, so
    // code whose commands destroyed the view returns without touching it again. Marks nest (LIFO).
    class CAliveMark {
    public:
        // The mark is linked while it lives on the stack and unlinked by its destructor; the
        // compiler cannot see that pairing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        explicit CAliveMark(CViewBaseState& view) noexcept : m_view(&view), m_next(view.m_aliveMarks)
        {
            view.m_aliveMarks = this;
        }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        ~CAliveMark()
        {
            if (m_alive) {
                m_view->m_aliveMarks = m_next;
            }
        }
        CAliveMark(const CAliveMark&) = delete;
        CAliveMark& operator=(const CAliveMark&) = delete;
        bool alive() const noexcept { return m_alive; }

    private:
        friend class CViewBaseState;
        CViewBaseState* m_view;
        CAliveMark* m_next;
        bool m_alive = true;
    };

protected:
    // The state record, made on first use.
    CViewStateSet* ensureStates();

private:
    CError* startLookMorph(double morphDuration, const CViewLook& look);
    void stepLookMorph();
    CError* startValueMorph(double duration, CViewValueMorph& morph, const CString& name, const CString& text);
    CError* stepValueMorphs();
    CError* stepValueMorph(CViewValueMorph& morph);
    // Listens to the window's "render" with "timer".
    void listenToRender();
    CError* runStateReady();
    // One command of a run (conditions, then its actions in order). stop is set when the view died
    // or the command left the list during an action.
    CError* runOneCommand(CViewCommand* command, CAttrMap* args, const CString& eventName,
                          CViewStateSet::CCommandList& list, std::int32_t index, CAliveMark& mark, bool& stop);
    const CString& windowPath() const;

    CViewStateSet* m_states = nullptr; // owned; made on first use
    CAliveMark* m_aliveMarks = nullptr; // innermost first
    std::int32_t m_stateReadyDepth = 0;
};

} // namespace kep
