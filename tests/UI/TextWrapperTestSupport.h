#pragma once
// A text wrapper over a small synthetic font and image set, written with the product's writers to
// a temporary folder and loaded through the font and image-set objects of the shared tree.
//
// Font "fonts.main" (five styles, each loaded from its own file, so every face has its own glyph
// images): glyphs 32 to 126 and 164 with advance 6 (1 x 1 pixel), except "w" with advance 6.5;
// metrics ascent 5, descent 1, height 4. Font "fonts.boldonly": the bold style alone.
// Image set "is.button": slot 0 "LMB" (8 x 4), slot 1 "HR" (the rule, 50 x 2), slot 2 "Tall"
// (15 x 40 pixels at layer scale 2: 7.5 x 20 at window scale 1), slot 3 "Mid" (27 high at layer
// scale 4: 13.5 at window scale 2).

#include "UI/CTextWrapper.h"
#include "UI/Resources/ResourceObjectFixture.h"

#include <string>
#include <vector>

namespace glent::test {

// Records what the wrapper asks of its view.
class TextOwnerRecorder : public kep::CTextWrapperOwner {
public:
    double getWindowScale() const override { return scale; }
    void requestAreaUpdate() override { ++areaUpdates; }

    double scale = 1.0;
    int areaUpdates = 0;
};

// An image of one raw 1-byte layer: width x height pixels at (x, y), made for layer scale.
inline kep::CImage* makeLayerImage(std::int32_t width, std::int32_t height, double advance = 0.0, double scale = 1.0,
                                   std::int32_t x = 0, std::int32_t y = 0)
{
    auto* image = new kep::CImage;
    kep::CImageLayer* layer = image->layers().addNew();
    layer->width = width;
    layer->height = height;
    layer->x = x;
    layer->y = y;
    layer->scale = scale;
    layer->invScale = 1.0 / scale;
    layer->advance = advance;
    layer->bytesPerPixel = 1;
    const std::int32_t bytes = width * height;
    kep::CBuffer<std::uint8_t> pixels;
    pixels.alloc(bytes);
    std::fill_n(pixels.data(), bytes, std::uint8_t{255});
    layer->setOwnedPixels(static_cast<kep::CBuffer<std::uint8_t>&&>(pixels), bytes);
    return image;
}

class TextWrapperFixture : public ResourceObjectFixture {
protected:
    static constexpr std::int32_t kFallback = 164;

    void SetUp() override
    {
        ResourceObjectFixture::SetUp();
        kep::CFont font;
        for (std::int32_t c = 32; c < 127; ++c) {
            font.setImage(c, makeLayerImage(1, 1, c == 'w' ? 6.5 : 6.0));
        }
        font.setImage(kFallback, makeLayerImage(1, 1, 6.0));
        font.ascent = 5.0;
        font.descent = 1.0;
        font.height = 4.0;
        const std::string fontFile = save(font, "main.fnt");

        kep::CObject* fonts = add(shared, "fonts");
        mainFont = makeFontObject(fonts, "main", {"bold", "bold-italic", "italic", "regular", "superscript"}, fontFile);
        boldOnlyFont = makeFontObject(fonts, "boldonly", {"bold"}, fontFile);

        kep::CImageSet buttons;
        buttons.setImage(0, makeLayerImage(8, 4));
        buttons.setImage(1, makeLayerImage(50, 2));
        buttons.setImage(2, makeLayerImage(15, 40, 0.0, 2.0));
        buttons.setImage(3, makeLayerImage(10, 27, 0.0, 4.0));
        buttons.setRange(kep::CString("LMB"), 0, 0);
        buttons.setRange(kep::CString("HR"), 1, 1);
        buttons.setRange(kep::CString("Tall"), 2, 2);
        buttons.setRange(kep::CString("Mid"), 3, 3);
        kep::CObject* is = add(shared, "is");
        kep::CObject* button = add(is, "button", "imageset");
        set(button, "file", save(buttons, "button.is"));

        ASSERT_EQ(wrapper.setFontObject(mainFont), nullptr);
    }

    kep::CFontObject* makeFontObject(kep::CObject* parent, const char* name, const std::vector<const char*>& styles,
                                     const std::string& file)
    {
        auto* font = dynamic_cast<kep::CFontObject*>(add(parent, name, "font"));
        for (const char* style : styles) {
            kep::CObject* child = add(font, style);
            set(child, "is-font-style", "true");
            set(child, "file", file);
        }
        kep::CError* err = font->initChilds();
        EXPECT_EQ(err, nullptr);
        kep::freeError(err);
        return font;
    }

    static kep::CImage* image(const char* range)
    {
        return kep::CImageSetObject::findImage(kep::CString("is.button"), kep::CString(range), false);
    }

    // The only line of paragraph 0 after a layout of text.
    const kep::CTextLine& layOut(const char* text)
    {
        wrapper.clearParagraphs();
        wrapper.addParagraph(kep::CString(text));
        wrapper.updateLayout();
        EXPECT_EQ(wrapper.paragraph(0).lines.count(), 1) << text;
        static const kep::CTextLine none{};
        return wrapper.paragraph(0).lines.count() > 0 ? *wrapper.paragraph(0).lines[0] : none;
    }

    // The records of paragraph index, lines joined by " | ": a character as itself (the fallback
    // glyph as "~") followed by its face, an image as its range name in angle brackets.
    std::string describe(std::int32_t index = 0) const
    {
        std::string out;
        const kep::CTextParagraph& para = wrapper.paragraph(index);
        for (std::int32_t j = 0; j < para.lines.count(); ++j) {
            if (j > 0) {
                out += " |";
            }
            for (const kep::CTextChar& rec : para.lines[j]->chars) {
                out += out.empty() ? "" : " ";
                out += describeRecord(rec);
            }
        }
        return out;
    }

    std::string describeRecord(const kep::CTextChar& rec) const
    {
        if (!rec.isFontChar) {
            for (const char* range : {"LMB", "HR", "Tall", "Mid"}) {
                if (rec.image == image(range)) {
                    return std::string("<") + range + ">";
                }
            }
            return "<?>";
        }
        for (std::int32_t f = 0; f < kep::CTextWrapper::kFaceCount; ++f) {
            const kep::CFont* face = wrapper.faces[f];
            if (face == nullptr) {
                continue;
            }
            for (std::int32_t c = 0; c < face->images().count(); ++c) {
                if (face->imageAt(c) == rec.image && rec.image != nullptr) {
                    return (c == kFallback ? std::string("~") : std::string(1, static_cast<char>(c))) +
                           std::to_string(f);
                }
            }
        }
        return "?";
    }

    kep::CFontObject* mainFont = nullptr;
    kep::CFontObject* boldOnlyFont = nullptr;
    TextOwnerRecorder owner;
    kep::CTextWrapper wrapper{&owner};
};

} // namespace glent::test
