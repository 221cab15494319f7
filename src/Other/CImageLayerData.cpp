/*
 * Loads, checks, saves and rescales the pixels of one image layer, and packs raw pixels into
 * run-length rows. read takes a block from the stream and keeps it if checkPixels finds that it
 * matches the geometry. getScaled looks up a copy or has makeScaledCopy build one, which takes the
 * target geometry from getScaledGeometry, resamples the raw rows with a pooled CImageResampler and
 * passes the result to encodeRows. The cached copies and the resampler pool share one spin lock,
 * held for lookups and insertions but not while a copy is made.
 */
#include "Other/CImageLayerData.h"

#include "Core/CWriteSeqBuffer.h"
#include "Other/CImageLayer.h"
#include "Other/CImageResampler.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kep {

namespace {

constexpr const char* kCImageLayerDataSourcePath = "Other/CImageLayerData";

// Bytes of an opaque payload pixel: 1 byte per pixel stores none, 2 the shade, 4 the colour + 255.
constexpr std::int32_t opaqueBytes(std::int32_t bytesPerPixel) noexcept
{
    return bytesPerPixel == 4 ? 4 : bytesPerPixel - 1;
}

// The caller passes its own __LINE__, so the error points at the field that failed and not at this
// helper.
template <typename T>
CError* readField(CInputStream& stream, T& value, std::int32_t line)
{
    if (CError* err = stream.readValue(value)) {
        return makeError(err, kCImageLayerDataSourcePath, line);
    }
    return nullptr;
}

// memcpy copes with any alignment: row offsets start at byte 2 of the block, so they do not lie on
// 4-byte boundaries within it.
std::int32_t readInt32At(const std::uint8_t* p) noexcept
{
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// Takes no lock, so no thread may still be using the layer or a copy obtained from getScaled.
// Deleting m_invalidScaleCopy does nothing when it is null.
CImageLayerData::~CImageLayerData()
{
    for (CImageLayer* copy : m_scaledCopies) {
        delete copy;
    }
    m_scaledCopies.clear();
    delete m_invalidScaleCopy;
    dropPixels();
}

void CImageLayerData::dropPixels() noexcept
{
    m_own = CBuffer<std::uint8_t>();
    m_ownSize = 0;
    m_reference = nullptr;
    m_referenceSize = 0;
}

// The values repeat the member initialisers in the class, so a changed default has to be changed
// in both places.
void CImageLayerData::reset()
{
    dropPixels();
    scale = 1.0;
    invScale = 1.0;
    width = height = x = y = extraWidth = extraHeight = anchor = 0;
    fillShade = 128;
    advance = 0.0;
    bytesPerPixel = 1;
    isEncoded = false;
}

void CImageLayerData::setOwnedPixels(CBuffer<std::uint8_t>&& block, std::int32_t size)
{
    // Clearing the reference matters as much as freeing the old bytes: pixelData and pixelBytes
    // prefer m_reference and would go on reporting the stream memory if it stayed set.
    dropPixels();
    m_own = static_cast<CBuffer<std::uint8_t>&&>(block);
    m_ownSize = size;
}

// Expects a height that is not negative and 1, 2 or 4 bytes per pixel, which read tests before the
// call. Raw blocks are checked by length alone. Run-length blocks are walked header by header,
// skipping the payload bytes, so that drawing can follow the same headers without leaving the
// block.
const char* CImageLayerData::checkPixels(const std::uint8_t* data, std::int64_t size, std::int32_t width,
                                         std::int32_t height, std::int32_t bytesPerPixel, bool encoded) noexcept
{
    if (!encoded) {
        return size == static_cast<std::int64_t>(width) * height * bytesPerPixel ? nullptr
                                                                                   : "raw block of the wrong length";
    }
    // A height of 3 needs 2 + 4 x 3 = 14 bytes. Passing the test below also means that the two
    // bytes of the row count are there, even for a height of 0.
    const std::int64_t tableBytes = 2 + 4 * static_cast<std::int64_t>(height);
    if (size < tableBytes) {
        return "row table beyond the block";
    }
    std::int16_t rowCount = 0;
    std::memcpy(&rowCount, data, 2);
    if (rowCount != height) {
        return "row count differs from the height";
    }
    // Both tables are indexed by run kind, and payload = length x perPixel + perRun. With 2 bytes
    // per pixel, 10 pixels take 20 bytes as kind 1, 10 bytes as kind 2 and 1 byte as kind 3.
    const std::int32_t perPixel[4] = {0, bytesPerPixel, opaqueBytes(bytesPerPixel), 0};
    const std::int32_t perRun[4] = {0, 0, 0, opaqueBytes(bytesPerPixel)};
    for (std::int32_t row = 0; row < height; ++row) {
        const std::int64_t offset = readInt32At(data + 2 + 4 * static_cast<std::int64_t>(row));
        if (offset == 0) {
            continue;
        }
        // An offset below tableBytes would point into the table itself. One equal to size passes
        // here, but the loop below rejects it unless the width is 0.
        if (offset < tableBytes || offset > size) {
            return "row offset outside the block";
        }
        std::int64_t pos = offset;
        std::int64_t covered = 0;
        // A run of length 0 covers nothing but still moves pos past its header, so the loop ends
        // at the latest when the block does.
        while (covered < width) {
            if (pos >= size) {
                return "runs beyond the block";
            }
            std::uint32_t header = data[pos++];
            // Bit 2 announces a second header byte, which needs its own test for room before it is
            // read. H0 = 0x06 and H1 = 0x01 give 0x106: kind 2, length 0x106 >> 3 = 32.
            if ((header & 4) != 0) {
                if (pos >= size) {
                    return "runs beyond the block";
                }
                header |= static_cast<std::uint32_t>(data[pos++]) << 8;
            }
            const std::int64_t length = header >> 3;
            const std::uint32_t kind = header & 3;
            covered += length;
            if (covered > width) {
                return "runs wider than the layer";
            }
            const std::int64_t payload = length * perPixel[kind] + perRun[kind];
            // Compared with the bytes left rather than by adding to pos; pos is at most size here,
            // so the difference is not negative.
            if (payload > size - pos) {
                return "runs beyond the block";
            }
            pos += payload;
        }
    }
    return nullptr;
}

CError* CImageLayerData::read(CInputStream& stream)
{
    dropPixels();
    // These are int16 in the stream but int32 in the layer, so they are read into locals and
    // widened once all header reads have succeeded.
    std::int16_t w = 0, h = 0, px = 0, py = 0, ew = 0, eh = 0, an = 0, fs = 0, bpp = 0;
    std::uint8_t encoded = 0;
    CError* err = readField(stream, scale, __LINE__);
    if (err == nullptr) {
        invScale = 1.0 / scale;
    }
    // Once err is set, the remaining reads are skipped and the first error is the one returned.
    err = err ? err : readField(stream, w, __LINE__);
    err = err ? err : readField(stream, h, __LINE__);
    err = err ? err : readField(stream, px, __LINE__);
    err = err ? err : readField(stream, py, __LINE__);
    err = err ? err : readField(stream, ew, __LINE__);
    err = err ? err : readField(stream, eh, __LINE__);
    err = err ? err : readField(stream, an, __LINE__);
    err = err ? err : readField(stream, fs, __LINE__);
    err = err ? err : readField(stream, advance, __LINE__);
    err = err ? err : readField(stream, bpp, __LINE__);
    err = err ? err : readField(stream, encoded, __LINE__);
    if (err != nullptr) {
        width = height = 0;
        return err;
    }
    width = w;
    height = h;
    x = px;
    y = py;
    extraWidth = ew;
    extraHeight = eh;
    anchor = an;
    fillShade = fs;
    bytesPerPixel = bpp;
    isEncoded = encoded != 0;

    // Points at the u32 length in front of the block. It has to be fetched before skipBuffer moves
    // the stream past it, and the pixels start 4 bytes further on.
    const std::uint8_t* direct = stream.getDirectData();
    if (direct != nullptr) {
        // skipBuffer checks the length against the bytes left before the reference is taken.
        if (CError* skipErr = stream.skipBuffer()) {
            width = height = 0;
            return makeError(skipErr, kCImageLayerDataSourcePath, __LINE__);
        }
        m_reference = direct + 4;
        m_referenceSize = readInt32At(direct);
    } else {
        if (CError* readErr = stream.readBuffer(m_own)) {
            dropPixels();
            width = height = 0;
            return makeError(readErr, kCImageLayerDataSourcePath, __LINE__);
        }
        m_ownSize = m_own.size();
    }

    // The order of the tests matters: checkPixels relies on a valid bytesPerPixel and on sizes
    // that are not negative, so it comes last.
    const char* problem = nullptr;
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4) {
        problem = "bytes per pixel not 1, 2 or 4";
    } else if (width < 0 || height < 0) {
        problem = "negative size";
    } else if (!std::isfinite(scale) || !(scale > 0.0)) {
        problem = "scale not finite and positive";
    } else {
        problem = checkPixels(pixelData(), pixelBytes(), width, height, bytesPerPixel, isEncoded);
    }
    if (problem != nullptr) {
        // The message needs the values as they were read, so they are turned into text before
        // width and height are cleared.
        const CString w32 = CString::initInt(width);
        const CString h32 = CString::initInt(height);
        const CString bytes = CString::initInt(bytesPerPixel);
        dropPixels();
        width = height = 0;
        return makeError(nullptr, kCImageLayerDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CImageLayerData_read_BadLayer Damaged image layer (%1 x %2, %3 bytes per pixel): %4.",
                         w32, h32, bytes, CString(problem));
    }
    return nullptr;
}

CError* CImageLayerData::write(COutputStream& stream) const
{
    // read expects int16 here, so a field must lie within -32768..32767 to come back unchanged.
    const auto i16 = [](std::int32_t v) { return static_cast<std::int16_t>(v); };
    const std::uint8_t encoded = isEncoded ? 1 : 0;
    // Length and block together have the form that read takes with skipBuffer or readBuffer. The
    // block goes out as it is held, raw or run-length, and the encoded byte tells which.
    const std::uint32_t length = static_cast<std::uint32_t>(pixelBytes());
    CError* err = stream.writeValue(scale);
    err = err ? err : stream.writeValue(i16(width));
    err = err ? err : stream.writeValue(i16(height));
    err = err ? err : stream.writeValue(i16(x));
    err = err ? err : stream.writeValue(i16(y));
    err = err ? err : stream.writeValue(i16(extraWidth));
    err = err ? err : stream.writeValue(i16(extraHeight));
    err = err ? err : stream.writeValue(i16(anchor));
    err = err ? err : stream.writeValue(i16(fillShade));
    err = err ? err : stream.writeValue(advance);
    err = err ? err : stream.writeValue(i16(bytesPerPixel));
    err = err ? err : stream.writeValue(encoded);
    err = err ? err : stream.writeValue(length);
    err = err ? err : stream.write(pixelData(), pixelBytes());
    return err != nullptr ? makeError(err, kCImageLayerDataSourcePath, __LINE__) : nullptr;
}

std::int32_t CImageLayerData::computeFillShade(const std::uint8_t* raw, std::int32_t width, std::int32_t height,
                                               std::int32_t bytesPerPixel)
{
    if (bytesPerPixel == 4) {
        if (width < 2 || height < 2) {
            return 255;
        }
        // Index 6 is the upper limit: a width of 4 samples columns 1 to 3, a width of 100 columns
        // 1 to 6. Both sizes are at least 2 here, so n is at least 1 when it divides below.
        const std::int32_t lastColumn = width - 1 < 6 ? width - 1 : 6;
        const std::int32_t lastRow = height - 1 < 6 ? height - 1 : 6;
        std::int64_t sum = 0;
        std::int64_t n = 0;
        for (std::int32_t row = 1; row <= lastRow; ++row) {
            for (std::int32_t column = 1; column <= lastColumn; ++column) {
                sum += raw[(static_cast<std::int64_t>(row) * width + column) * 4];
                ++n;
            }
        }
        // Integer division that rounds halves up: sum 5 over n 2 gives (10 + 2) / 4 = 3.
        return static_cast<std::int32_t>((2 * sum + n) / (2 * n));
    }
    if (static_cast<std::int64_t>(width) * height <= 0) {
        return 255;
    }
    return raw[0];
}

// Writes a blank row table first to reserve its space, appends the runs of the rows behind it, and
// copies the finished table over the blank one at the end, when the offsets are known. raw must
// not be this layer's own block, because that is released before the rows are read.
void CImageLayerData::encodeRows(const std::uint8_t* raw, std::int32_t bitsPerPixel)
{
    const std::int32_t bpp = bytesPerPixel;
    std::int32_t alphaPos = bitsPerPixel == 8 ? 0 : bitsPerPixel == 16 ? 1 : bitsPerPixel == 32 ? 3 : -1;
    // An alpha byte outside the pixel counts as none: 32 bits with 2 bytes per pixel gives
    // position 3, which becomes -1, and all pixels are then opaque.
    if (alphaPos >= bpp) {
        alphaPos = -1;
    }
    const std::int32_t opaque = opaqueBytes(bpp);
    const std::int32_t rows = height > 0 ? height : 0;
    const std::int32_t tableBytes = 2 + 4 * rows;

    CBuffer<std::uint8_t> table;
    table.alloc(tableBytes);
    std::memset(table.data(), 0, static_cast<std::size_t>(tableBytes));
    const std::int16_t rowCount = static_cast<std::int16_t>(rows);
    std::memcpy(table.data(), &rowCount, 2);
    dropPixels();
    isEncoded = true;
    // Without columns the zeroed offsets already mark the rows as transparent. raw is not read on
    // this path and may be null, as it is when makeScaledCopy builds an empty copy.
    if (width <= 0) {
        setOwnedPixels(static_cast<CBuffer<std::uint8_t>&&>(table), tableBytes);
        return;
    }

    CWriteSeqBuffer out;
    out.write(table.data(), tableBytes);
    std::int64_t total = tableBytes;
    CBuffer<std::uint8_t> scratch;
    scratch.alloc(bpp * kMaxRunLength);

    for (std::int32_t row = 0; row < rows; ++row) {
        std::int32_t rowOffset = static_cast<std::int32_t>(total);
        const std::uint8_t* pixel = raw + static_cast<std::int64_t>(row) * width * bpp;
        std::int32_t column = 0;
        while (column < width) {
            // One run: pixels of one kind, at most kMaxRunLength.
            const auto kindOf = [&](const std::uint8_t* p) {
                if (alphaPos < 0) {
                    return 2;
                }
                // Alpha 0 to 3 counts as transparent, 4 to 253 as partial, 254 and 255 as opaque.
                // An alpha of 254 in a 4-byte pixel is therefore stored as 255.
                const std::uint8_t a = p[alphaPos];
                return a < 4 ? 0 : (a < 254 ? 1 : 2);
            };
            const int kind = kindOf(pixel);
            const std::uint8_t* first = pixel;
            // Stays true for 1-byte pixels, whose opaque runs have no payload to compare, so those
            // runs are written as kind 3 with a header alone.
            bool allEqual = true;
            std::int32_t length = 0;
            std::uint8_t* payload = scratch.data();
            while (column < width && length < kMaxRunLength && kindOf(pixel) == kind) {
                if (kind == 1) {
                    if (bpp == 4) {
                        *payload++ = pixel[2];
                        *payload++ = pixel[1];
                        *payload++ = pixel[0];
                        *payload++ = pixel[3];
                    } else {
                        for (std::int32_t c = 0; c < bpp; ++c) {
                            *payload++ = pixel[c];
                        }
                    }
                } else if (kind == 2) {
                    if (bpp == 4) {
                        *payload++ = pixel[2];
                        *payload++ = pixel[1];
                        *payload++ = pixel[0];
                        *payload++ = 255;
                        allEqual = allEqual && pixel[0] == first[0] && pixel[1] == first[1] && pixel[2] == first[2];
                    } else if (bpp == 2) {
                        *payload++ = pixel[0];
                        allEqual = allEqual && pixel[0] == first[0];
                    }
                }
                ++length;
                ++column;
                pixel += bpp;
            }
            // A transparent row leaves the loop before anything is written, so total does not
            // move. This needs the whole row in one run: a transparent row wider than
            // kMaxRunLength is stored as several kind 0 runs.
            if (kind == 0 && length == width) {
                rowOffset = 0;
                break;
            }
            const int finalKind = kind == 2 && allEqual ? 3 : kind;
            std::uint8_t header[2];
            std::int32_t headerBytes = 1;
            // 31 is the longest length that fits above the three low bits of one byte. Longer runs
            // set bit 2 and use two bytes, low byte first; the largest value, 8191 << 3 | 7 =
            // 65535, just fits.
            if (length <= 31) {
                header[0] = static_cast<std::uint8_t>(finalKind | length << 3);
            } else {
                const std::uint32_t value = static_cast<std::uint32_t>(finalKind | 4 | length << 3);
                header[0] = static_cast<std::uint8_t>(value & 0xFF);
                header[1] = static_cast<std::uint8_t>(value >> 8);
                headerBytes = 2;
            }
            // scratch was filled as for kind 2, so a run that became kind 3 writes just the first
            // pixel from it.
            const std::int32_t payloadBytes = finalKind == 1   ? length * bpp
                                              : finalKind == 2 ? length * opaque
                                              : finalKind == 3 ? opaque
                                                               : 0;
            if (CError* err = out.write(header, headerBytes)) {
                logErrors(err);
                freeError(err);
            }
            if (CError* err = out.write(scratch.data(), payloadBytes)) {
                logErrors(err);
                freeError(err);
            }
            total += headerBytes + payloadBytes;
        }
        std::memcpy(table.data() + 2 + 4 * static_cast<std::int64_t>(row), &rowOffset, 4);
    }

    CBuffer<std::uint8_t> block;
    const std::int32_t size = out.getSize();
    out.moveTo(block);
    std::memcpy(block.data(), table.data(), static_cast<std::size_t>(tableBytes));
    setOwnedPixels(static_cast<CBuffer<std::uint8_t>&&>(block), size);
}

CScaledGeometry CImageLayerData::getScaledGeometry(double s) const
{
    CScaledGeometry g;
    // The defaults of CScaledGeometry, step 1 and phases 0, already describe an unscaled copy.
    if (s == scale) {
        g.width = width;
        g.height = height;
        g.x = x;
        g.y = y;
        return g;
    }
    const double k = s * invScale;
    g.step = 1.0 / k;
    // Rounding down lets the copy start at or before the scaled edge of the layer. p and q are
    // then the distance from the layer's edge back to that start in source pixels, zero or
    // negative. With k = 0.5 and x = 3, newX is 1 and p = 2 x 1 - 3 = -1.
    const double newX = std::floor(x * k);
    const double newY = std::floor(y * k);
    double p = g.step * newX - x;
    double q = g.step * newY - y;
    const double ex = (width - p) * k;
    const double ey = (height - q) * k;
    // The extent is cut to steps of 1/128 before it is rounded up: 5.005 becomes 640/128 and takes
    // 5 pixels, 5.01 becomes 641/128 and takes 6.
    const double newWidth = std::ceil(std::trunc(ex * 128.0) / 128.0);
    const double newHeight = std::ceil(std::trunc(ey * 128.0) / 128.0);
    // Moves the phase from the edge of the first destination pixel to its centre, counted from the
    // centre of source pixel 0. A step of 2 adds 0.5, which is midway between source pixels 0 and
    // 1.
    p += g.step / 2.0 - 0.5;
    q += g.step / 2.0 - 0.5;
    const std::int32_t horizontal = anchor & 3;
    const std::int32_t vertical = (anchor >> 2) & 3;
    // newWidth - ex is the slack in destination pixels, and multiplying by step turns it into
    // source pixels. An anchor value of 2 adds all of it to the phase, 1 adds half, 0 and 3 add
    // nothing.
    if (horizontal == 2) {
        p += (newWidth - ex) * g.step;
    } else if (horizontal == 1) {
        p += (newWidth - ex) * g.step / 2.0;
    }
    if (vertical == 2) {
        q += (newHeight - ey) * g.step;
    } else if (vertical == 1) {
        q += (newHeight - ey) * g.step / 2.0;
    }
    // Values beyond the 64-bit range (absurd scales) become limits the caller refuses.
    const auto toInt = [](double v) {
        constexpr double limit = 9.0e18;
        return std::isfinite(v) && std::fabs(v) < limit ? static_cast<std::int64_t>(v)
                                                       : std::numeric_limits<std::int64_t>::max();
    };
    g.width = toInt(newWidth);
    g.height = toInt(newHeight);
    g.x = toInt(newX);
    g.y = toInt(newY);
    g.phaseX = p;
    g.phaseY = q;
    return g;
}

std::int32_t CImageLayerData::scaledCopyCount() const noexcept
{
    // Another thread may be adding a copy in getScaled, so even the count is read under the lock.
    platform::SpinLockGuard guard(CImageResampler::cacheLock());
    return m_scaledCopies.count();
}

// Returns a new encoded layer that belongs to the caller until getScaled stores it. Colour slot,
// anchor, geometry and fill shade are carried over or worked out here; advance, extraWidth and
// extraHeight stay 0 in the copy.
CImageLayer* CImageLayerData::makeScaledCopy(double s, bool validScale) const
{
    auto* copy = new CImageLayer;
    if (const auto* layer = dynamic_cast<const CImageLayer*>(this)) {
        copy->colorSlot = layer->colorSlot;
    }
    copy->scale = s;
    copy->invScale = 1.0 / s;
    copy->anchor = anchor;
    copy->bytesPerPixel = bytesPerPixel;
    const std::int32_t bpp = bytesPerPixel;
    // Width and height 0 reduce encodeRows to a table with row count 0, so the caller gets a valid
    // encoded layer and not null.
    const auto makeEmpty = [&] {
        copy->width = copy->height = copy->x = copy->y = 0;
        copy->fillShade = fillShade >= 0 ? fillShade : 255;
        copy->encodeRows(nullptr, bpp * 8);
        return copy;
    };
    if (!validScale) {
        return makeEmpty();
    }
    const std::uint8_t* raw = pixelData();
    // Also false for a layer that has a size but no pixels, as init leaves a new one. Such a layer
    // gives empty copies, and the null block is not read.
    const bool rawComplete = pixelBytes() == static_cast<std::int64_t>(width) * height * bpp;
    if (s == scale) {
        if (!rawComplete) {
            return makeEmpty();
        }
        copy->width = width;
        copy->height = height;
        copy->x = x;
        copy->y = y;
        copy->fillShade = fillShade >= 0 ? fillShade : computeFillShade(raw, width, height, bpp);
        copy->encodeRows(raw, bpp * 8);
        return copy;
    }
    const CScaledGeometry g = getScaledGeometry(s);
    // The row table counts rows in an int16; the encoded block and its row offsets are int32, and
    // the worst case stores (bytes per pixel + 1) bytes per pixel.
    const std::int64_t intMax = std::numeric_limits<std::int32_t>::max();
    // The limits on width and height come first so that the product after them fits 64 bits. At 4
    // bytes per pixel, 20000 x 20000 needs 2,000,080,002 bytes and passes, while 21000 x 21000
    // exceeds 2,147,483,647 and gives an empty copy.
    if (g.width < 0 || g.width > kMaxScaledCopySize || g.height < 0 || g.height > kMaxScaledCopySize ||
        g.x < -intMax || g.x > intMax || g.y < -intMax || g.y > intMax ||
        g.width * g.height * (bpp + 1) + 2 + 4 * g.height > intMax || !rawComplete) {
        return makeEmpty();
    }
    copy->width = static_cast<std::int32_t>(g.width);
    copy->height = static_cast<std::int32_t>(g.height);
    copy->x = static_cast<std::int32_t>(g.x);
    copy->y = static_cast<std::int32_t>(g.y);
    const std::size_t bytes = static_cast<std::size_t>(g.width * g.height * bpp);
    auto* buffer = static_cast<std::uint8_t*>(poolAllocBytes(bytes > 0 ? bytes : 1));
    bool written = false;
    if (bytes > 0 && width > 0 && height > 0) {
        CImageResampler* resampler = nullptr;
        {
            // The lock covers just the access to the pool. After popFree the instance is off the
            // list, so resampling can run unlocked until pushFree returns it.
            platform::SpinLockGuard guard(CImageResampler::cacheLock());
            resampler = CImageResampler::popFree();
        }
        if (resampler == nullptr) {
            resampler = new CImageResampler;
        }
        CResampleParams params;
        // A negative step tells the resampler to use the offset as it stands. The phases already
        // point at pixel centres; a positive step of 2 would shift them by another 0.5.
        params.xStep = -g.step;
        params.yStep = -g.step;
        params.xOffset = g.phaseX;
        params.yOffset = g.phaseY;
        written = resampler->resample(raw, width, height, buffer, copy->width, copy->height, bpp, &params) > 0;
        platform::SpinLockGuard guard(CImageResampler::cacheLock());
        CImageResampler::pushFree(resampler);
    }
    // Zero bytes mean zero alpha, so a failed or skipped resampling leaves a transparent copy of
    // the computed size.
    if (!written) {
        std::memset(buffer, 0, bytes);
    }
    // Has to come from buffer, before it is freed, because computeFillShade reads raw pixels and
    // the copy will hold run-length rows.
    copy->fillShade = fillShade >= 0 ? fillShade : computeFillShade(buffer, copy->width, copy->height, bpp);
    copy->encodeRows(buffer, bpp * 8);
    poolFree(buffer);
    return copy;
}

CImageLayerData* CImageLayerData::getScaled(double s)
{
    // The resampler needs raw rows, so an encoded layer stands for itself at whatever scale is
    // asked. That includes the cached copies.
    if (isEncoded) {
        return this;
    }
    // A NaN never equals itself: every scale that is not finite and positive shares one copy.
    const bool validScale = std::isfinite(s) && s > 0.0;
    platform::SpinLock& lock = CImageResampler::cacheLock();
    // Must be called with the lock held. Scales are compared exactly, so 1.5 and 1.5000001 get
    // separate copies.
    const auto find = [&]() -> CImageLayer* {
        if (!validScale) {
            return m_invalidScaleCopy;
        }
        for (CImageLayer* copy : m_scaledCopies) {
            if (copy->scale == s) {
                return copy;
            }
        }
        return nullptr;
    };
    lock.lock();
    if (CImageLayer* found = find()) {
        lock.unlock();
        return found;
    }
    lock.unlock();

    CImageLayer* made = makeScaledCopy(s, validScale);

    // Two threads may both miss and build the same copy. This second search keeps one copy per
    // scale: the first to insert wins, and the other deletes its own and returns the stored one.
    lock.lock();
    if (CImageLayer* found = find()) {
        lock.unlock();
        delete made; // another thread was first
        return found;
    }
    if (validScale) {
        // The array holds pointers, so growing it does not move copies already handed out.
        m_scaledCopies.add(made);
    } else {
        m_invalidScaleCopy = made;
    }
    lock.unlock();
    return made;
}

} // namespace kep
