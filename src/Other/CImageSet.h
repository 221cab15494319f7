#pragma once
// An image set: a sparse, integer-indexed collection of images and a table of named ranges of
// indexes, so that a view names a range (the frames of a knob) and counts frames from its first
// index. Stored as an image-set file: int32 version 1, then one DRUF block (id 0) holding the
// range count, each range (name, first, last), the image count and each image (index, CImage).
//
// The layers of the images reference the unpacked block instead of copying their pixels, so the
// block lives as long as the images. Loaded once on the loading thread and only read afterwards.

#include "Core/CBuffer.h"
#include "Core/CDataSet.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Other/CImage.h"

#include <cstdint>

namespace kep {

// A named range of image indexes, both ends included.
struct CImageRange {
    std::int32_t first = 0;
    std::int32_t last = -1;
};

class CImageSet : public CDataSet {
public:
    // Largest image index a set stores: the largest code point, which bounds a font's glyphs.
    static constexpr std::int32_t kMaxImageIndex = 0x10FFFF;

    CImageSet() = default;
    // Clears the set, then frees the block.
    ~CImageSet() override;

    // "imgs".
    std::uint32_t getTypeId() const override;
    // Replaces the whole content. A version other than 1 leaves the set empty and succeeds (one
    // log line). A failed read keeps the ranges and images read before the failure; an image that
    // fails to read, or whose index lies outside 0 to kMaxImageIndex, fails the read and is not kept.
    CError* read(CInputStream& stream) override;
    // Ranges in name order, images in index order (empty slots skipped).
    CError* write(COutputStream& stream) override;

    // Deletes the images last to first, then empties the ranges (the block stays).
    void clear() noexcept;
    // Stores image (ownership passes) at index (0 to kMaxImageIndex; other indexes delete the
    // image and store nothing), growing the slots with nulls and deleting an image held there.
    void setImage(std::int32_t index, CImage* image);
    // The first index of the named range; 0 when there is none (a name that is not empty is
    // logged as "Range not found <name>").
    std::int32_t findRange(const CString& name) const;
    // Makes the named range (first, last); a name already present takes the new values.
    void setRange(const CString& name, std::int32_t first, std::int32_t last);

    // Slot i: the image with index i or null; count = highest stored index + 1.
    const CObjArray<CImage>& images() const noexcept { return m_images; }
    // The image at index, or null (outside the slots or an empty slot).
    CImage* imageAt(std::int32_t index) const noexcept
    {
        return index >= 0 && index < m_images.count() ? m_images[index] : nullptr;
    }
    const CMap<CString, CImageRange>& ranges() const noexcept { return m_ranges; }

protected:
    CObjArray<CImage> m_images;
    CMap<CString, CImageRange> m_ranges;
    CBuffer<std::uint8_t> m_block;
};

} // namespace kep
