/*
 * Positions and draws a single image inside a view. init turns the attributes into members and
 * chooses the image slot, handleViewAreaUpdate derives the crop rectangle and the position m_x,
 * m_y from them, and prepareDraw fills m_image. draw only reads these results, so the area update
 * and the preparation have to come before it.
 */
#include "UI/Controls/CPicture.h"

#include "Core/CError.h"

namespace kep {

namespace {

constexpr const char* kCPictureSourcePath = "UI/Controls/CPicture";

} // namespace

CPicture::~CPicture()
{
    m_image.layers.clear();
    m_alignTarget.reset();
}

CError* CPicture::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCPictureSourcePath, __LINE__, getFullName());
    }
    const CString& h = getAttrString("pic-alignment-h");
    m_alignH = h == "center" ? 0 : (h == "right" ? 1 : -1);
    const CString& v = getAttrString("pic-alignment-v");
    m_alignV = v == "center" ? 0 : (v == "bottom" ? 1 : -1);
    m_alignTarget.init(this, emptyString, emptyString, nullptr, CString("pic-alignment-target"));

    m_cropBottom = m_cropLeft = m_cropRight = m_cropTop = 0.0;
    const CString& crop = getAttrString("crop");
    // Only the exact text "0" turns cropping off. Any other text, an empty one included, goes
    // through parseBorder and gets a slot of its own.
    m_isCropped = !(crop == "0");
    m_isTilingX = getAttrBool("is-tiling-x");
    m_isTilingY = getAttrBool("is-tiling-y");
    if (m_isCropped) {
        parseBorder(crop, m_cropLeft, m_cropTop, m_cropRight, m_cropBottom, false, true);
        m_imageSlot = addImageSlot();
    } else {
        m_imageSlot = 1;
    }
    return nullptr;
}

CError* CPicture::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCPictureSourcePath, __LINE__, getFullName());
    }
    if (m_isCropped) {
        // With a total width of 200, a left crop of 10 and a right crop of 30, the slot starts at
        // x 10 and is 160 wide.
        setImageSlotRect(m_imageSlot, CRectD{m_cropLeft, m_cropTop, total.width - m_cropLeft - m_cropRight,
                                             total.height - m_cropTop - m_cropBottom});
    }
    // The link is resolved at each area update, and this view's own alignment is used when it
    // gives no target.
    CView* target = m_alignTarget.resolve();
    (target != nullptr ? target : this)->getAlignedImageCoords(0, true, m_alignH, m_alignV, m_imageSlot, m_x, m_y);
    return nullptr;
}

bool CPicture::prepareDraw()
{
    prepareImage(m_image, 0, true, false, nullptr, 1.0);
    return true;
}

void CPicture::draw(CSector* sector)
{
    drawImage(sector, m_image, m_x, m_y, m_imageSlot, m_isTilingX, m_isTilingY);
}

CError* CPicture::updateCompactSize()
{
    double width = 0.0;
    double height = 0.0;
    getImageSize(0, true, width, height, false);
    // The width is stored first, so an error here leaves "compact-height" as it was.
    if (CError* err = setAttrDouble(CString("compact-width"), width, true)) {
        return makeError(err, kCPictureSourcePath, __LINE__, getFullName());
    }
    if (CError* err = setAttrDouble(CString("compact-height"), height, true)) {
        return makeError(err, kCPictureSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
