#pragma once
// CReadOut ("ui:readout"): a text view that shows the value text of one element of a parameter and
// takes typed values. It binds through a child CUIParam "ui-param" that it makes from its own
// attributes (bridge, group-selector, or shared-attribute with shared-attribute-name), optionally a
// second one "ui-param-def" on the default bridge "bridge-def", and, with needs-ui-param-controller,
// a CUIParamController "ui-param-controller" that its presses, moves, releases (unless
// is-ui-param-controller-drag-disabled) and wheel notches go to, so the number drags like its knob.
//
// The shown text is the element's value text, else the attribute default-value, else the default
// bridge's text for the element. The readout is disabled while its UI parameter is inactive or no
// element is set (-1). Entered text that differs from the value text is written as one change (one
// undo step); a readout with neither bridge nor shared attribute takes it as its title. A readout of
// a value filters no character and cuts no entered text to the length it shows: the parameter reads
// the text whole, with the unit the values are given in, or leaves the value.
//
// Editor thread only.

#include "UI/CTextView.h"
#include "UI/CUIParamUpdateHandler.h"

namespace kep {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    using CTextView::operator new;
    using CTextView::operator delete;

    CReadOut() = default;
    ~CReadOut() override = default;

    // The text view's names, then "element".
    static void describeClass(CObjectClassInfo& info);

    // The text view's init, then the children "ui-param", "ui-param-controller" and "ui-param-def".
    CError* init() override;
    // The text view's initChilds, then the attribute element.
    CError* initChilds() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    // The user finished entering text: applies it, then the text view's "text-changed".
    CError* notifyTextChanged() override;
    // The clipboard's text as an entered value, also when the user types only through the edit box.
    CError* onPaste() override;
    // accept-chars, except for a readout of a value: that one reads an entered text whole and so
    // takes every character, since one dropped would join those around it into another number
    // ("1e3" is no 13); a text that is no value leaves the value as it was.
    CString acceptedChars() override;
    // max-paragraph-length, and for a readout of a value with a unit room for a blank and the unit
    // after the longest value it shows: a value is typed back as the host shows it ("-12.5 dB", and
    // "12.5 kHz" for "12.5k"). A longer text stops at the edit box's end, where the user sees it.
    std::int32_t editboxMaxLength() override;
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    // Refreshes the text whatever the range.
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;
    virtual CError* attrElement(const CAttrValue& value);

    // Shows element (-1: none); nothing without a UI parameter or for the same element.
    CError* setElement(std::int32_t element);
    // Disabled exactly while the UI parameter is inactive or no element is set.
    CError* updateDisabled();

    std::int32_t getElementIndex() const noexcept { return m_elementIndex; }
    bool hasSharedAttribute() const noexcept { return m_hasSharedAttribute; }
    bool isParamDragDisabled() const noexcept { return m_isParamDragDisabled; }
    const CString& getValueText() const noexcept { return m_valueText; }
    CUIParam* getUIParam() const noexcept { return m_uiParam; }
    CUIParam* getUIParamDef() const noexcept { return m_uiParamDef; }
    CUIParamController* getController() const noexcept { return m_controller; }

private:
    // Applies typed as the entered text (see notifyTextChanged), then sends "text-changed".
    CError* enterText(const CString& typed);
    // Whether the UI parameter reads an entered text whole as a value.
    bool readsValueText() const;
    // The value text with its fallbacks, shown as the title.
    CError* refreshText();
    // The element's value text of param (current group, component 0); empty without an element.
    CString valueTextOf(CUIParam* param) const;
    // Whether pointer gestures go to the controller.
    bool forwardsDrags() const noexcept { return m_controller != nullptr && !m_isParamDragDisabled; }

    CString m_valueText;
    std::int32_t m_elementIndex = 0;
    bool m_hasSharedAttribute = false;
    bool m_isParamDragDisabled = false;
    CUIParam* m_uiParam = nullptr;    // "ui-param", not owned
    CUIParam* m_uiParamDef = nullptr; // "ui-param-def", not owned
    CUIParamController* m_controller = nullptr;
};

} // namespace kep
