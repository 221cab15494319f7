#pragma once
// Buttons for tests: a button that records the choices it reports ("test:button", a CButton), a
// dynamic list that is a view ("test:button-list-view", items from its "items" attribute split at
// "|", with the items listed in "disabled-items" flagged in the item-state cache), the object data
// "ButtonItemLists.xml" (the value-list wrapper template "ui:dynlist-value-list" and the local popup
// template "test:button-popup" of the stand-in "test:button-popup-stub"), and view commands.

#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "UI/CDynList.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/Controls/CButton.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern const kep::CResourceTableEntry glentTestObjectData[];

namespace glent::test {

// A button that notes every "popup-result" it runs, then handles it as a button does.
class RecordingButton : public kep::CButton {
public:
    kep::CError* onPopupResult(kep::CAttrMap& args) override
    {
        results.push_back(args);
        return kep::CButton::onPopupResult(args);
    }
    // "index" of each result since the last call, with "text" after a colon when there is one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        for (const kep::CAttrMap& r : results) {
            std::string line = std::to_string(r.getInt("index", -100));
            if (r.get("text") != nullptr) {
                line += ":" + lowBytes(r.getString("text"));
            }
            out.push_back(line);
        }
        results.clear();
        return out;
    }
    std::vector<kep::CAttrMap> results;
};

// A stand-in popup window: names itself in "window" and counts its close requests.
class ButtonPopupStub : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        info.addEvent<&ButtonPopupStub::onCloseWindow>("close-window");
    }
    kep::CError* init() override
    {
        if (kep::CError* err = kep::CObject::init()) {
            return err;
        }
        return setAttribute(kep::CString("window"), getFullName(), false);
    }
    kep::CError* onCloseWindow()
    {
        ++closes;
        return nullptr;
    }
    int closes = 0;
};

// A view that is a dynamic list: list 0 holds "items" split at "|"; the indexes in
// "disabled-items" (split at "|") are flagged disabled in the item-state cache as they are fetched.
class ButtonListView : public kep::CView, public kep::CDynList {
public:
    using kep::CView::operator new;
    using kep::CView::operator delete;

    void getItems(std::int32_t listId, kep::CStringList& out) override
    {
        kep::CStringList items;
        getAttrString("items").split(items, U'|', false, true);
        kep::CStringList disabled;
        getAttrString("disabled-items").split(disabled, U'|', true, true);
        CItemStates& states = itemStates(listId);
        for (std::int32_t i = 0; i < items.count(); ++i) {
            out.add(*items[i]);
            states.findOrInsert(i)->value.isDisabled = false;
        }
        for (std::int32_t i = 0; i < disabled.count(); ++i) {
            states.findOrInsert(disabled[i]->toInt(-1))->value.isDisabled = true;
        }
    }
};

// The creators of the helpers above, and the data's templates in the shared root.
inline void addButtonTestSupport(kep::CObject* shared)
{
    static const kep::CreatorEntry creators[] = {
        {"test:button", &kep::createObject<RecordingButton>, &kep::CButton::describeClass},
        {"test:button-list-view", &kep::createObject<ButtonListView>, &kep::CView::describeClass},
        {"test:button-popup-stub", &kep::createObject<ButtonPopupStub>, &ButtonPopupStub::describeClass},
        {"", nullptr, nullptr},
    };
    ASSERT_EQ(registerMissingCreators(creators), nullptr);
    kep::CResourceReader::registerResources(glentTestObjectData);
    kep::CErrorPtr err(shared->loadXMLData(kep::CString("ButtonItemLists.xml"), true));
    ASSERT_EQ(err, nullptr);
}

// A view command of event that sets attr of its view to value.
inline NodeSpec buttonSetAttrCommand(const char* name, const char* event, const char* attr, const char* value)
{
    return {"ui:view-command", name, {{"on-event", event}, {"set-attr", attr}, {"set-attr-target", "."},
                                      {"set-attr-value", value}}, {}};
}

// A view command of event that toggles the view's "is-active".
inline NodeSpec buttonToggleCommand(const char* name, const char* event)
{
    return {"ui:view-command", name, {{"on-event", event}, {"toggle-attr", "is-active"}}, {}};
}

// A view command of event that runs handler on the view, with "popup-tag" = popupTag when given.
inline NodeSpec buttonRunCommand(const char* name, const char* event, const char* handler, const char* popupTag = "")
{
    NodeSpec spec{"ui:view-command", name, {{"on-event", event}, {"run-event", handler}, {"run-event-target", "."}}, {}};
    if (*popupTag != '\0') {
        spec.attrs.push_back({"run-event-params", "."});
        spec.attrs.push_back({"popup-tag", popupTag});
    }
    return spec;
}

// A value list ("ui:value-list-manual") with those texts.
inline kep::CValueList* buttonValueList(kep::CObject* parent, const char* name, const std::vector<std::string>& texts)
{
    kep::CObject* made = nullptr;
    kep::CErrorPtr err(parent->createChild(made, kep::CString("ui:value-list-manual"), kep::CString(name), false));
    EXPECT_EQ(err, nullptr);
    auto* list = dynamic_cast<kep::CValueList*>(made);
    if (list == nullptr) {
        return nullptr;
    }
    kep::CStringList values;
    for (const std::string& t : texts) {
        values.add(kep::CString(t.c_str()));
    }
    kep::CErrorPtr set(list->setValues(values));
    EXPECT_EQ(set, nullptr);
    return list;
}

} // namespace glent::test
