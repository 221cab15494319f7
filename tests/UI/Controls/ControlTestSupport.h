#pragma once
// Controls for tests: the paint fixture with every product creator that is not registered yet
// (controls by their product tags, "font" and "imageset"), the synthetic font
// "shared::fonts.main" (addMainTestFont), synthetic image sets "shared::is.<name>" from a table,
// palette colours, the window scale, controls built as the loader builds them, and frames
// prepared and painted as the renderer does, read back as text maps.

#include "Audio/VST/ModuleDescription.h"
#include "Other/CColor.h"
#include "UI/CImageSlot.h"
#include "UI/CSector.h"
#include "UI/ViewPaintTestSupport.h"
#include "UI/ViewResourceTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {

inline const Pixel kControlBackground{0, 0, 0, 255};

// The sector's pixels as text, one string per row: each pixel is the character legend gives its
// colour, '.' for background, '?' for any other colour.
inline std::vector<std::string> pixelMap(const kep::CSector& sector, const std::map<Pixel, char>& legend,
                                         const Pixel& background = kControlBackground)
{
    std::vector<std::string> rows;
    const kep::CLinearBitmap& bitmap = sector.bitmap;
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        std::string row;
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            const Pixel p = pixelOf(bitmap, x, y);
            const auto named = legend.find(p);
            row += named != legend.end() ? named->second : (p == background ? '.' : '?');
        }
        rows.push_back(row);
    }
    return rows;
}

template <class Base> class ControlFixtureOn : public Base {
protected:
    using Base::build;
    using Base::lastError;
    using Base::palette;
    using Base::shared;
    using Base::sharedData;
    using Base::window;

    void SetUp() override
    {
        Base::SetUp();
        ASSERT_EQ(registerMissingCreators(kep::glentPlainCreators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        ASSERT_NE(addMainTestFont(shared, dir), nullptr);
    }

    kep::CImageSetObject* addImageSet(const char* name, const TestImageSetSpec& spec)
    {
        return addTestImageSet(shared, dir, name, spec);
    }

    // The palette colour name: (red, green, blue) at opacity. Views resolve their colours when they
    // initialise and after palette updates, so set colours before building.
    void setColour(const char* name, int red, int green, int blue, double opacity = 1.0)
    {
        std::unique_ptr<kep::CColor> colour = plainColour(red, green, blue);
        colour->setOpacity(opacity);
        palette->setColor(kep::CString(name), colour.release());
    }

    void setWindowScale(double scale) { setTestWindowScale(window, scale); }

    // A control of tag under parent (the window when null), built as the loader builds it, as a T;
    // null (error in lastError) on failure.
    template <class T = kep::CView>
    T* control(const char* tag, const Attrs& attrs, const char* name = "c", kep::CObject* parent = nullptr,
               std::vector<NodeSpec> children = {})
    {
        kep::CObject* built =
            build(parent != nullptr ? parent : window, NodeSpec{tag, name, attrs, std::move(children)});
        T* typed = dynamic_cast<T*>(built);
        EXPECT_TRUE(built == nullptr || typed != nullptr) << tag << " is not of the expected class";
        return typed;
    }

    // Gives view its total and visible rectangles (window pixels; clip empty: the total) as a
    // layout pass delivers them.
    static void place(kep::CView* view, const kep::CRectD& total, const kep::CRectD& clip = {})
    {
        kep::CErrorPtr err(view->handleViewAreaUpdate(total, clip.isEmpty() ? total : clip));
        EXPECT_EQ(err, nullptr);
    }

    // Prepares view for a frame as the renderer does (drawn disabled while it or a parent view is
    // disabled, colour states, prepareDraw, then the queued images); prepareDraw's result.
    bool prepareFrame(kep::CView* view)
    {
        bool disabled = false;
        for (const kep::CView* v = view; v != nullptr && !disabled; v = v->getParentView()) {
            disabled = v->isDisabled();
        }
        view->setDrawnDisabled(disabled);
        view->prepareColorStates();
        const bool prepared = view->prepareDraw();
        view->setPreparedToDraw(prepared);
        sharedData->prepareImages(0);
        return prepared;
    }

    // Paints the prepared view into a sector at window pixel (x, y) of width x height over
    // background, clipped to the view's visible rectangle as the renderer clips it.
    static std::unique_ptr<kep::CSector> paintSector(kep::CView* view, std::int32_t x, std::int32_t y,
                                                     std::int32_t width, std::int32_t height,
                                                     const Pixel& background = kControlBackground)
    {
        auto sector = testSector(x, y, width, height, background);
        kep::CIntRect region;
        if (!kep::clipSlotToSector(*view->getImageSlot(0), *sector, region)) {
            return sector;
        }
        sector->clipRect = region;
        if (view->isPreparedToDraw()) {
            kep::CView::paint(view, sector.get());
        }
        return sector;
    }

    // place, prepareFrame and paintSector over the window pixels (0, 0) to the total rectangle's
    // bottom right corner.
    std::unique_ptr<kep::CSector> paintControl(kep::CView* view, const kep::CRectD& total, const kep::CRectD& clip = {},
                                               const Pixel& background = kControlBackground)
    {
        place(view, total, clip);
        prepareFrame(view);
        return paintSector(view, 0, 0, static_cast<std::int32_t>(total.x + total.width),
                           static_cast<std::int32_t>(total.y + total.height), background);
    }

    TempDir dir;
};

using ControlFixture = ControlFixtureOn<PaintFixture>;

} // namespace glent::test
