#pragma once
// Text views for tests: the view fixture with a synthetic font ("fonts.main": glyphs 32 to 126 of
// advance 6 and 1 x 1 pixel, ascent 7, descent 1), value lists ("test:value-list"), a dynamic list
// double ("test:dyn-list") and text views made as the loader makes them.

#include "Core/CDataSet.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextWrapperTestSupport.h"
#include "UI/ViewTestSupport.h"
#include "support/TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace glent::test {

// A dynamic list of one level whose items, disabled items and active item the test sets; list 0
// opens list 7 at item 1 when opensChild is set.
class TestDynList : public kep::CDynList {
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
    void updateItemStates(std::int32_t listId) override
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
template <class Base>
class TextViewFixtureOn : public Base {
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
        kep::CFont font;
        for (std::int32_t c = 32; c < 127; ++c) {
            font.setImage(c, makeLayerImage(1, 1, 6.0));
        }
        font.setImage(164, makeLayerImage(1, 1, 6.0));
        font.ascent = 7.0;
        font.descent = 1.0;
        font.height = 8.0;
        ASSERT_NE(addFont("main", font), nullptr);
    }

    // The font object "shared::fonts.<name>" whose regular style is font; null on failure.
    kep::CFontObject* addFont(const char* name, kep::CFont& font)
    {
        const std::string path = dir.file(std::string(name) + ".fnt");
        kep::CErrorPtr saved(font.save(kep::CString(path.c_str())));
        EXPECT_EQ(saved, nullptr);
        return addFontFiles(name, {{"regular", path}});
    }

    // The font object "shared::fonts.<name>" with one style per (style name, font file) pair;
    // null on failure.
    kep::CFontObject* addFontFiles(const char* name, const std::vector<std::pair<std::string, std::string>>& styles)
    {
        kep::CObject* fonts = shared->findObject(kep::CString("fonts"));
        if (fonts == nullptr) {
            fonts = add(shared, "fonts");
        }
        auto* object = dynamic_cast<kep::CFontObject*>(add(fonts, name, "font"));
        if (object == nullptr) {
            return nullptr;
        }
        for (const auto& [style, file] : styles) {
            kep::CObject* child = add(object, style.c_str());
            kep::freeError(child->setAttribute(kep::CString("is-font-style"), kep::CString("true"), true));
            kep::freeError(child->setAttribute(kep::CString("file"), kep::CString(file.c_str()), true));
        }
        kep::CErrorPtr loaded(object->initChilds());
        EXPECT_EQ(loaded, nullptr);
        return loaded == nullptr ? object : nullptr;
    }

    // The image set "shared::is.button": "GlyphClose" (8 x 4), "HR" (50 x 2), "DynListArrow" (4 x 4)
    // and "Remove" (6 x 8), each one layer of 1-byte pixels.
    void addButtonImageSet()
    {
        kep::CImageSet buttons;
        const char* names[] = {"GlyphClose", "HR", "DynListArrow", "Remove"};
        const std::int32_t sizes[][2] = {{8, 4}, {50, 2}, {4, 4}, {6, 8}};
        for (std::int32_t i = 0; i < 4; ++i) {
            buttons.setImage(i, makeLayerImage(sizes[i][0], sizes[i][1]));
            buttons.setRange(kep::CString(names[i]), i, i);
        }
        const std::string path = dir.file("button.is");
        kep::CErrorPtr saved(buttons.save(kep::CString(path.c_str())));
        ASSERT_EQ(saved, nullptr);
        kep::CObject* is = add(shared, "is");
        kep::CObject* button = add(is, "button", "imageset");
        kep::CErrorPtr loaded(button->setAttribute(kep::CString("file"), kep::CString(path.c_str()), true));
        ASSERT_EQ(loaded, nullptr);
    }

    // The window's scale record and cells (as the renderer's scale update sets them).
    void setWindowScale(double scale)
    {
        kep::CWindowScale* record = window->getArea()->scale();
        record->windowScale = scale;
        record->windowScaleInv = 1.0 / scale;
        record->pixelScale = scale;
        record->pixelScaleInv = 1.0 / scale;
        window->getArea()->setScale(scale, scale);
    }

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
