#pragma once
// Text views for tests: the view fixture with the synthetic font "fonts.main" (addMainTestFont),
// value lists ("test:value-list"), a dynamic list double ("test:dyn-list") and text views made as
// the loader makes them.

#include "Core/CDataSet.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"
#include "UI/CDynListObject.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextWrapperTestSupport.h"
#include "UI/ViewResourceTestSupport.h"
#include "UI/ViewTestSupport.h"
#include "support/TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace glent::test {

// A dynamic list of one level whose items, disabled items and active item the test sets; list 0
// opens list 7 at item 1 when opensChild is set.
class TestDynList : public kep::CDynListObject {
public:
    std::int32_t getChildListId(std::int32_t listId, std::int32_t item) override
    {
        return opensChild && listId == 0 && item == 1 ? 7 : (listId < 0 ? 0 : -1);
    }
    void getItems(std::int32_t, kep::CStringList& out) override
    {
        out.clear();
        for (const std::string& item : items) {
            out.add(kep::CString(item.c_str()));
        }
    }
    std::int32_t getActiveItem(std::int32_t) override { return active; }
    void updateItemStates(std::int32_t listId, std::int32_t) override
    {
        ++stateUpdates;
        auto& states = itemStates(listId);
        for (std::int32_t index : disabled) {
            states.findOrInsert(index)->value.isDisabled = true;
        }
    }

    std::vector<std::string> items;
    std::vector<std::int32_t> disabled;
    std::int32_t active = -1;
    bool opensChild = false;
    int stateUpdates = 0;
};

// The text view set-up over a view fixture Base (ViewFixture, or one that opens whole windows).
template <class Base> class TextViewFixtureOn : public Base {
protected:
    using Base::add;
    using Base::build;
    using Base::make;
    using Base::shared;
    using Base::ui;
    using Base::window;

    void SetUp() override
    {
        Base::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"font", &kep::createObject<kep::CFontObject>, &kep::CFontObject::describeClass},
            {"imageset", &kep::createObject<kep::CImageSetObject>, &kep::CImageSetObject::describeClass},
            {"test:dyn-list", &kep::createObject<TestDynList>, &kep::describeObject},
            {"test:value-list", &kep::createObject<kep::CValueList>, &kep::describeObject},
            {"ui:textview", &kep::createObject<kep::CTextView>, &kep::CTextView::describeClass},
            {"ui:textview-p", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"ui:textview-br", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        ASSERT_NE(addMainTestFont(shared, dir), nullptr);
    }

    // The font object "shared::fonts.<name>" whose regular style is font; null on failure.
    kep::CFontObject* addFont(const char* name, kep::CFont& font) { return addTestFont(shared, dir, name, font); }

    // The font object "shared::fonts.<name>" with one style per (style name, font file) pair;
    // null on failure.
    kep::CFontObject* addFontFiles(const char* name, const std::vector<std::pair<std::string, std::string>>& styles)
    {
        return addTestFontFiles(shared, name, styles);
    }

    // The image set "shared::is.button" (addButtonTestImageSet).
    void addButtonImageSet() { ASSERT_NE(addButtonTestImageSet(shared, dir), nullptr); }

    void setWindowScale(double scale) { setTestWindowScale(window, scale); }

    // A text view under parent (the window when null) with the font and attrs; null on failure.
    kep::CTextView* textView(const Attrs& attrs, kep::CObject* parent = nullptr, const char* name = "t",
                             std::vector<NodeSpec> children = {})
    {
        Attrs all{{"font-name", "shared::fonts.main"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        return static_cast<kep::CTextView*>(
            build(parent != nullptr ? parent : window, NodeSpec{"ui:textview", name, all, std::move(children)}));
    }

    kep::CValueList* valueList(const char* name, const std::vector<std::string>& values)
    {
        auto* list = static_cast<kep::CValueList*>(make(ui, name, {}, "test:value-list"));
        setValues(list, values);
        return list;
    }
    static void setValues(kep::CValueList* list, const std::vector<std::string>& values)
    {
        kep::CStringList texts;
        for (const std::string& v : values) {
            texts.add(kep::CString(v.c_str()));
        }
        kep::CErrorPtr err(list->setValues(texts));
        EXPECT_EQ(err, nullptr);
    }

    // The display texts of the view's paragraphs, an unavailable one with a leading "!".
    static std::vector<std::string> texts(const kep::CTextView* view)
    {
        std::vector<std::string> out;
        const kep::CTextWrapper* w = view->getWrapper();
        for (std::int32_t i = 0; i < w->paragraphCount(); ++i) {
            const kep::CTextParagraph& p = w->paragraph(i);
            out.push_back((p.isUnavailable ? "!" : "") + std::string(p.text.data8()));
        }
        return out;
    }
    static std::vector<std::string> values(const kep::CValueList* list)
    {
        std::vector<std::string> out;
        for (const kep::CString* v : list->getValues()) {
            out.emplace_back(v->data8());
        }
        return out;
    }

    TempDir dir;
};

using TextViewFixture = TextViewFixtureOn<ViewFixture>;

} // namespace glent::test
