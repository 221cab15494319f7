#pragma once
// The font builder's core: reads a font description, renders its face with FreeType and fills a
// CFont, whose own writer makes the ".fnt" file.
//
// A glyph is one image of one raw 1-byte layer: the coverage bitmap, placed so that the image's
// origin is the pen position on the baseline (x = bitmap left, y = -bitmap top), with the face's
// unrounded advance in layer pixels. Layers are made at the layer scale (pixels per point), so the
// face is rendered at points x scale pixels; the font's metrics are in points.

#include "Other/CFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fontbuild {

// What a description asks for; line numbers (from 1) for the messages of later steps.
struct FontDescription {
    std::string face;   // file name inside the font folder, e.g. "DejaVuSans.ttf"
    double points = 0.0; // size in points
    double scale = 2.0;  // layer scale: pixels per point
    int faceLine = 0;
};

// Parses a description; false with "line N: <reason>" in error.
bool parseDescription(const std::string& text, FontDescription& description, std::string& error);

// The code points a font holds: 32 to 126 and 160 to 255.
std::vector<std::uint32_t> fontCodePoints();

// One rendered glyph: coverage rows (width x height bytes, top row first), the bitmap's offset
// from the pen position (left, and top above the baseline) and the advance, all in pixels.
struct RenderedGlyph {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    double advance = 0.0;
    std::vector<std::uint8_t> coverage;
};

// A TrueType face opened at a size in pixels per em. Unhinted outlines and linear advances, so that
// the glyphs keep their design shapes at every layer scale.
class FaceRenderer {
public:
    FaceRenderer();
    ~FaceRenderer();
    FaceRenderer(const FaceRenderer&) = delete;
    FaceRenderer& operator=(const FaceRenderer&) = delete;

    // Opens the face file at pixelsPerEm; false with the reason in error.
    bool open(const std::string& path, double pixelsPerEm, std::string& error);
    // Renders a code point; false when the face has no glyph for it (error says why).
    bool render(std::uint32_t codePoint, RenderedGlyph& glyph, std::string& error);
    // The face's line metrics in pixels: ascender above, descender below the baseline (positive).
    double ascender() const;
    double descender() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Renders the font of a description from the faces in fontDir into font (glyphs and metrics);
// false with the reason in error (line errors name the description's line).
bool buildFont(const FontDescription& description, const std::string& fontDir, kep::CFont& font,
               std::string& error);

// The bytes of the font file (the product's CFont writer); false with the reason in error.
bool writeFont(kep::CFont& font, std::string& bytes, std::string& error);

} // namespace fontbuild
