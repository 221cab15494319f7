/*
 * Keeps a two-state button in step with a UI parameter, a second "copy" button and two letter
 * captions. Both directions meet in setABState: a click comes in as the user's choice and is sent
 * on, while a parameter change, the end of initChilds and a late copy button come in as silent
 * updates. applyLook then derives the whole look from m_isA, so it can be repeated at any time.
 * init has to run first, because it registers the slot and finds the objects that the later calls
 * use.
 */
#include "UI/Controls/CButtonAB.h"

#include "Core/CError.h"
#include "Other/GfxRound.h"
#include "UI/CDynList.h"
#include "UI/CPluginControl.h"
#include "UI/CUIParam.h"

namespace kep {

namespace {

constexpr const char* kCButtonABSourcePath = "UI/Controls/CButtonAB";
constexpr const char* kBState = "b-state";
constexpr const char* kCurrentColor = "Selection";
constexpr const char* kOtherColor = "ButtonAB";
constexpr const char* kPushedBorder = "LT1 BR-1";

} // namespace

CButtonAB::~CButtonAB()
{
    m_copyButton.reset();
}

void CButtonAB::describeClass(CObjectClassInfo& info)
{
    CButton::describeClass(info);
    info.addEvent<&CButtonAB::onCopyButtonReady>("copy-button-ready");
}

// Adds this class's path, the line and the object's name to an error and passes null through. That
// is why a method can end in "return trace(call(), __LINE__)" without testing the result first.
CError* CButtonAB::trace(CError* err, std::int32_t line) const
{
    return err != nullptr ? makeError(err, kCButtonABSourcePath, line, getFullName()) : nullptr;
}

CError* CButtonAB::init()
{
    if (CError* err = CButton::init()) {
        return trace(err, __LINE__);
    }
    allowAbsent = true;
    // The returned index is kept because setABState uses it to find the parameter, and
    // onUIParamChangedById uses it to tell this parameter's changes from those of other slots.
    m_abStateSlot = registerUIParam(CString(".ui-param-ab-state"), true);

    const CString attr("copy-button-path");
    m_copyButton.init(this, emptyString, emptyString, nullptr, attr);
    const CString& path = getAttrString(attr);
    // With no path there is nothing to wait for, and a button that already resolves gets its look
    // from initChilds. Just the remaining case, a path whose button does not exist yet, needs the
    // listener.
    if (m_copyButton.resolve() == nullptr && !path.isEmpty()) {
        // The copy button is built later (a following sibling): its "view-ready" brings the look.
        listenObject(resolveFullName(path), CString("view-ready"), CString("copy-button-ready"));
    }
    return trace(findObjectChecked(m_pluginControl, CString("ui.plugin-control")), __LINE__);
}

CError* CButtonAB::initChilds()
{
    if (CError* err = CButton::initChilds()) {
        return trace(err, __LINE__);
    }
    if (CError* err = findObjectChecked(m_labels, CString(".labels"))) {
        return trace(err, __LINE__);
    }
    if (CError* err = findObjectChecked(m_labelA, CString(".labels.a"))) {
        return trace(err, __LINE__);
    }
    if (CError* err = findObjectChecked(m_labelB, CString(".labels.b"))) {
        return trace(err, __LINE__);
    }
    // Passing the current state changes and sends nothing, but it still reaches applyLook. The
    // captions must be found before this, since applyLook skips the colours while either one is
    // null.
    return trace(setABState(m_isA, false), __LINE__);
}

CError* CButtonAB::setABState(bool isA, bool fromUser)
{
    if (isA != m_isA) {
        // Stored before anything is sent, so if the parameter reports the new value back during
        // the write, setABState sees no change and just repeats the look.
        m_isA = isA;
        if (fromUser) {
            const CSlot* slot = findSlot(m_abStateSlot);
            if (isHandlerActive() && slot != nullptr && slot->param != nullptr) {
                UIValue plain;
                plain[0] = isA ? 0.0 : 1.0;
                slot->param->setPlainValue(0, -1, plain);
            }
            if (m_pluginControl != nullptr) {
                if (CError* err = m_pluginControl->runEvent(CString("on-ab"))) {
                    return trace(err, __LINE__);
                }
            }
        }
    }
    // Runs even when the state did not change. initChilds and onCopyButtonReady depend on that to
    // bring new views up to date.
    return trace(applyLook(), __LINE__);
}

CError* CButtonAB::applyLook()
{
    const CString state(kBState);
    CButton* copy = m_copyButton.resolve();
    // State A is the absence of "b-state" and B its presence, on both buttons. The copy button is
    // resolved afresh on each call, and null just means that there is no second button to update.
    if (m_isA) {
        if (CError* err = unsetState(state, false)) {
            return trace(err, __LINE__);
        }
        if (copy != nullptr) {
            if (CError* err = copy->unsetState(state, false)) {
                return trace(err, __LINE__);
            }
        }
    } else {
        if (CError* err = setState(state, false)) {
            return trace(err, __LINE__);
        }
        if (copy != nullptr) {
            if (CError* err = copy->setState(state, false)) {
                return trace(err, __LINE__);
            }
        }
    }
    if (m_labelA != nullptr && m_labelB != nullptr) {
        const CString color("color");
        if (CError* err = m_labelA->setAttribute(color, CString(m_isA ? kCurrentColor : kOtherColor), true)) {
            return trace(err, __LINE__);
        }
        if (CError* err = m_labelB->setAttribute(color, CString(m_isA ? kOtherColor : kCurrentColor), true)) {
            return trace(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CButtonAB::onMouseRelease(CAttrMap& args)
{
    // The flip comes before the base handling, so the new state is already in place when CButton
    // reacts to the release. If the flip fails, the base handling is not run.
    if (CError* err = setABState(!m_isA, true)) {
        return trace(err, __LINE__);
    }
    return trace(CButton::onMouseRelease(args), __LINE__);
}

CError* CButtonAB::onUIParamChangedById(const UIParamChange& change)
{
    if (CError* err = CButton::onUIParamChangedById(change)) {
        return trace(err, __LINE__);
    }
    if (change.slotIndex != m_abStateSlot || change.param == nullptr) {
        return nullptr;
    }
    // Rounding makes a value slightly off a whole number still pick a side: 0.2 rounds to 0 and
    // gives A, 0.9 rounds to 1 and gives B. Any other whole number also gives B.
    const bool isA = roundToInt64(change.param->getPlainValue(0, -1)[0]) == 0;
    return trace(setABState(isA, false), __LINE__);
}

CError* CButtonAB::onCopyButtonReady()
{
    return trace(setABState(m_isA, false), __LINE__);
}

CError* CButtonAB::onPushedChanged(bool pushed)
{
    if (CError* err = CButton::onPushedChanged(pushed)) {
        return trace(err, __LINE__);
    }
    // The captions are null until initChilds has found them, so a change of the pushed look before
    // that is left to the base class alone.
    if (m_labels == nullptr || m_labelA == nullptr || m_labelB == nullptr) {
        return nullptr;
    }
    const CString border("outer-border");
    const CString value(pushed ? kPushedBorder : "");
    if (CError* err = m_labelA->setAttribute(border, value, true)) {
        return trace(err, __LINE__);
    }
    return trace(m_labelB->setAttribute(border, value, true), __LINE__);
}

} // namespace kep
