#pragma once
// The pixels of one image layer and their placement: a block made for one display scale, with 1
// (coverage), 2 (ramp shade, alpha) or 4 (colour, alpha) bytes per pixel, held either as raw rows
// or as run-length rows, the only form the drawing code reads.
//
// Raw rows: height rows of width pixels; 1 byte: alpha; 2 bytes: shade, alpha; 4 bytes: blue,
// green, red, alpha.
//
// Run-length rows: int16 row count (= height), one int32 offset per row from the block start (0:
// the row is transparent and nothing is stored), then the runs row after row, covering exactly
// width pixels per row. A run is a header (byte H0; when H0 & 4 a second byte H1, value
// H0 | H1 << 8), kind = value & 3, length = value >> 3 (1..8191), then its payload:
//   kind 0 transparent: none
//   kind 1 partial alpha: length x bytesPerPixel (1: alpha; 2: shade, alpha; 4: R, G, B, alpha)
//   kind 2 opaque: length x P (P = 0, 1, 4 for 1, 2, 4 bytes: nothing; shade; R, G, B, 255)
//   kind 3 opaque, all equal: P bytes once
// Encoded 4-byte pixels are in bitmap byte order (R, G, B, A): the encoder swaps bytes 0 and 2.
//
// Stream form: scale (double), width, height, x, y, extraWidth, extraHeight, anchor, fillShade
// (int16 each), advance (double), bytesPerPixel (int16), isEncoded (u8), u32 block length, block.
// A layer read from a stream that lies in memory (getDirectData) references those bytes instead of
// copying them; that memory must outlive the layer. Every layer is checked when read, so drawing
// and resampling can trust its block.
//
// After loading, fields and pixels are only read, by any number of threads; the list of scaled
// copies is the one mutable part.

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class CImageLayer;

// The geometry of a copy of a layer at another scale (CImageLayerData::getScaledGeometry): size
// and position in pixels at that scale, the source positions of the first destination pixel's
// centre on each axis (phases) and the source pixels per destination pixel (step).
struct CScaledGeometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    double phaseX = 0.0;
    double phaseY = 0.0;
    double step = 1.0;
};

// Largest width or height of a scaled copy: the row count of run-length rows is an int16.
inline constexpr std::int64_t kMaxScaledCopySize = 32767;

// Longest run of the run-length rows, in pixels.
inline constexpr std::int32_t kMaxRunLength = 8191;

class CImageLayerData : public CCheckedObject {
public:
    CImageLayerData() = default;
    CImageLayerData(const CImageLayerData&) = delete;
    CImageLayerData& operator=(const CImageLayerData&) = delete;
    // Deletes the scaled copies, then the owned pixels.
    ~CImageLayerData() override;

    // The defaults: scale 1, geometry 0, fill shade 128, 1 byte per pixel, raw, no pixels.
    void reset();

    // Reads the stream form and checks the layer: 1, 2 or 4 bytes per pixel, width and height not
    // negative, a finite positive scale, a raw block of exactly width x height x bytesPerPixel
    // bytes, or run-length rows that match the height and cover exactly the width inside the
    // block. On failure the layer keeps no pixels and has width and height 0.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;

    // Replaces the pixels by the run-length rows of raw (width x height pixels of bytesPerPixel
    // bytes, as set by the caller); bitsPerPixel 8, 16 or 32 names the alpha byte (0, 1, 3), any
    // other value makes every pixel opaque. Never fails.
    void encodeRows(const std::uint8_t* raw, std::int32_t bitsPerPixel);

    // The run-length copy of this layer at a display scale: the layer itself when it is encoded;
    // else the cached copy for exactly that scale, made (resampled when the scales differ, then
    // encoded) on first request. Any thread; the result lives as long as this layer. A scale that
    // is not finite and positive, or a copy larger than kMaxScaledCopySize, gives an empty copy.
    CImageLayerData* getScaled(double scale);
    // The geometry of a copy at scale: anchors place the rounding slack; an extent that exceeds a
    // whole number of pixels by less than 1/128 adds no pixel. Computed in 64 bits and doubles;
    // the caller checks the limits.
    CScaledGeometry getScaledGeometry(double scale) const;
    // Copies made so far (the empty copy for invalid scales not counted).
    std::int32_t scaledCopyCount() const noexcept;

    // The fill shade of raw pixels: 4 bytes per pixel: the mean blue byte of the block of at most
    // 6 x 6 pixels one pixel in from the top-left corner (255 below 2 x 2); otherwise byte 0 of
    // the first pixel (255 for no pixels).
    static std::int32_t computeFillShade(const std::uint8_t* raw, std::int32_t width, std::int32_t height,
                                         std::int32_t bytesPerPixel);

    // The pixel block: owned bytes or referenced stream memory; null when there is none.
    const std::uint8_t* pixelData() const noexcept
    {
        return m_reference != nullptr ? m_reference : (m_ownSize > 0 ? m_own.data() : nullptr);
    }
    std::int32_t pixelBytes() const noexcept { return m_reference != nullptr ? m_referenceSize : m_ownSize; }
    bool referencesStream() const noexcept { return m_reference != nullptr; }
    // Takes over a block as the layer's own pixels (raw or run-length as isEncoded says).
    void setOwnedPixels(CBuffer<std::uint8_t>&& block, std::int32_t size);

    // Null when the run-length block is consistent with the geometry, else the reason.
    static const char* checkPixels(const std::uint8_t* data, std::int64_t size, std::int32_t width,
                                   std::int32_t height, std::int32_t bytesPerPixel, bool encoded) noexcept;

    double scale = 1.0;     // display scale the pixels were made for
    double invScale = 1.0;  // 1 / scale
    std::int32_t width = 0; // pixel block size
    std::int32_t height = 0;
    std::int32_t x = 0; // top-left pixel inside the image, at scale
    std::int32_t y = 0;
    std::int32_t extraWidth = 0; // image size = block + extra (first layer of an image)
    std::int32_t extraHeight = 0;
    std::int32_t anchor = 0;      // bits 0-1: 1 centre, 2 right; bits 2-3: 1 centre, 2 bottom
    std::int32_t fillShade = 128; // ramp entry for a plain fill; negative: computed when made
    double advance = 0.0;         // glyph advance in pixels at scale
    std::int32_t bytesPerPixel = 1;
    bool isEncoded = false;

protected:
    friend class CImageLayer;

    // Frees owned pixels and drops any reference.
    void dropPixels() noexcept;

    CBuffer<std::uint8_t> m_own;
    std::int32_t m_ownSize = 0;
    const std::uint8_t* m_reference = nullptr;
    std::int32_t m_referenceSize = 0;
    // Makes the copy for scale (valid or not) outside the lock.
    CImageLayer* makeScaledCopy(double scale, bool validScale) const;

    // Run-length copies for other scales, one per exact scale, and the one copy for every scale
    // that is not finite and positive; owned, guarded by CImageResampler::cacheLock.
    CArray<CImageLayer*> m_scaledCopies;
    CImageLayer* m_invalidScaleCopy = nullptr;
};

} // namespace kep
