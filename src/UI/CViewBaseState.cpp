/*
 * Keeps the active state names of a view, merges the attributes those states list over values
 * recorded from the view, and brings the view to the result. setState, unsetState and toggleState
 * change the names and lead to applyStates, which hands the look to startLookMorph, opacity and
 * sizes to startValueMorph, and the rest to processAttribute. Morphs still running advance in
 * onTimer, driven by the window's render event. The same record holds the command lists that
 * runCommand works through. Setters and commands can destroy the view, so callers here hold a
 * CAliveMark to learn whether members may still be touched.
 */
#include "UI/CViewBaseState.h"

#include "Core/CSharedAttribute.h"
#include "Core/Clamp01.h"
#include "Core/RoundHalfAway.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"

#include <cmath>
#include <cstdio>

namespace kep {

namespace {

constexpr const char* kCViewBaseStateSourcePath = "UI/CViewBaseState";
constexpr double kPi = 3.14159265358979323846;

bool isReservedAttrOfState(const CString& name)
{
    // addViewState writes "duration" and "morph-duration" into its map itself and refuses all five
    // names in "state-attrs", so a listed attribute cannot overwrite those two entries.
    return name == "full-name" || name == "state-attrs" || name == "state-name" || name == "duration" ||
           name == "morph-duration";
}

// The text as a decimal number; 0 when it is none (or not finite).
double stateNumberOr0(const CString& text)
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

bool stateEndsWithPercent(const CString& text) noexcept
{
    // The length test comes first because an empty text would otherwise ask charAt for index -1.
    return text.length() > 0 && text.charAt(text.length() - 1) == U'%';
}

// The eased share of an interval: 0 at x = 0, 1 at x = 1, a half sine in between.
double ease(double x) noexcept
{
    // For example x = 0.25 gives sin(-pi/4), about -0.707, and so 0.146; x = 0.5 gives 0.5 and x =
    // 0.75 gives 0.854. Callers clamp x first, since the sine turns back outside 0 to 1.
    return (std::sin(x * kPi - kPi * 0.5) + 1.0) * 0.5;
}

// A value stored from text by the text-to-value rule, keeping the literal mark of its source.
void storeText(CAttrValue& out, const CAttrValue* source)
{
    // A missing source attribute clears the target instead of leaving it alone, so "the view had
    // no such attribute" is recorded as an empty value that can be applied later.
    if (source == nullptr) {
        out.setEmpty();
        return;
    }
    out.setFromString(source->getString());
    if (source->isLiteral()) {
        out.markLiteral();
    }
}

void splitNames(const CString& text, CStringList& out, bool skipEmpty)
{
    text.split(out, U' ', skipEmpty, true);
}

} // namespace

CViewBaseState::~CViewBaseState()
{
    // The marks live on the stacks of calls still in progress, so they are only flagged, not
    // freed. A dead mark no longer unlinks itself, which keeps its destructor from writing into
    // the destroyed view.
    for (CAliveMark* mark = m_aliveMarks; mark != nullptr; mark = mark->m_next) {
        mark->m_alive = false;
    }
    m_aliveMarks = nullptr;
    delete m_states;
    m_states = nullptr;
}

void CViewBaseState::describeClass(CObjectClassInfo& info)
{
    CViewBasePlacement::describeClass(info);
    info.addEvent<&CViewBaseState::onSetState>("set-state");
    // listenToRender names this "timer" event as the reaction to the window's "render", so the two
    // spellings must stay equal or morphs stop advancing.
    info.addEvent<&CViewBaseState::onTimer>("timer");
    info.addEvent<&CViewBaseState::onUnsetState>("unset-state");
}

CError* CViewBaseState::init()
{
    if (CError* err = CViewBasePlacement::init()) {
        return makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName());
    }
    const CString colorState(getAttrString("color-state"));
    const CString imageSetRange(getAttrString("image-set-range"));
    // A plain view gets no record here, and without one setState and unsetState return at once.
    // ensureStates can still create the record later, when a state or a command registers.
    if (colorState.isEmpty() && imageSetRange.isEmpty() && !getAttrBool("has-view-states")) {
        return nullptr;
    }
    CViewStateSet* states = ensureStates();
    states->baseLook.colorState = colorState;
    states->baseLook.imageSetRange = imageSetRange;
    // All four looks start out equal. stepLookMorph takes equal names in currentLook and
    // targetLook to mean that nothing is left to fade, so a fresh record has no morph pending.
    states->currentLook = states->baseLook;
    states->targetLook = states->baseLook;
    states->queuedLook = states->baseLook;
    return nullptr;
}

CError* CViewBaseState::initChilds()
{
    if (CError* err = CViewBasePlacement::initChilds()) {
        return makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName());
    }
    CAliveMark mark(*this);
    // Picks up the names activated so far; applyStates itself still checks the init state and may
    // do nothing.
    if (CError* err = applyStates(false)) {
        // The error is wrapped only while the view lives, because getFullName would read a
        // destroyed object; otherwise it is passed on as it came. The same pattern recurs wherever
        // a mark is checked beside makeError.
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

CViewStateSet* CViewBaseState::ensureStates()
{
    if (m_states == nullptr) {
        m_states = new CViewStateSet();
    }
    return m_states;
}

double CViewBaseState::getTime()
{
    // Morph progress is measured as a difference of two getTime results. With this constant value
    // no time passes, so a class whose morphs are to advance has to override it with a running
    // clock in the unit of the durations.
    return 0.0;
}

CError* CViewBaseState::onSetState(CAttrMap& args)
{
    CAliveMark mark(*this);
    if (CError* err = setState(CString(args.getString("state")), false)) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

CError* CViewBaseState::onUnsetState(CAttrMap& args)
{
    CAliveMark mark(*this);
    if (CError* err = unsetState(CString(args.getString("state")), false)) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

// ---- states -------------------------------------------------------------------------------------

CError* CViewBaseState::setState(const CString& names, bool immediate)
{
    if (m_states == nullptr || names.isEmpty()) {
        return nullptr;
    }
    CStringList parts;
    splitNames(names, parts, true);
    for (std::int32_t i = 0; i < parts.count(); ++i) {
        // Inserting a name that is already active changes nothing in the set, but applyStates
        // still runs afterwards and starts the value morphs afresh.
        m_states->activeStates.findOrInsert(*parts[i])->value = 1;
    }
    CAliveMark mark(*this);
    if (CError* err = applyStates(immediate)) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

CError* CViewBaseState::unsetState(const CString& names, bool immediate)
{
    if (m_states == nullptr || names.isEmpty()) {
        return nullptr;
    }
    CStringList parts;
    splitNames(names, parts, true);
    for (std::int32_t i = 0; i < parts.count(); ++i) {
        // Erasing a name needs no undo step: applyStates rebuilds everything from the recorded
        // defaults, so attributes that only this state changed return to the view's own values.
        m_states->activeStates.erase(*parts[i]);
    }
    CAliveMark mark(*this);
    if (CError* err = applyStates(immediate)) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

CError* CViewBaseState::toggleState(const CString& name, bool immediate)
{
    if (m_states == nullptr || name.isEmpty()) {
        return nullptr;
    }
    CAliveMark mark(*this);
    // Either branch applies the states itself, so there is no applyStates call here.
    CError* err = m_states->isActive(name) ? unsetState(name, immediate) : setState(name, immediate);
    if (err != nullptr) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    return nullptr;
}

CError* CViewBaseState::addViewState(CObject* state, CAttrMap& out)
{
    // Cleared first because applyStates passes the same map for one state after another; entries
    // of the previous state would otherwise leak into the next.
    out.clear();
    const CString attrsText(state->getAttrString("state-attrs"));
    if (attrsText.isEmpty()) {
        return makeError(nullptr, kCViewBaseStateSourcePath, __LINE__, getFullName(),
                         "@kepstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1",
                         state->getFullName());
    }
    CStringList parts;
    splitNames(attrsText, parts, false);
    // Both durations are written even when the state has none. A missing or unreadable number
    // becomes 0, meaning no transition time.
    out.setDouble("duration", stateNumberOr0(state->getAttrString("duration")));
    out.setDouble("morph-duration", stateNumberOr0(state->getAttrString("morph-duration")));
    for (std::int32_t i = 0; i < parts.count(); ++i) {
        const CString& part = *parts[i];
        if (isReservedAttrOfState(part)) {
            return makeError(nullptr, kCViewBaseStateSourcePath, __LINE__, getFullName(),
                             "@kepstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name specified "
                             "in state-attrs in %1",
                             state->getFullName());
        }
        // A name listed in "state-attrs" but not set on the state is stored as empty, so
        // activating the state empties that attribute instead of keeping the view's value.
        storeText(out.at(part), state->attributes().get(part));
    }
    return nullptr;
}

CError* CViewBaseState::registerState(const CString& name, CViewState* state)
{
    CViewStateSet* states = ensureStates();
    // A second registration under the same name replaces the pointer. The state is not copied:
    // applyStates reads its attributes again on each run, so it must be unregistered before it is
    // destroyed.
    states->registeredStates.findOrInsert(name)->value = state;
    CAttrMap map;
    if (CError* err = addViewState(state, map)) {
        return makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName());
    }
    // The defaults are taken from the view as it is now, one for each key of the state's map,
    // including the two durations. They are what applyStates falls back to when no active state
    // supplies the key, so registration should come before the state alters the view.
    for (const auto& entry : map) {
        storeText(states->defaults.at(entry.key), attributes().get(entry.key));
    }
    return nullptr;
}

void CViewBaseState::unregisterState(const CString& name)
{
    if (m_states != nullptr) {
        // The recorded defaults and the active name stay. The next applyStates still writes the
        // view's own values, while the name merely counts in the look's names.
        m_states->registeredStates.erase(name);
    }
}

CError* CViewBaseState::applyStates(bool immediate)
{
    // Below init state 3 nothing is applied, but the names already sit in activeStates, so a later
    // call takes them into account.
    if (m_states == nullptr || getInitState() < 3) {
        return nullptr;
    }
    // Works on a copy, so the merge below never alters the recorded defaults and each run starts
    // from the same base.
    CAttrMap attrs(m_states->defaults);
    double duration = attrs.getDouble("duration");
    double morphDuration = attrs.getDouble("morph-duration");

    CString names;
    CAttrMap stateMap;
    for (const auto& active : m_states->activeStates) {
        if (!names.isEmpty()) {
            names.appendText(" ");
        }
        names.append(active.key);
        const auto* registered = m_states->registeredStates.find(active.key);
        // An active name without a registered state is legal: it adds to the names that identify
        // the look but contributes no attributes.
        if (registered == nullptr) {
            continue;
        }
        if (CError* err = addViewState(registered->value, stateMap)) {
            return makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName());
        }
        // Durations are not combined: the last registered state in the loop decides both, even
        // with 0. They are kept out of the attribute merge below for that reason.
        duration = stateMap.getDouble("duration");
        morphDuration = stateMap.getDouble("morph-duration");
        for (const auto& entry : stateMap) {
            if (entry.key == "duration" || entry.key == "morph-duration") {
                continue;
            }
            if (entry.key == "color-state") {
                // Colour states add up in loop order unless a leading slash starts over. With a
                // base of "a", a state value "b" gives "ab", while "/b" drops what was gathered
                // and gives "b".
                const CString& t = entry.value.getString();
                CAttrValue& target = attrs.at("color-state");
                if (!t.isEmpty() && t.charAt(0) == U'/') {
                    target.setFromString(CString::initSubstring(t, 1, -1));
                } else {
                    target.setFromString(CString::concat(target.getString(), t));
                }
                continue;
            }
            attrs.at(entry.key) = entry.value;
        }
    }
    if (immediate) {
        duration = 0.0;
        morphDuration = 0.0;
    }

    // Starting from the current look keeps the half that no entry mentions; if only "color-state"
    // is present, the image-set range carries over. The names must be replaced too, since the look
    // morph compares names and not colours.
    CViewLook newLook = m_states->currentLook;
    newLook.names = names;
    bool lookChanged = false;
    CAliveMark mark(*this);
    for (const auto& entry : attrs) {
        CError* err = nullptr;
        if (entry.key == "color-state") {
            newLook.colorState = entry.value.getString();
            lookChanged = true;
        } else if (entry.key == "image-set-range") {
            newLook.imageSetRange = entry.value.getString();
            lookChanged = true;
        } else if (entry.key == "opacity") {
            err = startValueMorph(duration, m_states->valueMorphs[CViewStateSet::kOpacity], entry.key,
                                  entry.value.getString());
        } else if (entry.key == "width") {
            err = startValueMorph(duration, m_states->valueMorphs[CViewStateSet::kWidth], entry.key,
                                  entry.value.getString());
        } else if (entry.key == "height") {
            err = startValueMorph(duration, m_states->valueMorphs[CViewStateSet::kHeight], entry.key,
                                  entry.value.getString());
        } else {
            err = processAttribute(entry.key, entry.value, true);
        }
        // Any of the setters above may have run commands that destroyed the view. This test has to
        // come before the error is wrapped and before the next pass reads m_states.
        if (!mark.alive()) {
            return err;
        }
        if (err != nullptr) {
            return makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName());
        }
    }
    // The look waits until the loop has seen both of its attributes, so colour state and image-set
    // range fade together as one change.
    if (lookChanged) {
        if (CError* err = startLookMorph(morphDuration, newLook)) {
            return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
        }
    }
    return nullptr;
}

// ---- morphs -------------------------------------------------------------------------------------

const CString& CViewBaseState::windowPath() const
{
    const CViewBasePlacement* root = getRootPlacement();
    // The result is a reference, so the fallback has to be a lasting object and not a temporary
    // string.
    return root != nullptr ? root->getAttrString("window") : emptyString;
}

void CViewBaseState::listenToRender()
{
    listenObject(CString(windowPath()), CString("render"), CString("timer"));
}

CError* CViewBaseState::runStateReady()
{
    // The counter goes up before the commands run and comes down after them, also on an error, so
    // it measures true nesting. At 16 open runs the next one is dropped without an error.
    if (m_stateReadyDepth >= kMaxStateReadyDepth) {
        printWithFullName("State-ready commands nested too deeply; this run is dropped");
        return nullptr;
    }
    ++m_stateReadyDepth;
    CAliveMark mark(*this);
    CError* err = runCommand(CString("state-ready"), nullptr);
    // If a command destroyed the view, the counter went with it and must not be decremented.
    if (!mark.alive()) {
        return err;
    }
    --m_stateReadyDepth;
    return err != nullptr ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : nullptr;
}

CError* CViewBaseState::startLookMorph(double morphDuration, const CViewLook& look)
{
    CViewStateSet* states = m_states;
    if (states == nullptr) {
        return nullptr;
    }
    // Equal names mean no fade is under way, so the new look becomes the target at once. During a
    // fade the target is left alone and the new look only waits in queuedLook, which avoids a jump
    // in the middle.
    if (states->currentLook.names == states->targetLook.names) {
        const double now = getTime();
        states->targetLook = look;
        states->morphStartTime = now;
        states->morphEndTime = now + morphDuration;
    }
    // There is one waiting place. If A fades to B and C and then D are requested, D replaces C and
    // follows directly after B.
    states->queuedLook = look;
    states->queuedMorphDuration = morphDuration;
    states->lookMorphRunning = 1;
    stepLookMorph();
    // The first step ends the morph only when the names already match, for instance when the same
    // states are applied again. Then no render event is awaited and the ready commands run
    // straight away.
    if (states->lookMorphRunning != 0) {
        listenToRender();
        return nullptr;
    }
    return runStateReady();
}

void CViewBaseState::stepLookMorph()
{
    CViewStateSet* states = m_states;
    if (states == nullptr) {
        return;
    }
    if (!(states->currentLook.names == states->targetLook.names)) {
        const double d = states->morphEndTime - states->morphStartTime;
        double f = 1.0;
        // A zero or negative duration skips the division and leaves the factor at 1, so the target
        // is taken over in this very step.
        if (d > 0.0) {
            f = ease(clamp01((getTime() - states->morphStartTime) / d));
        }
        states->morphFactor = f;
        // The switch comes slightly before the full time: the eased factor passes 0.95 at about 86
        // percent of the duration, or roughly 0.86 s into a fade of 1 s.
        if (f > 0.95) {
            const double now = getTime();
            states->currentLook = states->targetLook;
            // The queued look becomes the next target with a fresh start time. If nothing newer
            // was requested it equals the look just reached, so the following step finds equal
            // names and stops the morph.
            states->targetLook = states->queuedLook;
            states->morphStartTime = now;
            states->morphEndTime = now + states->queuedMorphDuration;
            states->morphFactor = 0.0;
        }
    } else {
        states->lookMorphRunning = 0;
    }
    invalidate();
}

CError* CViewBaseState::startValueMorph(double duration, CViewValueMorph& morph, const CString& name,
                                        const CString& text)
{
    if (m_states == nullptr) {
        return nullptr;
    }
    const double now = getTime();
    morph.attributeName = name;
    morph.finished = 0;
    morph.startTime = now;
    morph.endTime = now + duration;
    // The start value is what the attribute holds now, so a morph that replaces a running one
    // continues from the value reached. If opacity stands at 0.3 on its way to 1 and 0.5 is
    // requested, it goes on from 0.3.
    CString oldText(getAttrString(name));
    CString newText(text);
    morph.fromIsPercentage = stateEndsWithPercent(oldText) ? 1 : 0;
    morph.toIsPercentage = stateEndsWithPercent(newText) ? 1 : 0;
    // Only the number is kept for the arithmetic: "50%" has length 3, and its first 2 characters
    // give 50. The flag lets stepValueMorph put the sign back.
    if (morph.fromIsPercentage != 0) {
        oldText = CString::initSubstring(oldText, 0, oldText.length() - 1);
    }
    if (morph.toIsPercentage != 0) {
        newText = CString::initSubstring(newText, 0, newText.length() - 1);
    }
    morph.fromValue = stateNumberOr0(oldText);
    morph.toValue = stateNumberOr0(newText);
    if (morph.fromIsPercentage != morph.toIsPercentage) {
        morph.fromValue = morph.toValue;
        morph.fromIsPercentage = morph.toIsPercentage;
        morph.finished = 1;
    }
    m_states->valueMorphRunning = 1;
    CAliveMark mark(*this);
    // The first step is taken here and not at the next render event. It advances the other
    // unfinished value morphs as well, since they share one running flag.
    if (CError* err = stepValueMorphs()) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    if (!mark.alive()) {
        return nullptr;
    }
    if (m_states->valueMorphRunning != 0) {
        listenToRender();
        return nullptr;
    }
    return runStateReady();
}

CError* CViewBaseState::stepValueMorphs()
{
    // Cleared first and set again by each morph that is still unfinished, so after the loop the
    // flag tells whether any of them needs another step.
    m_states->valueMorphRunning = 0;
    CAliveMark mark(*this);
    for (CViewValueMorph& morph : m_states->valueMorphs) {
        CError* err = stepValueMorph(morph);
        if (!mark.alive()) {
            return err;
        }
        if (err != nullptr) {
            return makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CViewBaseState::stepValueMorph(CViewValueMorph& morph)
{
    if (morph.finished != 0) {
        return nullptr;
    }
    const double now = getTime();
    double v = morph.toValue;
    // A zero duration would divide by zero, so v keeps the target. Otherwise, from 0.2 to 1 over 2
    // s, at 0.5 s x is 0.25, the eased share 0.146 and v about 0.317.
    if (morph.endTime - morph.startTime > 0.0) {
        const double x = clamp01((now - morph.startTime) / (morph.endTime - morph.startTime));
        v = ease(x) * (morph.toValue - morph.fromValue) + morph.fromValue;
    }
    // Limited upwards only: a morph towards a smaller value shows its target at once.
    morph.currentValue = v < morph.toValue ? v : morph.toValue;
    // The comparison is strict, so a morph of zero length shows its target in the first step but
    // counts as running until a step with a later time. Its "state-ready" run therefore comes from
    // a later timer event.
    if (now > morph.endTime) {
        morph.currentValue = morph.toValue;
        morph.finished = 1;
    } else {
        m_states->valueMorphRunning = 1;
    }
    // The name is copied: the setter may run code that changes the record.
    const CString name(morph.attributeName);
    CError* err = nullptr;
    if (morph.toIsPercentage != 0) {
        // The percentage is rounded to four decimals as a scaled integer: 12.5 becomes 125000,
        // which initFixed turns back into text with 4 decimals before the sign is added.
        const std::int64_t fixed = roundToInt64(morph.currentValue * 10000.0);
        CString text = CString::initFixed(fixed, 4);
        text.appendText("%");
        err = setAttribute(name, text, true);
    } else {
        err = setAttrDouble(name, morph.currentValue, true);
    }
    return err != nullptr ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : nullptr;
}

CError* CViewBaseState::onTimer()
{
    CViewStateSet* states = m_states;
    if (states == nullptr) {
        return nullptr;
    }
    if (states->lookMorphRunning != 0) {
        stepLookMorph();
    }
    CAliveMark mark(*this);
    if (states->valueMorphRunning != 0) {
        if (CError* err = stepValueMorphs()) {
            return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
        }
        if (!mark.alive()) {
            return nullptr;
        }
    }
    // Look and value morphs may end at different times; the ready commands wait until neither is
    // running.
    if (states->isMorphRunning()) {
        return nullptr;
    }
    if (CError* err = runStateReady()) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, __LINE__, getFullName()) : err;
    }
    if (!mark.alive()) {
        return nullptr;
    }
    unlistenObject(CString(windowPath()), CString("render"));
    return nullptr;
}

// ---- commands -----------------------------------------------------------------------------------

void CViewBaseState::addCommand(const CString& eventName, CViewCommand* command)
{
    CViewStateSet::CCommandList& list = ensureStates()->commands.findOrInsert(eventName)->value;
    for (CViewCommand* existing : list.items) {
        // Commands are compared by address, so registering the same object again under this event
        // has no effect, while the same object may still be listed under other events.
        if (existing == command) {
            return;
        }
    }
    list.items.add(command);
}

void CViewBaseState::removeCommand(const CString& eventName, CViewCommand* command)
{
    if (m_states == nullptr) {
        return;
    }
    auto* node = m_states->commands.find(eventName);
    if (node == nullptr) {
        return;
    }
    CViewStateSet::CCommandList& list = node->value;
    for (std::int32_t i = 0; i < list.items.count(); ++i) {
        if (list.items[i] != command) {
            continue;
        }
        if (list.runDepth > 0) {
            // A run of this event is reading the list: leave a hole it passes over.
            list.items[i] = nullptr;
        } else {
            list.items.removeAt(i);
        }
        break;
    }
    // The entry for the event goes away with its last command, but not during a run, since
    // runCommand still holds a reference to the list.
    if (list.runDepth == 0 && list.items.isEmpty()) {
        m_states->commands.eraseNode(node);
    }
}

CError* CViewBaseState::runCommand(const CString& eventName, CAttrMap* args)
{
    if (m_states == nullptr) {
        return nullptr;
    }
    auto* node = m_states->commands.find(eventName);
    if (node == nullptr) {
        return nullptr;
    }
    // The node stays while the run holds runDepth up: removeCommand only leaves holes then.
    CViewStateSet::CCommandList& list = node->value;
    // The name may live in an object that a command destroys.
    const CString event(eventName);
    CAliveMark mark(*this);
    ++list.runDepth;
    CError* result = nullptr;
    // The count is read again on each pass, so a command that an earlier one adds to this event is
    // also reached in this run.
    for (std::int32_t i = 0; i < list.items.count(); ++i) {
        CViewCommand* command = list.items[i];
        if (command == nullptr) {
            continue;
        }
        bool stop = false;
        result = runOneCommand(command, args, event, list, i, mark, stop);
        if (result != nullptr || !mark.alive()) {
            break;
        }
    }
    // With the view gone, its record and this list are gone too, so neither runDepth nor the node
    // may be touched any more.
    if (!mark.alive()) {
        return result;
    }
    // Holes are closed only when the outermost run ends, because a nested run that moved entries
    // would upset the index of the run around it. The order is kept: A, hole, B becomes A, B with
    // kept = 2. This also happens after a command failed.
    if (--list.runDepth == 0) {
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < list.items.count(); ++i) {
            if (list.items[i] != nullptr) {
                list.items[kept++] = list.items[i];
            }
        }
        list.items.setCount(kept);
        if (kept == 0) {
            m_states->commands.eraseNode(node);
        }
    }
    return result;
}

CError* CViewBaseState::runOneCommand(CViewCommand* command, CAttrMap* args, const CString& eventName,
                                      CViewStateSet::CCommandList& list, std::int32_t index, CAliveMark& mark,
                                      bool& stop)
{
    // After every action: the view must still exist and the command still be in the list (an
    // action may detach or destroy it).
    auto gone = [&]() {
        // The command pointer may dangle after an action, so it is only compared with the list
        // entry and not read. After a true result neither the command nor this view may be used.
        stop = !mark.alive() || list.items[index] != command;
        return stop;
    };
    auto trace = [&](CError* err, std::int32_t line) {
        return mark.alive() ? makeError(err, kCViewBaseStateSourcePath, line, getFullName()) : err;
    };

    const CString conditionSet(command->getAttrString("condition-state-set"));
    // The text is looked up as one state name. A condition also fails while a morph runs, so such
    // a command is skipped, not delayed. Both conditions are tested once, before the first action,
    // and are not repeated when an action changes the states.
    if (!conditionSet.isEmpty() && (!m_states->isActive(conditionSet) || m_states->isMorphRunning())) {
        return nullptr;
    }
    const CString conditionUnset(command->getAttrString("condition-state-unset"));
    if (!conditionUnset.isEmpty() && (m_states->isActive(conditionUnset) || m_states->isMorphRunning())) {
        return nullptr;
    }

    const CString runEvent(command->getAttrString("run-event"));
    if (!runEvent.isEmpty()) {
        CStringList targets;
        splitNames(command->getAttrString("run-event-target"), targets, true);
        const CString paramsPath(command->getAttrString("run-event-params"));
        CStringList forward;
        splitNames(command->getAttrString("run-event-forward-params"), forward, true);
        const bool bridged = command->getAttrBool("is-run-event-bridged");
        for (std::int32_t t = 0; t < targets.count(); ++t) {
            const CString& path = *targets[t];
            // Target and parameters are looked up anew for each path, because the event sent to
            // the previous target may have removed or replaced objects.
            CObject* target = findObject(path);
            CObject* params = paramsPath.isEmpty() ? nullptr : command->findObject(paramsPath);
            CAttrMap eventArgs;
            if (params != nullptr) {
                for (CObject* child : params->getChildren()) {
                    if (!(child->getTag() == "ui:param-data")) {
                        return makeError(nullptr, kCViewBaseStateSourcePath, __LINE__, getFullName(),
                                         "@kepstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', expected "
                                         "<param>.",
                                         child->getTag());
                    }
                    storeText(eventArgs.at(child->getAttrString("attr")), child->attributes().get("value"));
                }
                const CString& popupTag = params->getAttrString("popup-tag");
                if (!popupTag.isEmpty()) {
                    eventArgs.setFromString("popup-tag", popupTag);
                }
            }
            // Forwarded arguments are written last and so win over a parameter or "popup-tag" of
            // the same name. Names missing from the triggering event are left out, not set to
            // empty.
            if (args != nullptr) {
                for (std::int32_t f = 0; f < forward.count(); ++f) {
                    if (const CAttrValue* value = args->get(*forward[f])) {
                        eventArgs.at(*forward[f]) = *value;
                    }
                }
            }
            // A missing target is only reported, and the remaining targets still get the event.
            // Long paths are cut to fit, as snprintf stays within the buffer.
            if (target == nullptr) {
                char line[1024];
                std::snprintf(line, sizeof line, "Target not found: '%s' (command %s)",
                              CString::initNarrowCopy(path).data8(), CString::initNarrowCopy(eventName).data8());
                printWithFullName(line);
                continue;
            }
            if (bridged) {
                target->postEvent(getFullName(), runEvent, eventArgs);
                continue;
            }
            CError* err = target->runEvent(runEvent, eventArgs);
            if (err != nullptr) {
                return trace(err, __LINE__);
            }
            if (gone()) {
                return nullptr;
            }
        }
    }

    struct StateAction {
        const char* attr;
        CError* (CViewBaseState::*apply)(const CString&, bool);
    };
    // The order of the table is the order of execution: one command may unset a state that it has
    // just set, and toggling comes last.
    static constexpr StateAction stateActions[] = {
        {"set-state", &CViewBaseState::setState},
        {"unset-state", &CViewBaseState::unsetState},
        {"toggle-state", &CViewBaseState::toggleState},
    };
    for (const StateAction& action : stateActions) {
        const CString names(command->getAttrString(action.attr));
        if (names.isEmpty()) {
            continue;
        }
        // A target that is missing or has no state support is passed over silently. This differs
        // from the attribute actions below, which fall back to this view.
        auto* target = dynamic_cast<CViewBaseState*>(findObject(command->getAttrString("state-target")));
        if (target == nullptr) {
            continue;
        }
        // The action runs on the target, with its own states and morphs, but can still reach back
        // and destroy this view or the command, hence the check that follows.
        if (CError* err = (target->*action.apply)(names, false)) {
            return trace(err, __LINE__);
        }
        if (gone()) {
            return nullptr;
        }
    }

    const CString setAttr(command->getAttrString("set-attr"));
    if (!setAttr.isEmpty()) {
        CObject* target = findObject(command->getAttrString("set-attr-target"));
        if (target == nullptr) {
            target = this;
        }
        if (CError* err = target->setAttribute(setAttr, CString(command->getAttrString("set-attr-value")), true)) {
            return trace(err, __LINE__);
        }
        if (gone()) {
            return nullptr;
        }
    }

    const CString toggleAttr(command->getAttrString("toggle-attr"));
    if (!toggleAttr.isEmpty()) {
        CObject* target = findObject(command->getAttrString("toggle-attr-target"));
        if (target == nullptr) {
            target = this;
        }
        // The value is read as a bool and written back as 0 or 1, so an attribute that reads as
        // true becomes 0 and the next toggle makes it 1.
        const bool b = target->getAttrBool(toggleAttr);
        if (CError* err = target->setAttrInt(toggleAttr, b ? 0 : 1, true)) {
            return trace(err, __LINE__);
        }
        if (gone()) {
            return nullptr;
        }
    }

    const CString resetPath(command->getAttrString("reset-shared-attr"));
    if (!resetPath.isEmpty()) {
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(resetPath))) {
            // The reset goes through setValue with the object's own "def-value"; a path that leads
            // to another kind of object is ignored.
            if (CError* err = shared->setValue(CString(shared->getAttrString("def-value")))) {
                return trace(err, __LINE__);
            }
            gone();
        }
    }
    return nullptr;
}

} // namespace kep
