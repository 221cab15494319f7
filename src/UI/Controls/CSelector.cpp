/*
 * Builds a row of buttons and keeps at most one of them active. The titles come from a linked list
 * or, without one, from a plain count, and a change of the list rebuilds the row. Each button's
 * mouse events run events on the selector through child commands, and the release event carries
 * the button's index, which becomes the selection. The selection is an index into the current
 * buttons, so a rebuild compares the title at that index before and after, and falls back to the
 * first button when its key differs.
 */
#include "UI/Controls/CSelector.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CValueList.h"

namespace kep {

namespace {

constexpr const char* kCSelectorSourcePath = "UI/Controls/CSelector";

// One row becomes one command child on every button: onEvent is heard on the button, runEvent is
// run on the selector. Each runEvent therefore has to be a name that describeClass registers.
struct CommandRow {
    const char* name;
    const char* onEvent;
    const char* runEvent;
    const char* forwardParams; // event arguments passed on, or null
};

// The button events the selector hears, each from one of the button's mouse events.
constexpr CommandRow kCommands[] = {
    {"cmd-release", "mouse-release", "button-released", nullptr},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r", nullptr},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r", nullptr},
    {"cmd-release-r", "mouse-release-r", "button-released-r", nullptr},
    {"cmd-enter", "mouse-enter", "button-enter", nullptr},
    {"cmd-exit", "mouse-exit", "button-exit", nullptr},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton", "xbutton"},
};

} // namespace

CSelector::~CSelector()
{
    m_separator = CString();
    m_titleList.reset();
    m_buttons.clear();
}

void CSelector::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CSelector::attrActiveButton>("active-button");
    info.addEvent<&CSelector::onButtonReleased>("button-released");
    info.addEvent<&CSelector::onButtonEnter>("button-enter");
    info.addEvent<&CSelector::onButtonExit>("button-exit");
    info.addEvent<&CSelector::onButtonCancelledR>("button-cancelled-r");
    info.addEvent<&CSelector::onButtonPressedR>("button-pressed-r");
    info.addEvent<&CSelector::onButtonReleasedR>("button-released-r");
    info.addEvent<&CSelector::onButtonXbutton>("button-xbutton");
    info.addEvent<&CSelector::onRebuildButtons>("rebuild-buttons");
}

// Passes null through, so a call's result can be wrapped directly in a return. The line is a
// parameter because __LINE__ has to expand at the caller.
CError* CSelector::trace(CError* err, std::int32_t line) const
{
    return err != nullptr ? makeError(err, kCSelectorSourcePath, line, getFullName()) : nullptr;
}

CError* CSelector::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return trace(err, __LINE__);
    }
    // Read before the first rebuild, because rebuildButtons splits the titles with it.
    m_separator = getAttrString("separator-char");
    m_titleList.init(this, emptyString, emptyString, nullptr, CString("button-title-list"));
    // A change of the list's values comes back through onRebuildButtons.
    m_titleList.listen(CString("values-changed"), CString("rebuild-buttons"));
    if (CError* err = rebuildButtons()) {
        return trace(err, __LINE__);
    }
    return trace(selectButton(getAttrInt("active-button"), false), __LINE__);
}

CError* CSelector::refreshActiveButton()
{
    return trace(selectButton(m_activeIndex, false), __LINE__);
}

// Walks all buttons so that the old one is switched off in the same pass that switches the new one
// on. An index that matches no button clears the selection: with 3 buttons, index 5 sets every
// "is-active" to 0 and leaves m_activeIndex at -1.
CError* CSelector::selectButton(std::int32_t index, bool)
{
    if (index == m_activeIndex) {
        return nullptr;
    }
    m_activeIndex = -1;
    for (std::int32_t i = 0; i < m_buttons.count(); ++i) {
        if (i == index) {
            m_activeIndex = i;
        }
        if (CError* err = m_buttons[i]->setAttrInt(CString("is-active"), i == index ? 1 : 0, true)) {
            return trace(err, __LINE__);
        }
    }
    return nullptr;
}

CError* CSelector::attrActiveButton(const CAttrValue& value)
{
    return trace(selectButton(value.getInt(0), false), __LINE__);
}

CError* CSelector::onButtonEnter(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonExit(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonCancelledR(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonPressedR(CAttrMap&)
{
    return nullptr;
}

// The index arrives from the "param" child that rebuildButtons puts under each button. The
// fallback -1 matches no button, so it clears the selection.
CError* CSelector::onButtonReleased(CAttrMap& args)
{
    return trace(selectButton(args.getString("index").toInt(-1), true), __LINE__);
}

CError* CSelector::onButtonReleasedR(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonXbutton(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onRebuildButtons()
{
    return trace(rebuildButtons(), __LINE__);
}

// The key is the text after the last separator, or the whole title if there is no separator. With
// "|", "a|b|7" has its last separator at 3, so the key starts at 4 and is "7".
CString CSelector::keyOf(const CString& realTitle) const
{
    if (m_separator.isEmpty()) {
        return realTitle;
    }
    const int at = realTitle.findLast(m_separator);
    return at < 0 ? realTitle : CString::initSubstring(realTitle, at + m_separator.length(), -1);
}

// Runs after a rebuild, when m_buttons already holds the new row. With separator "|", "Chats|7"
// turning into "Talks|7" at the active index keeps the selection, since both keys are "7";
// "News|3" there selects button 0. The selection doesn't follow a title that moved to another
// index.
CError* CSelector::checkActiveTitle(const CString& previousRealTitle)
{
    if (m_activeIndex < 0 || m_activeIndex >= m_buttons.count() || previousRealTitle.isEmpty()) {
        return nullptr;
    }
    const CString oldKey = keyOf(previousRealTitle);
    const CString newKey = keyOf(m_buttons[m_activeIndex]->getAttrString("real-title"));
    if (oldKey == newKey) {
        return nullptr;
    }
    // Differs from 0, so selectButton doesn't return early when button 0 was already the active
    // one.
    m_activeIndex = -2;
    return trace(selectButton(0, false), __LINE__);
}

CError* CSelector::rebuildButtons()
{
    CString previousRealTitle;
    for (std::int32_t i = 0; i < m_buttons.count(); ++i) {
        CObject* old = m_buttons[i];
        if (i == m_activeIndex) {
            // Saved now because the old buttons leave the list before checkActiveTitle needs the
            // title.
            previousRealTitle = old->getAttrString("real-title");
        }
        if (CError* err = old->setAttrInt(CString("is-hidden"), 1, true)) {
            return trace(err, __LINE__);
        }
        old->releaseBridged();
    }
    m_buttons.clear();

    // Counts only while no title list resolves; a resolved list replaces it with its own size,
    // even 0.
    std::int32_t count = getAttrInt("button-count");
    CStringList titles;
    if (CValueList* list = m_titleList.resolve()) {
        const CStringList& values = list->getValues();
        for (std::int32_t i = 0; i < values.count(); ++i) {
            titles.add(*values[i]);
        }
        count = titles.count();
    }

    // Attributes common to the whole row, copied into each button's own map below.
    CAttrMap shared;
    const CString& innerBorder = getAttrString("button-inner-border");
    if (!innerBorder.isEmpty()) {
        shared.setFromString("inner-border", innerBorder);
    }
    shared.setInt("is-right-click-allowed", getAttrBool("is-right-click-allowed") ? 1 : 0);
    shared.setFromString("placement", CString("left"));
    shared.setFromString("width", getAttrString("button-width"));
    for (const char* name : {"height", "color"}) {
        const CString& text = getAttrString(CString::concat(CString("button-"), CString(name)));
        if (!text.isEmpty()) {
            shared.setFromString(name, text);
        }
    }

    const CString& buttonTag = getAttrString("button-tag");
    const CString& paramsTag = getAttrString("run-event-params-tag");
    const CString& paramTag = getAttrString("param-data-tag");
    const CString& commandTag = getAttrString("view-command-tag");
    const CString placeholder("?");
    for (std::int32_t i = 0; i < count; ++i) {
        CAttrMap attrs(shared);
        // Set at creation because selectButton returns at once for an unchanged index and wouldn't
        // mark the new button.
        attrs.setInt("is-active", i == m_activeIndex ? 1 : 0);
        const CString& realTitle = i < titles.count() ? *titles[i] : placeholder;
        attrs.setLiteral("real-title", realTitle);
        // The button shows the part before the last separator, while "real-title" keeps the full
        // text for keyOf. "Inbox|12" gives cut 5 and the title "Inbox".
        const int cut = m_separator.isEmpty() ? -1 : realTitle.findLast(m_separator);
        attrs.setLiteral("title", cut < 0 ? realTitle : CString::initSubstring(realTitle, 0, cut));

        CString name("button");
        name.append(CString::initInt(i));
        CObject* button = nullptr;
        if (CError* err = createChild(button, buttonTag, name, true, &attrs)) {
            return trace(err, __LINE__);
        }
        CObject* params = nullptr;
        if (CError* err = button->createChild(params, paramsTag, CString("run-event-params"), true)) {
            return trace(err, __LINE__);
        }
        // Created before the commands, which all refer to this one parameter set by its full name.
        CAttrMap paramAttrs;
        paramAttrs.setFromString("attr", CString("index"));
        paramAttrs.setInt("value", i);
        CObject* param = nullptr;
        if (CError* err = params->createChild(param, paramTag, CString("param"), true, &paramAttrs)) {
            return trace(err, __LINE__);
        }
        for (const CommandRow& row : kCommands) {
            CAttrMap wiring;
            wiring.setFromString("on-event", CString(row.onEvent));
            wiring.setFromString("run-event", CString(row.runEvent));
            wiring.setLiteral("run-event-target", getFullName());
            wiring.setLiteral("run-event-params", params->getFullName());
            if (row.forwardParams != nullptr) {
                wiring.setFromString("run-event-forward-params", CString(row.forwardParams));
            }
            CObject* command = nullptr;
            if (CError* err = button->createChild(command, commandTag, CString(row.name), true, &wiring)) {
                return trace(err, __LINE__);
            }
        }
        m_buttons.add(button);
    }
    // An index that names no button any more would stay behind as a selection nobody sees.
    if (m_activeIndex >= m_buttons.count()) {
        m_activeIndex = -1;
    }

    if (CError* err = updateLayout()) {
        return trace(err, __LINE__);
    }
    if (CError* err = refreshActiveButton()) {
        return trace(err, __LINE__);
    }
    return trace(checkActiveTitle(previousRealTitle), __LINE__);
}

} // namespace kep
