// Text views edited end to end: raw presses, keys and wheels on a headless native view pass the
// window's input dispatch and reach the text view's handlers and its wrapper.

#include "UI/CTextView.h"

#include "Other/CFont.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CWindowSharedData.h"
#include "UI/InputTestSupport.h"
#include "UI/Resources/CFontObject.h"
#include "UI/TextWrapperTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using kep::platform::NamedKey;

// Drives edits through the headless back-end instead of calling the view's events, so a failure
// here can lie in the dispatch as well as in the text view. SetUp puts a font and one window in
// place; each test then adds fields with field() and sends screen coordinates, which is why the
// clicks add the window's origin of 100.
class TextViewDispatchTest : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"font", &kep::createObject<kep::CFontObject>, &kep::CFontObject::describeClass},
            {"test:value-list", &kep::createObject<kep::CValueList>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        // The "font" tag must be known before the add() below asks for an object of that type.
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        // Glyphs 32 to 126, 6 pixels apart; lines 8 pixels high.
        kep::CFont font;
        for (std::int32_t c = 32; c < 127; ++c) {
            // Equal advances let a test work out the caret from x: the boundary before character n
            // lies at 6 * n.
            font.setImage(c, makeLayerImage(1, 1, 6.0));
        }
        font.ascent = 7.0;
        font.descent = 1.0;
        font.height = 8.0;
        const std::string path = dir.file("main.fnt");
        // The font object takes its glyphs from a file path, so the font built in memory goes
        // through the temporary folder first.
        kep::CErrorPtr saved(font.save(kep::CString(path.c_str())));
        ASSERT_EQ(saved, nullptr);
        auto* object = dynamic_cast<kep::CFontObject*>(add(add(shared, "fonts"), "main", "font"));
        ASSERT_NE(object, nullptr);
        kep::CObject* regular = add(object, "regular");
        kep::freeError(regular->setAttribute(kep::CString("is-font-style"), kep::CString("true"), true));
        kep::freeError(regular->setAttribute(kep::CString("file"), kep::CString(path.c_str()), true));
        // Both attributes of "regular" have to be set by now, because this call loads the style
        // from them.
        kep::CErrorPtr loaded(object->initChilds());
        ASSERT_EQ(loaded, nullptr);

        // Focus losses count only after the window's focus guard time.
        sharedData->setClock(10.0);
        win = inputWindow("w", 100, 100, 200, 100);
        ASSERT_NE(win, nullptr);
    }

    // Adds a left- and top-aligned field, so text starts at the field's own corner. The layout
    // pass gives the new view its area before a test clicks on it.
    InputTextView* field(const char* name, int x, int y, Attrs more = {})
    {
        Attrs attrs{{"font-name", "shared::fonts.main"},
                    {"text-alignment", "left"},
                    {"text-alignment-v", "top"},
                    {"is-focusable", "true"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        InputTextView* view = textAt(win->getRootView(), name, x, y, 80, 20, attrs);
        relayout(win);
        return view;
    }

    void key(NamedKey named, char32_t ch = 0) { EXPECT_TRUE(backend.keyDown(nativeView(win), named, ch)); }
    void type(const char* text)
    {
        // The cast through unsigned char keeps bytes above 127 from turning into negative values
        // and then into huge character codes.
        for (; *text != '\0'; ++text) {
            key(NamedKey::None, static_cast<unsigned char>(*text));
        }
    }
    static std::string text(const kep::CTextView* view)
    {
        return lowBytes(view->getWrapper()->paragraph(0).text);
    }

    RecordingRenderer* win = nullptr;
    TempDir dir;
};

TEST_F(TextViewDispatchTest, ClickTypeAndEscapeRestoreTheText)
{
    InputTextView* t = field("t", 10, 10, {{"title", "abcd"}});
    ASSERT_NE(t, nullptr);
    // Between "b" and "c" of the text at window x 10.
    click(win, 100 + 10 + 13, 100 + 10 + 3);
    EXPECT_EQ(sharedData->getKeyFocusView(), t);
    EXPECT_EQ(t->getWrapper()->cursor.charIndex, 2);
    type("XY");
    key(NamedKey::Backspace);
    key(NamedKey::Left);
    type("Z");
    // Typing gives "abXYcd", Backspace "abXcd", Left puts the caret before "X", and "Z" lands
    // there.
    EXPECT_EQ(text(t), "abZXcd");

    key(NamedKey::Escape);
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    EXPECT_EQ(text(t), "abcd");
    EXPECT_TRUE(errorsOf(win).empty());
}

TEST_F(TextViewDispatchTest, ShiftArrowsSelectAndCtrlKeysCutAndPaste)
{
    InputTextView* t = field("t", 10, 10, {{"title", "one two"}});
    ASSERT_NE(t, nullptr);
    click(win, 100 + 10 + 1, 100 + 10 + 3); // before "o"
    // The third flag is Shift and the second is Ctrl. They stay held until the next setModifiers,
    // so End below is pressed with Ctrl down.
    backend.setModifiers({false, false, true});
    key(NamedKey::Right);
    key(NamedKey::Right);
    key(NamedKey::Right);
    backend.setModifiers({false, true, false});
    key(NamedKey::None, U'x');
    EXPECT_EQ(text(t), " two");
    key(NamedKey::End);
    key(NamedKey::None, U'v');
    EXPECT_EQ(text(t), " twoone");
    key(NamedKey::None, U'z');
    // Undo takes back the paste alone; the cut before it stays done. The shifted key then redoes
    // the paste.
    EXPECT_EQ(text(t), " two");
    backend.setModifiers({false, true, true});
    key(NamedKey::None, U'Z');
    EXPECT_EQ(text(t), " twoone");
    backend.setModifiers({});
}

TEST_F(TextViewDispatchTest, TabMovesTheFocusThroughTheGroupAndTheWheelEndsEditing)
{
    // The tag is the one SetUp registered for CValueList, the type of the list that keeps a tab
    // group's members.
    const Attrs group{{"tab-group", "form"}, {"value-list-manual-tag", "test:value-list"}};
    Attrs first = group;
    first.push_back({"title", "first"});
    Attrs second = group;
    second.push_back({"title", "second"});
    InputTextView* a = field("a", 10, 10, first);
    InputTextView* b = field("b", 10, 40, second);
    ASSERT_TRUE(a && b);
    click(win, 100 + 10 + 1, 100 + 10 + 3);
    ASSERT_EQ(sharedData->getKeyFocusView(), a);
    key(NamedKey::Tab);
    EXPECT_EQ(sharedData->getKeyFocusView(), b);
    // Focus by tab selects the whole text: typing replaces it.
    type("2");
    EXPECT_EQ(text(b), "2");

    // The wheel turns while b is being edited, and that ends the editing in the whole window.
    backend.scrollWheel(nativeView(win), -1.0);
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    EXPECT_TRUE(errorsOf(win).empty());
}

} // namespace
} // namespace glent::test
