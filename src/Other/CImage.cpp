/*
 * Loads and stores an image as a 16-bit layer count followed by the layers in order. Reading
 * discards the old layers first and stops at the first one that fails, keeping those read before
 * it.
 */
#include "Other/CImage.h"

namespace kep {

namespace {

constexpr const char* kCImageSourcePath = "Other/CImage";

} // namespace

CImage::~CImage()
{
    clear();
}

void CImage::clear() noexcept
{
    for (std::int32_t i = 0; i < m_layers.count(); ++i) {
        m_layers.replaceAt(i, nullptr);
    }
    m_layers.clear();
}

CError* CImage::read(CInputStream& stream)
{
    clear();
    std::int16_t count = 0;
    if (CError* err = stream.readValue(count)) {
        return makeError(err, kCImageSourcePath, __LINE__);
    }
    // A count of zero or below reads no layers and succeeds with an empty image.
    for (std::int32_t i = 0; i < count; ++i) {
        CImageLayer* layer = m_layers.addNew();
        if (CError* err = layer->read(stream)) {
            // A layer that did not read whole is never drawn.
            m_layers.removeAt(m_layers.count() - 1);
            return makeError(err, kCImageSourcePath, __LINE__, CString::concat("layer ", CString::initInt(i)));
        }
    }
    return nullptr;
}

CError* CImage::write(COutputStream& stream) const
{
    // The count must go out as int16, the width read() takes, which covers up to 32767 layers.
    if (CError* err = stream.writeValue(static_cast<std::int16_t>(m_layers.count()))) {
        return makeError(err, kCImageSourcePath, __LINE__);
    }
    for (const CImageLayer* layer : m_layers) {
        if (CError* err = layer->write(stream)) {
            return makeError(err, kCImageSourcePath, __LINE__);
        }
    }
    return nullptr;
}

} // namespace kep
