#include "UI/Controls/CReadOut.h"

#include "Audio/VST/ModuleDescription.h"
#include "UI/CURLOpener.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace glent::test {
namespace {

// A readout whose "element" setter fails when asked to.
class FailingReadOut : public kep::CReadOut {
public:
    kep::CError* attrElement(const kep::CAttrValue& value) override
    {
        if (value.getInt() < 0) {
            return kep::makeError(nullptr, kep::CString("test"), 1, getFullName(), kep::CString("bad element"));
        }
        return kep::CReadOut::attrElement(value);
    }
};

// A last-check-date view whose "check" fails.
class FailingLastCheckDate : public kep::CLastCheckDate {
public:
    kep::CError* onCheck() override
    {
        return kep::makeError(nullptr, kep::CString("test"), 1, getFullName(), kep::CString("check failed"));
    }
};

// How many lines of an error name the unit path (as "path(line)").
int traceLinesOf(const std::vector<std::string>& lines, const std::string& path)
{
    int traces = 0;
    for (const std::string& line : lines) {
        traces += line.find(path + "(") != std::string::npos ? 1 : 0;
    }
    return traces;
}

class ReadOutTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        TextViewFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:failing-readout", &kep::createObject<FailingReadOut>, &kep::CReadOut::describeClass},
            {"test:failing-last-check-date", &kep::createObject<FailingLastCheckDate>,
             &kep::CLastCheckDate::describeClass},
            {"ui:last-check-date", &kep::createObject<kep::CLastCheckDate>, &kep::CLastCheckDate::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
    }
};

TEST(ReadOutAltConstructionTest, ReusedBlockStartsFromTheConstructorsValues)
{
    alignas(std::max_align_t) unsigned char block[sizeof(kep::CReadOutAlt)];
    std::memset(block, 0xFF, sizeof block);
    auto* alt = ::new (static_cast<void*>(block)) kep::CReadOutAlt();
    EXPECT_EQ(alt->getCursorPosition(), -1);
    EXPECT_EQ(alt->getSelectionStart(), -1);
    EXPECT_EQ(alt->getSelectionEnd(), -1);
    EXPECT_EQ(alt->getAlignmentH(), -1);
    EXPECT_EQ(alt->getAlignmentV(), -1);
    EXPECT_EQ(alt->getMaxParagraphLength(), -1);
    EXPECT_EQ(alt->getHistory().index, -1);
    EXPECT_EQ(alt->getHistory().snapshots.count(), 0);
    EXPECT_EQ(alt->getSavedHistory().index, -1);
    EXPECT_EQ(alt->getSavedHistory().snapshots.count(), 0);
    EXPECT_TRUE(alt->isCursorShown());
    EXPECT_TRUE(alt->getText().isEmpty());
    EXPECT_TRUE(alt->getTextAtEditStart().isEmpty());
    EXPECT_TRUE(alt->getTabGroupPath().isEmpty());
    EXPECT_TRUE(alt->getWordBreakChars().isEmpty());
    EXPECT_EQ(alt->getGlyphOffsetCount(), 0);
    EXPECT_FALSE(alt->isNamedMode());
    EXPECT_FALSE(alt->isHandlerActive());
    EXPECT_EQ(alt->getSlotCount(), 0);
    EXPECT_EQ(alt->getNextSlotIndex(), 0);
    alt->~CReadOutAlt();
}

TEST(ReadOutAltConstructionTest, NewReadOutStartsAtZero)
{
    std::unique_ptr<kep::CReadOut> readout(new kep::CReadOut());
    EXPECT_EQ(readout->getElementIndex(), 0);
    EXPECT_FALSE(readout->hasSharedAttribute());
    EXPECT_FALSE(readout->isParamDragDisabled());
    EXPECT_FALSE(readout->isNamedMode());
    EXPECT_TRUE(readout->disableIfAbsent);
    EXPECT_TRUE(readout->disableIfInactive);
    EXPECT_FALSE(readout->allowAbsent);
}

TEST(ReadOutAltConstructionTest, AltDescriptorHoldsTheViewsNamesAndNoneOfTheTextViews)
{
    kep::CObjectClassInfo alt;
    kep::CReadOutAlt::describeClass(alt);
    kep::CObjectClassInfo view;
    kep::CView::describeClass(view);
    kep::CObjectClassInfo text;
    kep::CTextView::describeClass(text);
    for (auto* n = view.attrHandlers.first(); n != nullptr; n = view.attrHandlers.next(n)) {
        EXPECT_NE(alt.attrHandlers.find(n->key), nullptr) << n->key.data8();
    }
    for (auto* n = view.eventHandlers.first(); n != nullptr; n = view.eventHandlers.next(n)) {
        EXPECT_NE(alt.eventHandlers.find(n->key), nullptr) << n->key.data8();
    }
    for (const char* own : {"is-paragraph-selectable", "paragraph-spacing", "max-text-height"}) {
        EXPECT_EQ(alt.attrHandlers.find(kep::CString(own)), nullptr) << own;
    }
    EXPECT_EQ(alt.eventHandlers.find(kep::CString("text-source-update")), nullptr);
    EXPECT_EQ(alt.attrHandlers.count(), view.attrHandlers.count() + 6);
    EXPECT_EQ(alt.eventHandlers.count(), view.eventHandlers.count() + 4);
}

TEST(ReadOutAltConstructionTest, NewLastCheckDateStartsEmptyWithAnUnsetLink)
{
    std::unique_ptr<kep::CLastCheckDate> view(new kep::CLastCheckDate());
    EXPECT_TRUE(view->getLastCheckDate().isEmpty());
    EXPECT_TRUE(view->getTitleTemplate().isEmpty());
    const kep::CTarget<kep::CURLOpener*>& link = view->getUrlOpener();
    EXPECT_EQ(link.getOwner(), nullptr);
    EXPECT_EQ(link.getChangeReceiver(), nullptr);
    EXPECT_FALSE(link.isLogMissing());
    EXPECT_TRUE(link.getFixedTargetName().isEmpty());
    EXPECT_TRUE(link.getNameAttr().isEmpty());
    EXPECT_TRUE(link.getChangeEvent().isEmpty());
    EXPECT_EQ(link.getListenEvents().count(), 0);
}

TEST(ReadOutAltConstructionTest, ProductTagsCreateTheirClasses)
{
    using Check = bool (*)(kep::CObject*);
    const std::map<std::string, Check> expected = {
        {"ui:last-check-date", [](kep::CObject* o) { return dynamic_cast<kep::CLastCheckDate*>(o) != nullptr; }},
        {"ui:readout", [](kep::CObject* o) { return dynamic_cast<kep::CReadOut*>(o) != nullptr; }},
        {"ui:readout-alt", [](kep::CObject* o) { return dynamic_cast<kep::CReadOutAlt*>(o) != nullptr; }},
        {"ui:textview", [](kep::CObject* o) { return dynamic_cast<kep::CTextView*>(o) != nullptr; }},
    };
    std::map<std::string, int> found;
    for (const kep::CreatorEntry* e = kep::glentUICreators; e->creator != nullptr; ++e) {
        const auto it = expected.find(e->tag);
        if (it != expected.end()) {
            std::unique_ptr<kep::CObject> object(e->creator());
            EXPECT_TRUE(it->second(object.get())) << e->tag;
            ++found[e->tag];
        }
    }
    for (const auto& [tag, check] : expected) {
        EXPECT_EQ(found[tag], 1) << tag;
    }
}

TEST_F(ReadOutTest, FailingElementSetterGainsOneTraceLineOfTheReadOut)
{
    auto* readout = static_cast<FailingReadOut*>(make(window, "r", {{"title", "1"}}, "test:failing-readout"));
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(set(readout, "element", "2").empty());
    const std::vector<std::string> lines = set(readout, "element", "-1");
    EXPECT_EQ(traceLinesOf(lines, "UI/Controls/CReadOut"), 1);
    EXPECT_EQ(lines.front(), "bad element");
}

TEST_F(ReadOutTest, FailingCheckGainsOneTraceLineOfTheLastCheckDateView)
{
    kep::CObject* view = make(window, "d", {{"title", "never"}}, "test:failing-last-check-date");
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> lines = takeLines(view->runEvent(kep::CString("check")));
    EXPECT_EQ(traceLinesOf(lines, "UI/Controls/CLastCheckDate"), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "check failed");
}

TEST_F(ReadOutTest, LastCheckDateShowsItsTitleAndChecksWithoutError)
{
    auto* view = dynamic_cast<kep::CLastCheckDate*>(make(window, "d", {{"title", "never"}}, "ui:last-check-date"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), std::vector<std::string>{"never"});
    EXPECT_TRUE(takeLines(view->runEvent(kep::CString("check"))).empty());
}

} // namespace
} // namespace glent::test
