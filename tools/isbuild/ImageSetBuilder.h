#pragma once
// The image-set builder's core: reads an image-set description (README.md), draws its layers and
// fills a CImageSet, whose own writer makes the ".is" file.

#include "Other/CImageSet.h"

#include <cstdint>
#include <string>

namespace isbuild {

// Where the builder finds what a description names: the folder of its pictures (PGM/PPM files)
// and the folder of the faces of its text shapes.
struct BuildPaths {
    std::string pictureDir;
    std::string fontDir;
};

// Largest image index a description may use.
inline constexpr std::int32_t kMaxDescribedIndex = 65535;

// Builds the set of a description into set (which should be empty); false with
// "line N: <reason>" in error.
bool buildImageSet(const std::string& description, const BuildPaths& paths, kep::CImageSet& set, std::string& error);

// The bytes of the image-set file (the product's CImageSet writer); false with the reason in error.
bool writeImageSet(kep::CImageSet& set, std::string& bytes, std::string& error);

// The rectangles (x, y, w, h) of the nine pieces of a panel of w x h pixels cut left, top, right
// and bottom pixels in from its edges, in image order: bottom edge, left edge, right edge, top
// edge, bottom-left, bottom-right, top-left and top-right corner, centre.
struct PieceRect {
    std::int32_t x, y, w, h;
};
void ninePieces(std::int32_t w, std::int32_t h, std::int32_t left, std::int32_t top, std::int32_t right,
                std::int32_t bottom, PieceRect pieces[9]);

} // namespace isbuild
