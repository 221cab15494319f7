#include "FontBuilder.h"

#include "Core/CBuffer.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CImage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace fontbuild {

namespace {

std::string trim(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool parsePositive(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) && value > 0.0;
}

std::string lineError(int line, const std::string& reason)
{
    return "line " + std::to_string(line) + ": " + reason;
}

} // namespace

bool parseDescription(const std::string& text, FontDescription& description, std::string& error)
{
    description = FontDescription();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool hasPoints = false;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t hash = line.find('#');
        line = trim(hash == std::string::npos ? line : line.substr(0, hash));
        if (line.empty()) {
            continue;
        }
        const std::size_t blank = line.find_first_of(" \t");
        const std::string key = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : trim(line.substr(blank));
        if (key == "face") {
            if (value.empty() || value.find('/') != std::string::npos) {
                error = lineError(number, "'face' takes a file name of the font folder");
                return false;
            }
            description.face = value;
            description.faceLine = number;
        } else if (key == "points" || key == "scale") {
            double number_ = 0.0;
            if (!parsePositive(value, number_) || number_ > 1000.0) {
                error = lineError(number, "'" + key + "' takes a number above 0 and at most 1000");
                return false;
            }
            (key == "points" ? description.points : description.scale) = number_;
            hasPoints = hasPoints || key == "points";
        } else {
            error = lineError(number, "unknown keyword '" + key + "'");
            return false;
        }
    }
    if (description.face.empty() || !hasPoints) {
        error = lineError(number + 1, "the description needs a 'face' and a 'points' line");
        return false;
    }
    return true;
}

std::vector<std::uint32_t> fontCodePoints()
{
    std::vector<std::uint32_t> codes;
    for (std::uint32_t c = 32; c <= 126; ++c) {
        codes.push_back(c);
    }
    for (std::uint32_t c = 160; c <= 255; ++c) {
        codes.push_back(c);
    }
    return codes;
}

struct FaceRenderer::State {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    double pixelsPerEm = 0.0;
};

FaceRenderer::FaceRenderer()
    : m_state(std::make_unique<State>())
{
}

FaceRenderer::~FaceRenderer()
{
    if (m_state->face != nullptr) {
        FT_Done_Face(m_state->face);
    }
    if (m_state->library != nullptr) {
        FT_Done_FreeType(m_state->library);
    }
}

bool FaceRenderer::open(const std::string& path, double pixelsPerEm, std::string& error)
{
    if (m_state->library == nullptr && FT_Init_FreeType(&m_state->library) != 0) {
        error = "FreeType does not start";
        return false;
    }
    if (m_state->face != nullptr) {
        FT_Done_Face(m_state->face);
        m_state->face = nullptr;
    }
    if (FT_New_Face(m_state->library, path.c_str(), 0, &m_state->face) != 0) {
        m_state->face = nullptr;
        error = "cannot open the face " + path;
        return false;
    }
    if (!FT_IS_SCALABLE(m_state->face) || !std::isfinite(pixelsPerEm) || pixelsPerEm <= 0.0 || pixelsPerEm > 4000.0 ||
        FT_Set_Char_Size(m_state->face, 0, static_cast<FT_F26Dot6>(std::lround(pixelsPerEm * 64.0)), 72, 72) != 0) {
        error = "cannot set the face " + path + " to " + std::to_string(pixelsPerEm) + " pixels";
        return false;
    }
    m_state->pixelsPerEm = pixelsPerEm;
    return true;
}

bool FaceRenderer::render(std::uint32_t codePoint, RenderedGlyph& glyph, std::string& error)
{
    glyph = RenderedGlyph();
    FT_Face face = m_state->face;
    if (face == nullptr) {
        error = "no face is open";
        return false;
    }
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0) {
        error = "the face has no glyph for U+" + std::to_string(codePoint);
        return false;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0 ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        error = "cannot render the glyph of U+" + std::to_string(codePoint);
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.width = static_cast<std::int32_t>(bitmap.width);
    glyph.height = static_cast<std::int32_t>(bitmap.rows);
    if (glyph.width > 0 && glyph.height > 0) {
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
        for (std::int32_t row = 0; row < glyph.height; ++row) {
            const unsigned char* source = bitmap.pitch >= 0
                                              ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch
                                              : bitmap.buffer + static_cast<std::ptrdiff_t>(glyph.height - 1 - row) * -bitmap.pitch;
            std::memcpy(glyph.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(glyph.width),
                        source, static_cast<std::size_t>(glyph.width));
        }
    } else {
        glyph.width = glyph.height = 0;
    }
    // The linear advance is the design advance scaled without rounding (16.16 pixels).
    glyph.advance = static_cast<double>(slot->linearHoriAdvance) / 65536.0;
    return true;
}

double FaceRenderer::ascender() const
{
    const FT_Face face = m_state->face;
    return face == nullptr ? 0.0 : face->ascender * m_state->pixelsPerEm / face->units_per_EM;
}

double FaceRenderer::descender() const
{
    const FT_Face face = m_state->face;
    return face == nullptr ? 0.0 : -face->descender * m_state->pixelsPerEm / face->units_per_EM;
}

bool buildFont(const FontDescription& description, const std::string& fontDir, kep::CFont& font, std::string& error)
{
    FaceRenderer renderer;
    const double pixelsPerEm = description.points * description.scale;
    if (!renderer.open(fontDir + "/" + description.face, pixelsPerEm, error)) {
        error = lineError(description.faceLine, error);
        return false;
    }
    for (std::uint32_t code : fontCodePoints()) {
        RenderedGlyph glyph;
        if (!renderer.render(code, glyph, error)) {
            error = lineError(description.faceLine, error);
            return false;
        }
        // The face's own advance: the text layouts round it up to whole pixels at the window scale,
        // so that each glyph keeps at least the room the face gives it at every scale. An advance
        // rounded here to whole points would be off by a fraction at every other scale.
        auto* image = new kep::CImage;
        kep::CImageLayer* layer = image->layers().addNew();
        layer->init(0, glyph.width, glyph.height, glyph.left, -glyph.top, description.scale, glyph.advance, 0, 0, 0, 1,
                    -1, glyph.coverage.data(), 8);
        const auto size = static_cast<std::int32_t>(glyph.coverage.size());
        kep::CBuffer<std::uint8_t> pixels;
        if (size > 0) {
            pixels.alloc(size);
            std::memcpy(pixels.data(), glyph.coverage.data(), glyph.coverage.size());
        }
        layer->setOwnedPixels(static_cast<kep::CBuffer<std::uint8_t>&&>(pixels), size);
        font.setImage(static_cast<std::int32_t>(code), image);
    }
    // Metrics in points: the face's line ascender and descender, the body their sum.
    font.ascent = renderer.ascender() / description.scale;
    font.descent = renderer.descender() / description.scale;
    font.spareMetric = 0.0;
    font.height = font.ascent + font.descent;
    return true;
}

bool writeFont(kep::CFont& font, std::string& bytes, std::string& error)
{
    kep::CWriteSeqBuffer buffer;
    if (kep::CError* err = font.write(buffer)) {
        error = kep::CString::initNarrowCopy(kep::errorToText(err)).data8();
        kep::freeError(err);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(buffer.getSize()));
    buffer.copyTo(bytes.data());
    return true;
}

} // namespace fontbuild
