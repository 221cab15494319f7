/*
 * Turns a diameter into a table of anti-aliased disc stamps, and loads or stores such tables.
 * Building and reading both empty the brush first and then leave the stamps in one of two places:
 * the brush's own buffer, or a borrowed pointer into the stream's memory. table() and
 * tableLength() hide which one is in use, and writing goes through them, so a brush read in place
 * can be stored again. A brush without stamps is recognised by its null table, not by its size.
 */
#include "Other/CBrush.h"

#include "Other/GfxRound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kep {

namespace {
constexpr const char* kCBrushSourcePath = "Other/CBrush";

// Sample lines per pixel row: at 0.0125, 0.0375, ... 0.9875 of the row; 40 full chords give 255.
constexpr std::int32_t kSampleLines = 40;
constexpr double kSampleStep = 0.025;
constexpr double kSampleScale = 255.0 / kSampleLines;

// Callers check shift and size first, because a negative shift makes 1 << shift undefined. Within
// the limits the result is at most 64 x 64 x 16 x 16 = 1,048,576, which fits an int32.
std::int32_t stampTableLength(std::int32_t shift, std::int32_t size) noexcept
{
    const std::int32_t n = 1 << shift;
    return n * n * size * size;
}
} // namespace

void renderDiscStamp(std::int32_t size, std::uint8_t* out, std::int32_t rowStep, double diameter, double cx, double cy)
{
    const double r = diameter / 2.0;
    const double r2 = r * r;
    double sums[kBrushMaxSize];
    // sums has room for kBrushMaxSize columns, so a larger size is cut down before the loops index
    // it; a size of 0 or less writes nothing.
    size = std::clamp(size, 0, kBrushMaxSize);
    for (std::int32_t j = 0; j < size; ++j) {
        std::fill(sums, sums + size, 0.0);
        for (std::int32_t line = 0; line < kSampleLines; ++line) {
            const double dy = j + 0.0125 + line * kSampleStep - cy;
            const double dy2 = dy * dy;
            // A line that misses or just touches the disc has no chord. Written as a negation, the
            // test also skips a NaN distance.
            if (!(dy2 < r2)) {
                continue;
            }
            const double c = std::sqrt(r2 - dy2);
            const double left = cx - c;
            const double right = cx + c;
            for (std::int32_t k = 0; k < size; ++k) {
                // The part of the chord inside column k, negative when they do not meet. A chord
                // from 2.25 to 5.5 adds 0.75 to column 2, 1 to columns 3 and 4, and 0.5 to column
                // 5.
                const double len = std::min<double>(k + 1, right) - std::max<double>(k, left);
                if (len > 0.0) {
                    sums[k] += len;
                }
            }
        }
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(j) * rowStep;
        for (std::int32_t k = 0; k < size; ++k) {
            // A half covered pixel sums to 20, and 20 x 6.375 = 127.5 rounds to 128. Only size
            // bytes per row are written, so stamps lying side by side in a wider image leave each
            // other alone.
            row[k] = static_cast<std::uint8_t>(std::min<std::int64_t>(roundToInt64(sums[k] * kSampleScale), 255));
        }
    }
}

// The borrowed pointer is only dropped, never freed, as the brush does not own that memory. Size,
// shift and diameter keep their values, so callers must set them.
void CBrush::clear() noexcept
{
    m_directTable = nullptr;
    m_table.alloc(0);
}

const std::uint8_t* CBrush::table() const noexcept
{
    if (m_directTable != nullptr) {
        return m_directTable;
    }
    return m_table.size() > 0 ? m_table.data() : nullptr;
}

std::int32_t CBrush::tableLength() const noexcept
{
    if (m_directTable != nullptr) {
        return stampTableLength(m_shift, m_size);
    }
    return m_table.size();
}

void CBrush::build(std::int32_t shift, double diameter)
{
    clear();
    m_diameter = diameter;
    m_shift = shift;
    // The stamp count of a stroke divides by the diameter: anything but a finite positive one
    // leaves the brush without stamps.
    if (!std::isfinite(diameter) || !(diameter > 0.0)) {
        m_size = 0;
        m_stampOffset = 0.0;
        return;
    }
    // The extra pixel makes room for the sub-pixel shift, which is below 1: a diameter of 3.2
    // gives an edge of 5, and at shift 4 the disc reaches at most 3.2 + 15/16 = 4.1375. The limit
    // is compared as a double because a huge diameter would not fit the int32 cast.
    const double edge = std::ceil(1.0 + diameter);
    m_size = edge <= kBrushMaxSize ? static_cast<std::int32_t>(edge) : kBrushMaxSize;
    // Wider discs are cut to 15 px so that a stamp never exceeds 16 x 16.
    const double r = edge <= kBrushMaxSize ? diameter / 2.0 : 7.5;
    m_stampOffset = r - 0.5;
    if (shift < 0 || shift > kBrushMaxShift) {
        return;
    }
    const std::int32_t n = 1 << shift;
    const std::int32_t bandStride = m_size * n;
    m_table.alloc(stampTableLength(shift, m_size));
    std::uint8_t* table = m_table.data();
    for (std::int32_t sy = 0; sy < n; ++sy) {
        for (std::int32_t sx = 0; sx < n; ++sx) {
            // Skips sy bands of m_size rows, then sx stamps to the right. With size 5 and n = 16
            // the stride is 80, so stamp (sx 3, sy 2) starts at 2 x 5 x 80 + 3 x 5 = 815.
            std::uint8_t* stamp = table + static_cast<std::ptrdiff_t>(sy) * m_size * bandStride + sx * m_size;
            renderDiscStamp(m_size, stamp, bandStride, 2.0 * r, r + static_cast<double>(sx) / n,
                            r + static_cast<double>(sy) / n);
        }
    }
}

CError* CBrush::read(CInputStream& stream)
{
    clear();
    std::uint32_t length = 0;
    CError* err = stream.readValue(m_stampOffset);
    err = err ? err : stream.readValue(m_diameter);
    err = err ? err : stream.readValue(m_size);
    err = err ? err : stream.readValue(m_shift);
    err = err ? err : stream.readValue(length);
    if (err != nullptr) {
        m_size = 0;
        return makeError(err, kCBrushSourcePath, __LINE__);
    }
    // Stamping reads the table by these numbers, so they must describe it exactly.
    const char* problem = nullptr;
    // The ranges are tested before the length, so stampTableLength only sees values it can compute
    // with.
    if (m_size < 1 || m_size > kBrushMaxSize) {
        problem = "size not within 1 to 16";
    } else if (m_shift < 0 || m_shift > kBrushMaxShift) {
        problem = "shift not within 0 to 6";
    } else if (length != static_cast<std::uint32_t>(stampTableLength(m_shift, m_size))) {
        problem = "table length does not match size and shift";
    }
    if (problem != nullptr) {
        // The texts are made before m_size is zeroed, so the message shows the size found in the
        // stream.
        const CString size = CString::initInt(m_size);
        const CString shift = CString::initInt(m_shift);
        const CString bytes = CString::initInt64(static_cast<std::int64_t>(length));
        m_size = 0;
        return makeError(nullptr, kCBrushSourcePath, __LINE__, emptyString,
                         "@kepstr_CBrush_read_BadBrush Damaged brush (size %1, shift %2, table of %3 bytes): %4.",
                         size, shift, bytes, CString(problem));
    }
    const std::int32_t count = static_cast<std::int32_t>(length);
    if (const std::uint8_t* direct = stream.getDirectData()) {
        // skip fails when fewer bytes are left, before the reference is taken.
        if (CError* skipErr = stream.skip(count)) {
            m_size = 0;
            return makeError(skipErr, kCBrushSourcePath, __LINE__);
        }
        m_directTable = direct;
        return nullptr;
    }
    if (CError* readErr = stream.readBytes(m_table, count)) {
        // A partly filled buffer would make the brush look usable, so it is emptied again.
        clear();
        m_size = 0;
        return makeError(readErr, kCBrushSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CBrush::write(COutputStream& stream) const
{
    const std::int32_t length = tableLength();
    CError* err = stream.writeValue(m_stampOffset);
    err = err ? err : stream.writeValue(m_diameter);
    err = err ? err : stream.writeValue(m_size);
    err = err ? err : stream.writeValue(m_shift);
    err = err ? err : stream.writeValue(static_cast<std::uint32_t>(length));
    err = err ? err : stream.write(table(), length);
    return err != nullptr ? makeError(err, kCBrushSourcePath, __LINE__) : nullptr;
}

} // namespace kep
