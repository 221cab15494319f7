#pragma once
// Synthetic fonts and image sets for view tests, written with the product's writers to a temporary
// folder and loaded through "font" and "imageset" objects under the shared root (both creators
// must be registered), and the window scale of a window root view.
//
// Image sets are described by a table: each image its index, size and layers (bytes per pixel,
// colour slot, one value for every pixel), and the named ranges.

#include "Core/ObjectTreeFixture.h"
#include "Other/BitmapTestSupport.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextWrapperTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {

// One raw layer: every pixel holds pixel, or, when pixels is not empty, the image's pixels row by
// row. A value is read by bytes per pixel as alpha (1), shade and alpha (2: [0] and [3]) or red,
// green, blue and alpha (4). fillShade is the ramp entry a fill in the layer's colour takes.
struct TestLayerSpec {
    std::int32_t bytesPerPixel = 1;
    std::int32_t colorSlot = 0;
    Pixel pixel{255, 255, 255, 255};
    std::vector<Pixel> pixels;
    std::int32_t fillShade = 255;
};

// An image at index of width x height pixels, made for layer scale.
struct TestImageSpec {
    std::int32_t index = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<TestLayerSpec> layers{TestLayerSpec{}};
    double scale = 1.0;
};

struct TestRangeSpec {
    std::string name;
    std::int32_t first = 0;
    std::int32_t last = -1;
};

struct TestImageSetSpec {
    std::vector<TestImageSpec> images;
    std::vector<TestRangeSpec> ranges;
};

// A child of parent made by tag and initialised; null (failure reported) when that fails.
inline kep::CObject* addInitialisedChild(kep::CObject* parent, const char* name, const char* tag = "core:object")
{
    kep::CObject* child = nullptr;
    kep::CError* err = parent->addChild(child, tag, name, false);
    if (err == nullptr && child != nullptr) {
        err = runInitPhases(child);
    }
    if (err != nullptr) {
        ADD_FAILURE() << kep::errorToText(err).data8();
        kep::freeError(err);
        return nullptr;
    }
    return child;
}

// parent's child name, made as a plain object when missing.
inline kep::CObject* folderObject(kep::CObject* parent, const char* name)
{
    kep::CObject* found = parent->findObject(kep::CString(name));
    return found != nullptr ? found : addInitialisedChild(parent, name);
}

inline kep::CImage* makeTestImage(const TestImageSpec& spec)
{
    auto* image = new kep::CImage;
    for (const TestLayerSpec& l : spec.layers) {
        kep::CImageLayer* layer = image->layers().addNew();
        layer->width = spec.width;
        layer->height = spec.height;
        layer->scale = spec.scale;
        layer->invScale = 1.0 / spec.scale;
        layer->bytesPerPixel = l.bytesPerPixel;
        layer->colorSlot = l.colorSlot;
        layer->fillShade = l.fillShade;
        // Raw bytes in layer order: alpha; shade, alpha; blue, green, red, alpha.
        const auto raw = [&](const Pixel& p) -> std::vector<std::uint8_t> {
            switch (l.bytesPerPixel) {
            case 2:
                return {std::uint8_t(p[0]), std::uint8_t(p[3])};
            case 4:
                return {std::uint8_t(p[2]), std::uint8_t(p[1]), std::uint8_t(p[0]), std::uint8_t(p[3])};
            default:
                return {std::uint8_t(p[3])};
            }
        };
        const std::int32_t count = spec.width * spec.height;
        const std::int32_t bytes = count * l.bytesPerPixel;
        kep::CBuffer<std::uint8_t> pixels;
        pixels.alloc(bytes);
        for (std::int32_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const std::vector<std::uint8_t> value = raw(at < l.pixels.size() ? l.pixels[at] : l.pixel);
            std::copy(value.begin(), value.end(), pixels.data() + i * l.bytesPerPixel);
        }
        layer->setOwnedPixels(static_cast<kep::CBuffer<std::uint8_t>&&>(pixels), bytes);
    }
    return image;
}

// The image set "shared::is.<name>" made from spec; null on failure.
inline kep::CImageSetObject* addTestImageSet(kep::CObject* shared, const TempDir& dir, const char* name,
                                             const TestImageSetSpec& spec)
{
    kep::CImageSet set;
    for (const TestImageSpec& image : spec.images) {
        set.setImage(image.index, makeTestImage(image));
    }
    for (const TestRangeSpec& range : spec.ranges) {
        set.setRange(kep::CString(range.name.c_str()), range.first, range.last);
    }
    const std::string path = dir.file(std::string(name) + ".is");
    kep::CErrorPtr saved(set.save(kep::CString(path.c_str())));
    EXPECT_EQ(saved, nullptr);
    kep::CObject* folder = folderObject(shared, "is");
    auto* object = folder != nullptr
                       ? dynamic_cast<kep::CImageSetObject*>(addInitialisedChild(folder, name, "imageset"))
                       : nullptr;
    if (object == nullptr || saved != nullptr) {
        return nullptr;
    }
    kep::CErrorPtr loaded(object->setAttribute(kep::CString("file"), kep::CString(path.c_str()), true));
    EXPECT_EQ(loaded, nullptr);
    return loaded == nullptr && object->imageSet() != nullptr ? object : nullptr;
}

// The image set "shared::is.button": "GlyphClose" (8 x 4), "HR" (50 x 2), "DynListArrow" (4 x 4)
// and "Remove" (6 x 8), each one layer of 1-byte pixels.
inline kep::CImageSetObject* addButtonTestImageSet(kep::CObject* shared, const TempDir& dir)
{
    return addTestImageSet(shared, dir, "button",
                           {{{0, 8, 4}, {1, 50, 2}, {2, 4, 4}, {3, 6, 8}},
                            {{"GlyphClose", 0, 0}, {"HR", 1, 1}, {"DynListArrow", 2, 2}, {"Remove", 3, 3}}});
}

// The font object "shared::fonts.<name>" with one style per (style name, font file) pair; null on
// failure.
inline kep::CFontObject* addTestFontFiles(kep::CObject* shared, const char* name,
                                          const std::vector<std::pair<std::string, std::string>>& styles)
{
    kep::CObject* fonts = folderObject(shared, "fonts");
    auto* font = fonts != nullptr ? dynamic_cast<kep::CFontObject*>(addInitialisedChild(fonts, name, "font")) : nullptr;
    if (font == nullptr) {
        return nullptr;
    }
    for (const auto& [style, file] : styles) {
        kep::CObject* child = addInitialisedChild(font, style.c_str());
        if (child == nullptr) {
            return nullptr;
        }
        kep::freeError(child->setAttribute(kep::CString("is-font-style"), kep::CString("true"), true));
        kep::freeError(child->setAttribute(kep::CString("file"), kep::CString(file.c_str()), true));
    }
    // The font object reads its styles at initChilds.
    kep::CErrorPtr loaded(font->initChilds());
    EXPECT_EQ(loaded, nullptr);
    return loaded == nullptr ? font : nullptr;
}

// The font object "shared::fonts.<name>" whose regular style is font; null on failure.
inline kep::CFontObject* addTestFont(kep::CObject* shared, const TempDir& dir, const char* name, kep::CFont& font)
{
    const std::string path = dir.file(std::string(name) + ".fnt");
    kep::CErrorPtr saved(font.save(kep::CString(path.c_str())));
    EXPECT_EQ(saved, nullptr);
    return saved == nullptr ? addTestFontFiles(shared, name, {{"regular", path}}) : nullptr;
}

// The font "shared::fonts.main": glyphs 32 to 126 and 164 of advance 6 and 1 x 1 pixel, ascent 7,
// descent 1.
inline kep::CFontObject* addMainTestFont(kep::CObject* shared, const TempDir& dir)
{
    kep::CFont font;
    for (std::int32_t c = 32; c < 127; ++c) {
        font.setImage(c, makeLayerImage(1, 1, 6.0));
    }
    font.setImage(164, makeLayerImage(1, 1, 6.0));
    font.ascent = 7.0;
    font.descent = 1.0;
    font.height = 8.0;
    return addTestFont(shared, dir, "main", font);
}

// The window's scale record and cells (as the renderer's scale update sets them).
inline void setTestWindowScale(kep::CView* window, double scale)
{
    kep::CWindowScale* record = window->getArea()->scale();
    record->windowScale = scale;
    record->windowScaleInv = 1.0 / scale;
    record->pixelScale = scale;
    record->pixelScaleInv = 1.0 / scale;
    window->getArea()->setScale(scale, scale);
}

} // namespace glent::test
