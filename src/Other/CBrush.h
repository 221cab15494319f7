#pragma once
// A round anti-aliased brush of one diameter: pre-rendered disc stamps for every sub-pixel position
// on a grid of 1/n pixel (n = 2^shift), so that a stroke needs only table look-ups and byte maxima.
//
// The table holds n bands, one per vertical sub-position sy; band sy is an image of size rows and
// size x n columns in which the stamps of the horizontal sub-positions stand side by side: byte
// (row j, column k) of stamp (sx, sy) lies at sy x size^2 x n + j x size x n + sx x size + k.
// Coverage bytes run from 0 to 255.
//
// Stream form (little-endian): stamp offset (double), diameter (double), size (int32), shift
// (int32), table length (uint32), table bytes. A brush read from memory that outlives the stream
// (embedded resources) points into it instead of copying the table, and is valid only while that
// memory lives.
//
// A brush is built or read on one thread; once done it is only read and may be shared.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

// Largest stamp edge in pixels, and the largest sub-pixel shift a stored brush may carry.
inline constexpr std::int32_t kBrushMaxSize = 16;
inline constexpr std::int32_t kBrushMaxShift = 6;

// Renders one size x size coverage stamp of a disc of the given diameter centred at (cx, cy) in
// stamp coordinates (pixel (k, j) covers [k, k + 1) x [j, j + 1)), row j at out + j x rowStep:
// 40 sample lines per pixel row, each line's chord cut into the pixels and summed, the byte being
// round(sum x 6.375).
void renderDiscStamp(std::int32_t size, std::uint8_t* out, std::int32_t rowStep, double diameter, double cx,
                     double cy);

class CBrush {
public:
    CBrush() = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    // Fills the brush with n^2 stamps of the diameter. A diameter that is not finite and positive,
    // or a shift outside 0..6, leaves an empty brush (no table), with which strokes draw nothing.
    void build(std::int32_t shift, double diameter);
    // Reads the stream form. Refused with an error: a size outside 1..16, a shift outside 0..6, a
    // table length other than n^2 x size^2, a short stream. After any failure the brush is empty.
    CError* read(CInputStream& stream);
    // Writes the stream form with the table the brush uses.
    CError* write(COutputStream& stream) const;

    // The stamps (the table in the stream's memory for a brush read in place); null when empty.
    const std::uint8_t* table() const noexcept;
    // Bytes of the table: n^2 x size^2, 0 when empty.
    std::int32_t tableLength() const noexcept;
    bool isEmpty() const noexcept { return table() == nullptr; }
    bool isReadInPlace() const noexcept { return m_directTable != nullptr; }

    double stampOffset() const noexcept { return m_stampOffset; } // radius - 0.5, px
    double diameter() const noexcept { return m_diameter; }       // px, as asked for
    std::int32_t size() const noexcept { return m_size; }         // stamp edge, px
    std::int32_t shift() const noexcept { return m_shift; }       // sub-pixel bits

private:
    void clear() noexcept;

    double m_stampOffset = 0.0;
    CBuffer<std::uint8_t, 64> m_table;
    const std::uint8_t* m_directTable = nullptr;
    double m_diameter = 0.0;
    std::int32_t m_size = 0;
    std::int32_t m_shift = 0;
};

} // namespace kep
