/*
 * Keeps a text view's title in step with one element of a bound parameter and turns entered text
 * back into parameter changes. init creates the parameter children, whose registration fills
 * m_uiParam and m_uiParamDef by name; initChilds then sets the element, which brings the first
 * disabled state and the first text. Typed text and pasted values meet in enterText, which writes
 * between beginChange and endChange, and the resulting change returns through onUIParamChanged to
 * refreshText, which writes the title. Mouse gestures go to the optional controller first and then
 * to the text view.
 */
#include "UI/Controls/CReadOut.h"

#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"

namespace kep {

namespace {

constexpr const char* kCReadOutSourcePath = "UI/Controls/CReadOut";

} // namespace

void CReadOut::describeClass(CObjectClassInfo& info)
{
    CTextView::describeClass(info);
    info.addAttr<&CReadOut::attrElement>("element");
}

CError* CReadOut::init()
{
    if (CError* err = CTextView::init()) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    // The member starts at 0, so without this setElement(0) from initChilds would count as no
    // change and leave the text and the disabled state unset.
    m_elementIndex = -1;
    const CString bridge = getAttrString("bridge");
    const CString bridgeDef = getAttrString("bridge-def");
    const CString groupSelector = getAttrString("group-selector");
    const CString sharedAttribute = getAttrString("shared-attribute");
    m_isParamDragDisabled = getAttrBool("is-ui-param-controller-drag-disabled");
    m_hasSharedAttribute = !sharedAttribute.isEmpty();

    if (!bridge.isEmpty() || m_hasSharedAttribute) {
        CAttrMap attrs;
        attrs.setFromString("bridge", bridge);
        attrs.setFromString("group-selector", groupSelector);
        attrs.setFromString("shared-attribute", sharedAttribute);
        const CString sharedName = getAttrString("shared-attribute-name");
        if (!sharedName.isEmpty()) {
            CString reference("{*/");
            reference.append(sharedAttribute);
            reference.append(CString(" "));
            reference.append(sharedName);
            reference.append(CString("}"));
            attrs.setFromString("shared-attribute-value", reference);
        }
        // Its registration stores it in m_uiParam.
        CUIParam* param = nullptr;
        if (CError* err = createChild(param, getAttrString("ui-param-tag"), CString("ui-param"), false, &attrs)) {
            return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
        }
        // The controller is given the parameter's full name, so the parameter child has to exist
        // before it.
        if (getAttrBool("needs-ui-param-controller") && param != nullptr) {
            CAttrMap controllerAttrs;
            controllerAttrs.setInt("is-vertical", getAttrBool("is-vertical-controller") ? 1 : 0);
            controllerAttrs.setFromString("ui-param", param->getFullName());
            controllerAttrs.setInt("update-fps", getAttrInt("update-fps"));
            CObject* made = nullptr;
            if (CError* err = createChild(made, getAttrString("ui-param-controller-tag"),
                                          CString("ui-param-controller"), false, &controllerAttrs)) {
                return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
            }
            m_controller = castObject<CUIParamController>(made);
        }
    }
    // Shares tag and group selector with the main parameter; the name "ui-param-def" is what lets
    // onUIParamRegistered tell the two apart.
    if (!bridgeDef.isEmpty()) {
        CAttrMap attrs;
        attrs.setFromString("bridge", bridgeDef);
        attrs.setFromString("group-selector", groupSelector);
        CUIParam* def = nullptr;
        if (CError* err = createChild(def, getAttrString("ui-param-tag"), CString("ui-param-def"), false, &attrs)) {
            return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CReadOut::initChilds()
{
    if (CError* err = CTextView::initChilds()) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    if (CError* err = setElement(getAttrInt("element"))) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOut::setElement(std::int32_t element)
{
    // Without a UI parameter the index is not stored either, so an element set too early has to be
    // set again once a parameter is registered.
    if (m_uiParam == nullptr || element == m_elementIndex) {
        return nullptr;
    }
    // Stored before the two calls below, since both work from m_elementIndex.
    m_elementIndex = element;
    if (CError* err = updateDisabled()) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    if (CError* err = refreshText()) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOut::updateDisabled()
{
    const bool disabled = m_uiParam == nullptr || !m_uiParam->isActive() || m_elementIndex < 0;
    if (CError* err = setDisabled(disabled)) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOut::attrElement(const CAttrValue& value)
{
    if (CError* err = setElement(value.getInt(0))) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- text ----

CString CReadOut::valueTextOf(CUIParam* param) const
{
    if (param == nullptr || m_elementIndex < 0) {
        return CString();
    }
    return param->getValueText(m_elementIndex, -1, -1, 0);
}

CError* CReadOut::refreshText()
{
    // Each fallback is tried when the text before it is empty. m_valueText may therefore hold a
    // default, which is why enterText compares with valueTextOf and not with this member.
    m_valueText = valueTextOf(m_uiParam);
    if (m_valueText.isEmpty()) {
        m_valueText = getAttrString("default-value");
        if (m_valueText.isEmpty()) {
            m_valueText = valueTextOf(m_uiParamDef);
        }
    }
    // Value texts come from the parameter (string parameters hold what users typed): shown as
    // they are, never read as attribute references.
    if (CError* err = setAttributeLiteral(CString("title"), m_valueText, true)) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOut::notifyTextChanged()
{
    // No wrapper means no text to read, which enterText treats as an emptied field and so replaces
    // by default-value.
    CTextWrapper* wrapper = getWrapper();
    if (wrapper == nullptr) {
        return enterText(CString());
    }
    // The layout has to be current before paragraph 0 is read, since the entered text is taken
    // from that line.
    wrapper->updateLayout();
    // The line keeps as many characters as the readout shows; a value is read whole, as it was set
    // (the edit box takes its unit too).
    const CTextParagraph& line = wrapper->paragraph(0);
    return enterText(readsValueText() ? line.rawText : line.text);
}

CError* CReadOut::enterText(const CString& typed)
{
    if (m_uiParam != nullptr && m_elementIndex < 0) {
        // An edit box may close after the element went away: nothing to write to, so the text
        // goes back to what the readout shows without an element.
        if (CError* err = refreshText()) {
            return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
        }
    } else if (m_uiParam != nullptr) {
        // Read before anything is written: it decides both what the title returns to and whether
        // there is a change at all.
        const CString current = valueTextOf(m_uiParam);
        // A copy, because typed may refer to the wrapper's own line, which the title write below
        // can replace.
        CString entered = typed;
        if (entered.isEmpty()) {
            entered = getAttrString("default-value");
        }
        // The title goes back to the old value before the parameter sees the text. If "abc" is
        // typed over "3.0 dB" and the parameter leaves its value, no change needs to come back:
        // the title already reads "3.0 dB". The default bridge's text stands in when the current
        // text is empty.
        const CString shown = m_uiParamDef == nullptr || !current.isEmpty() ? current : valueTextOf(m_uiParamDef);
        if (CError* err = setAttributeLiteral(CString("title"), shown, true)) {
            return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
        }
        // Confirming an unchanged text opens no change, so it leaves no empty undo step behind.
        if (entered != current) {
            // The change comes back through onUIParamChanged and shows the parsed value.
            m_uiParam->beginChange(false, -1, nullptr, false);
            m_uiParam->setValueText(m_elementIndex, entered, 0);
            m_uiParam->endChange(false);
        }
    } else if (!m_hasSharedAttribute) {
        if (CError* err = setAttributeLiteral(CString("title"), typed, true)) {
            return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
        }
    }
    // Reached from each branch above that did not fail, also when nothing was written to the
    // parameter.
    if (CError* err = CTextView::notifyTextChanged()) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

bool CReadOut::readsValueText() const
{
    return m_uiParam != nullptr && m_uiParam->readsValueText();
}

CString CReadOut::acceptedChars()
{
    return readsValueText() ? CString() : CTextView::acceptedChars();
}

std::int32_t CReadOut::editboxMaxLength()
{
    // With 5 characters shown and the unit "dB" the box takes 5 + 1 + 2 = 8. A limit of 0 or less
    // is passed on unchanged, since adding to it would turn it into a real limit.
    const std::int32_t shown = CTextView::editboxMaxLength();
    const CString unit = readsValueText() ? m_uiParam->unitLabel() : CString();
    return shown > 0 && !unit.isEmpty() ? shown + 1 + unit.length() : shown;
}

CError* CReadOut::onPaste()
{
    // A paste (from the copy/paste label) is the user's request to enter the clipboard's text as the
    // value. A value is read whole, so the text goes to it as it is, longer than the readout shows
    // or not.
    if (readsValueText()) {
        CString text;
        CClipboard::getText(text);
        if (CError* err = enterText(text)) {
            return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    // A read-only readout takes typing only in its edit box, but a paste is let through once.
    CTextWrapper* wrapper = getWrapper();
    // The flag is saved here and put back before err is looked at, so a paste that fails also
    // leaves the wrapper as it was.
    const std::uint8_t readOnly = wrapper != nullptr ? wrapper->isReadOnly : 0;
    if (wrapper != nullptr) {
        wrapper->isReadOnly = 0;
    }
    CError* err = CTextView::onPaste();
    if (wrapper != nullptr) {
        wrapper->isReadOnly = readOnly;
    }
    if (err != nullptr) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- mouse ----

CError* CReadOut::onMouseMove(CAttrMap& args)
{
    // The controller is told before the text view in all of these handlers, and the text view
    // still gets the event whether or not a drag is forwarded.
    if (forwardsDrags()) {
        m_controller->updateDrag(args.getBool("is-shift"), false, true);
    }
    if (CError* err = CTextView::onMouseMove(args)) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOut::onMousePress(CAttrMap& args)
{
    if (forwardsDrags()) {
        m_controller->beginDrag(1, m_elementIndex, 1, nullptr, false, false);
    }
    if (CError* err = CTextView::onMousePress(args)) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOut::onMouseRelease(CAttrMap& args)
{
    if (forwardsDrags()) {
        m_controller->endDrag();
    }
    if (CError* err = CTextView::onMouseRelease(args)) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOut::onMouseWheel(CAttrMap& args)
{
    // Asks for a controller but not for forwardsDrags: disabling parameter drags leaves the wheel
    // working.
    if (m_controller != nullptr) {
        m_controller->applyWheel(m_elementIndex, 1, args.getBool("is-shift"), args.getDouble("delta"));
    }
    if (CError* err = CTextView::onMouseWheel(args)) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- UI parameter notifications ----

void CReadOut::onUIParamRegistered(CUIParam* param)
{
    if (param == nullptr) {
        return;
    }
    // Called while init creates the children. Matching is by name, so a parameter child with
    // another name is ignored.
    static const CString uiParamName("ui-param");
    static const CString uiParamDefName("ui-param-def");
    if (param->getName() == uiParamName) {
        m_uiParam = param;
    } else if (param->getName() == uiParamDefName) {
        m_uiParamDef = param;
    }
}

void CReadOut::onUIParamActivated(CUIParam* param)
{
    // The default parameter's state does not matter here, since updateDisabled looks at m_uiParam
    // alone.
    if (param != nullptr && param == m_uiParam) {
        logAndFree(updateDisabled());
    }
}

void CReadOut::onUIParamDeactivated(CUIParam* param)
{
    // Same call as on activation: updateDisabled asks isActive for the state instead of being told
    // it.
    if (param != nullptr && param == m_uiParam) {
        logAndFree(updateDisabled());
    }
}

CError* CReadOut::onUIParamChanged(CUIParam*, std::int32_t, std::int32_t)
{
    // The parameter argument is ignored on purpose: a change of the default bridge can alter the
    // shown text too, when the fallback is in use.
    if (CError* err = refreshText()) {
        return makeError(err, kCReadOutSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
