#pragma once
// CSelector: a row of buttons of which at most one is active, like radio buttons. The selector
// makes the buttons itself from run-time templates ("button-tag", "run-event-params-tag",
// "param-data-tag", "view-command-tag") as "button0", "button1", ..., one per text of the value
// list named by "button-title-list", or "button-count" buttons titled "?" without a list. Each
// button carries "title" (the text before the last "separator-char"), "real-title" (the whole
// text) and "is-active", and view commands that run the selector's button events with the
// button's "index", so a click arrives here as "button-released".
//
// A rebuild (at initChilds, when the title list changes, on "rebuild-buttons") hides the old
// buttons, leaves them to the deferred release and keeps the active index while the button at it
// still stands for the same key (the text after the separator); otherwise the first button
// becomes active. An active index that no button has any more is cleared to -1.
//
// No tag of its own: the base of the frame-rate selector. Main thread only.

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CValueList;

class CSelector : public CView {
public:
    CSelector() = default;
    ~CSelector() override;

    // The view's names, then "active-button", the seven button events and "rebuild-buttons".
    static void describeClass(CObjectClassInfo& info);

    // The view's initChilds, the separator, the title list, the first buttons, then the selection
    // from "active-button".
    CError* initChilds() override;

    // The current active index through selectButton again, not as a user action.
    virtual CError* refreshActiveButton();
    // Makes the button at index the only active one; an index that names no button leaves none
    // active. Nothing when index is the active index already.
    virtual CError* selectButton(std::int32_t index, bool isUserAction);
    virtual CError* attrActiveButton(const CAttrValue& value);
    // The buttons' other events: accepted, nothing done.
    virtual CError* onButtonEnter(CAttrMap& args);
    virtual CError* onButtonExit(CAttrMap& args);
    virtual CError* onButtonCancelledR(CAttrMap& args);
    virtual CError* onButtonPressedR(CAttrMap& args);
    // "index" (-1 when missing or no number) selected as a user action.
    virtual CError* onButtonReleased(CAttrMap& args);
    virtual CError* onButtonReleasedR(CAttrMap& args);
    virtual CError* onButtonXbutton(CAttrMap& args);
    virtual CError* onRebuildButtons();
    // After a rebuild: the first button becomes active when the active one's key differs from
    // that of previousRealTitle.
    virtual CError* checkActiveTitle(const CString& previousRealTitle);

    // Replaces the buttons (see above). The first failure stops it; the buttons made so far stay.
    CError* rebuildButtons();

    std::int32_t getActiveIndex() const noexcept { return m_activeIndex; }
    std::int32_t getButtonCount() const noexcept { return m_buttons.count(); }
    CObject* getButton(std::int32_t index) const noexcept { return m_buttons[index]; }

protected:
    CError* trace(CError* err, std::int32_t line) const;

    std::int32_t m_activeIndex = -2; // -2 nothing selected yet, -1 none active
    CArray<CObject*> m_buttons;      // children, not owned
    CTarget<CValueList*> m_titleList;
    CString m_separator;

private:
    // The text after the separator's last occurrence, or the whole text.
    CString keyOf(const CString& realTitle) const;
};

} // namespace kep
