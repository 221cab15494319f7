#pragma once
// CButtonAB ("ui:button-ab"): the button that switches the plug-in between its two comparison
// states, A and B. A click flips the state, writes it into the UI parameter ".ui-param-ab-state"
// (plain 0.0 for A, 1.0 for B) and runs "on-ab" on the plug-in control object "ui.plugin-control",
// which has the registry swap the current state with the other one. A value of that UI parameter
// arriving from the parameter side (rounded half away from zero; 0 is A) flips the button without
// sending anything.
//
// The state shows as the view state "b-state" on the button and on the copy button named by
// "copy-button-path" (which may be built after this button: its "view-ready" applies the look
// then), and as the colours of the letter captions ".labels.a" and ".labels.b": the current side's
// letter "Selection", the other "ButtonAB". While pushed both letters move with the button
// ("outer-border" "LT1 BR-1").
//
// Without the A/B UI parameter the button still works (the write is skipped; the state flips and
// "on-ab" runs). A missing or foreign "ui.plugin-control" fails init, missing letter captions fail
// initChilds. Editor thread only.

#include "Core/CTarget.h"
#include "UI/Controls/CButton.h"

#include <cstdint>

namespace kep {

class CPluginControl;

class CButtonAB : public CButton {
public:
    using CButton::operator new;
    using CButton::operator delete;

    CButtonAB() = default;
    // Ends the copy-button link, then the button's destruction.
    ~CButtonAB() override;

    // The button's names, then "copy-button-ready".
    static void describeClass(CObjectClassInfo& info);

    // The button's init, the A/B slot (an absent UI parameter tolerated), the copy-button link and
    // the plug-in control object.
    CError* init() override;
    // The view's initChilds, the letter captions, then the look of the current state.
    CError* initChilds() override;
    // Flips the state as the user's choice, then the button's own release handling.
    CError* onMouseRelease(CAttrMap& args) override;
    // The button's handling, then a change of the A/B slot sets the state without sending.
    CError* onUIParamChangedById(const UIParamChange& change) override;
    // The letters follow the pushed look.
    CError* onPushedChanged(bool pushed) override;
    // The copy button exists now: the look again.
    virtual CError* onCopyButtonReady();

    // Stores the state (isA: A is current); a change from the user writes the UI parameter and
    // runs "on-ab" (an error of which returns before the look). Then applies the look.
    CError* setABState(bool isA, bool fromUser);

    bool isA() const noexcept { return m_isA; }
    std::int32_t getABStateSlot() const noexcept { return m_abStateSlot; }
    CPluginControl* getPluginControl() const noexcept { return m_pluginControl; }

private:
    CError* trace(CError* err, std::int32_t line) const;
    // View states and letter colours of the current state.
    CError* applyLook();

    CTarget<CButton*> m_copyButton;
    bool m_isA = true;
    CView* m_labels = nullptr;
    CView* m_labelA = nullptr;
    CView* m_labelB = nullptr;
    CPluginControl* m_pluginControl = nullptr;
    std::int32_t m_abStateSlot = -1;
};

} // namespace kep
