/*
 * Stores a font as a version number, the data of its image-set base and four metrics, and reads
 * them back in that order. Both directions stop at the first failure and wrap its error.
 */
#include "Other/CFont.h"

#include "Core/CConsole.h"

namespace kep {

namespace {

constexpr const char* kCFontSourcePath = "Other/CFont";
constexpr std::int32_t kVersion = 1;

} // namespace

std::uint32_t CFont::getTypeId() const
{
    return makeFourCharId("font");
}

CError* CFont::read(CInputStream& stream)
{
    std::int32_t version = 0;
    if (CError* err = stream.readValue(version)) {
        return makeError(err, kCFontSourcePath, __LINE__);
    }
    if (version != kVersion) {
        // Nothing after the version number is consumed here, so the stream is left just behind it.
        const CString line = concatString("Font version not supported: ", CString::initInt(version));
        consolePrint(line.data8(), true);
        return nullptr;
    }
    if (CError* err = CImageSet::read(stream)) {
        return makeError(err, kCFontSourcePath, __LINE__);
    }
    // The list order is the file order and must match write(). A failure midway keeps the image
    // set and the metrics read so far.
    for (double* metric : {&ascent, &descent, &spareMetric, &height}) {
        if (CError* err = stream.readValue(*metric)) {
            return makeError(err, kCFontSourcePath, __LINE__);
        }
    }
    return nullptr;
}

CError* CFont::write(COutputStream& stream)
{
    if (CError* err = stream.writeValue(kVersion)) {
        return makeError(err, kCFontSourcePath, __LINE__);
    }
    if (CError* err = CImageSet::write(stream)) {
        return makeError(err, kCFontSourcePath, __LINE__);
    }
    for (const double metric : {ascent, descent, spareMetric, height}) {
        if (CError* err = stream.writeValue(metric)) {
            return makeError(err, kCFontSourcePath, __LINE__);
        }
    }
    return nullptr;
}

} // namespace kep
