/*
 * Paints a panel either as one filled rectangle or as a border of image pieces around an optional
 * plain or textured centre. Setup reads the settings once and, in piece mode, reserves an image
 * slot for each grid cell. A change of the view area or of the caption only marks the layout
 * dirty; prepareDraw then computes the slot rectangles, aligns the images in them and picks the
 * fill colour. draw reads what that preparation left and computes nothing itself, so preparation
 * has to come first. The layout-valid flag links the two: while it is false, piece mode paints
 * nothing.
 */
#include "UI/Controls/CFrame.h"

#include "Core/CError.h"
#include "Other/CColor.h"
#include "Other/GfxRound.h"
#include "UI/CViewColorSet.h"

#include <algorithm>

namespace kep {

namespace {

constexpr const char* kCFrameSourcePath = "UI/Controls/CFrame";

// Image of each piece, indexed by CFrame::pieceIndex(c, r): corners 6, 4, 7, 5; edges 1 (left),
// 3 (top, both segments), 2 (right), 0 (bottom); centre texture 8. The cells (3, 1) and (3, 2)
// are never used.
constexpr std::int32_t kPieceImage[CFrame::kPieces] = {6, 1, 4, 3, 8, 0, 7, 2, 5, 3, 0, 0};

// The image whose first layer gives the panel colour.
constexpr std::int32_t kPanelColorImage = 5;

// Pieces narrower or lower than this are left out.
constexpr double kMinPieceSize = 0.1;

// Column 3, the second part of the top edge, never counts as a corner, so corners-only mode leaves
// it out together with the other edges.
bool isCorner(std::int32_t c, std::int32_t r) noexcept
{
    return (c == 0 || c == 2) && (r == 0 || r == 2);
}

} // namespace

CFrame::~CFrame()
{
    for (CImageDraw& image : m_pieceImages) {
        image.layers.clear();
    }
    m_caption.reset();
}

void CFrame::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    // The name has to match the second argument of listen in init, which turns the caption's title
    // change into this event.
    info.addEvent<&CFrame::onCaptionChanged>("caption-changed");
}

CError* CFrame::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCFrameSourcePath, __LINE__, getFullName());
    }
    m_caption.init(this, emptyString, emptyString, nullptr, CString("path-caption"));
    m_caption.listen(CString("title-changed"), CString("caption-changed"));

    m_hasBorders = getAttrBool("has-borders");
    m_hasCenter = getAttrBool("has-center");
    m_hasCornersOnly = getAttrBool("has-corners-only");
    m_isFixedFrame = getAttrBool("is-fixed-frame");
    m_isIgnoreColorOpacity = getAttrBool("is-ignore-color-opacity");
    m_isTexturedBackground = getAttrBool("is-textured-background");
    m_texturedBackgroundOffsetX = getAttrInt("textured-background-offset-x");

    // In plain mode the slots stay at -1 and draw fills slot 1 instead. In piece mode even the
    // unused cells (3, 1) and (3, 2) get a slot, so layoutPieces can write all twelve without a
    // check.
    if (isPieceMode()) {
        for (std::int32_t i = 0; i < kPieces; ++i) {
            m_pieceSlots[i] = addImageSlot();
        }
    }

    const CString& secondLayer = getAttrString("second-layer-color");
    if (!secondLayer.isEmpty()) {
        if (CViewColorSet* set = getColorSet()) {
            // An absolute palette name, not one under the view's colour. Layers name their colour
            // slot through the image slot list, the panel colour through the colour slot list:
            // both read slot 1 the same way.
            CString absolute("/");
            absolute.append(secondLayer);
            set->setImageSlotName(0, CString());
            set->setImageSlotName(1, absolute);
            set->setColorSlotName(0, CString());
            set->setColorSlotName(1, absolute);
        }
    }
    m_isLayoutDirty = true;
    return nullptr;
}

bool CFrame::isPiecePrepared(std::int32_t c, std::int32_t r) const noexcept
{
    if (c == 3 && r != 0) {
        return false;
    }
    if (c == 1 && r == 1) {
        return m_isTexturedBackground;
    }
    return true;
}

bool CFrame::isPieceDrawn(std::int32_t c, std::int32_t r) const noexcept
{
    return isPiecePrepared(c, r) && (!m_hasCornersOnly || isCorner(c, r));
}

// In piece mode a textured or absent centre gives 0, because prepareDraw clears the flag and only
// takePanelColor can set it again.
double CFrame::getOpaqueness(const CRectD&)
{
    return m_isOpaque ? 1.0 : 0.0;
}

CError* CFrame::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCFrameSourcePath, __LINE__, getFullName());
    }
    m_isLayoutDirty = true;
    return nullptr;
}

CError* CFrame::onCaptionChanged()
{
    // The mark alone would wait for the next preparation; invalidate asks for the redraw that
    // brings it about.
    m_isLayoutDirty = true;
    invalidate();
    return nullptr;
}

// Without a colour the opaque flag is left as it was, so the caller has to clear it first, as
// prepareDraw does.
bool CFrame::takePanelColor()
{
    getImageColor(kPanelColorImage, true, m_centerColor, m_centerShade);
    if (m_centerColor == nullptr) {
        return false;
    }
    m_isOpaque = m_centerColor->opacity() > 0.99;
    return true;
}

bool CFrame::prepareDraw()
{
    m_isOpaque = false;
    if (!isPieceMode()) {
        return takePanelColor();
    }
    if (m_isLayoutDirty) {
        // Cleared before the work, so a mark set while the layout runs survives for the next
        // preparation.
        m_isLayoutDirty = false;
        layoutPieces();
        // Has to follow layoutPieces, since the images are aligned within the slot rectangles set
        // there.
        alignPieces();
    }
    if (!m_isLayoutValid) {
        return true;
    }
    // Dropped on each preparation, so that draw makes no fill when the centre is off or textured.
    m_centerColor = nullptr;
    m_centerShade = 0;
    if (m_hasCenter && !m_isTexturedBackground) {
        takePanelColor();
    }
    for (std::int32_t c = 0; c < kColumns; ++c) {
        for (std::int32_t r = 0; r < kRows; ++r) {
            if (isPiecePrepared(c, r)) {
                const std::int32_t i = pieceIndex(c, r);
                prepareImage(m_pieceImages[i], static_cast<std::uint32_t>(kPieceImage[i]), true, m_isIgnoreColorOpacity,
                             nullptr, 1.0);
            }
        }
    }
    return true;
}

// Must not write to members, as several sectors may be drawn at the same time. The fill goes first
// so that the pieces lie on top of it.
void CFrame::draw(CSector* sector)
{
    if (!isPieceMode()) {
        if (m_centerColor != nullptr) {
            fillImageSlot(sector, 1, m_centerColor, static_cast<std::uint32_t>(m_centerShade));
        }
        return;
    }
    if (!m_isLayoutValid) {
        return;
    }
    if (m_centerColor != nullptr) {
        fillImageSlot(sector, m_pieceSlots[pieceIndex(1, 1)], m_centerColor, static_cast<std::uint32_t>(m_centerShade));
    }
    for (std::int32_t c = 0; c < kColumns; ++c) {
        for (std::int32_t r = 0; r < kRows; ++r) {
            if (isPieceDrawn(c, r)) {
                const std::int32_t i = pieceIndex(c, r);
                // The last two arguments are true along the directions in which a piece repeats:
                // across for the middle columns, down for the middle row, both for the centre
                // texture.
                drawImage(sector, m_pieceImages[i], m_pieceX[i], m_pieceY[i], m_pieceSlots[i], c == 1 || c == 3,
                          r == 1);
            }
        }
    }
}

// Works in coordinates relative to the view's total rectangle. An early return leaves the former
// slot rectangles in place, which does no harm because the valid flag is already false.
void CFrame::layoutPieces()
{
    m_isLayoutValid = false;
    if (!isPieceMode()) {
        return;
    }
    const CRectD& total = getTotalRect();
    const CRectD& frame = m_isFixedFrame ? getClipRect() : total;
    const double width = frame.width;
    const double height = frame.height;
    if (width < kMinPieceSize || height < kMinPieceSize) {
        return;
    }

    double w[4];
    double h[4];
    getImageSize(6, true, w[0], h[0], true); // top-left
    getImageSize(4, true, w[1], h[1], true); // bottom-left
    getImageSize(7, true, w[2], h[2], true); // top-right
    getImageSize(5, true, w[3], h[3], true); // bottom-right
    double left = std::max(w[0], w[1]);
    double right = std::max(w[3], w[2]);
    double top = std::max(h[0], h[2]);
    double bottom = std::max(h[3], h[1]);
    // Corners that overlap give up half the excess each. With left 20, right 12 and width 24 the
    // excess is 8, so they become 16 and 8 and the middle column, now 0 wide, is left out.
    if (left + right > width) {
        const double half = (left + right - width) * 0.5;
        left -= half;
        right -= half;
    }
    if (top + bottom > height) {
        const double half = (top + bottom - height) * 0.5;
        top -= half;
        bottom -= half;
    }

    const double columnX[3] = {0.0, left, width - right};
    const double columnW[3] = {left, width - left - right, right};
    const double rowY[3] = {0.0, top, height - bottom};
    const double rowH[3] = {top, height - top - bottom, bottom};
    // A fixed frame is laid out in the clip rectangle, so its pieces move by the distance between
    // the two origins: clip x 140 in a total x of 100 shifts them by 40.
    const double shiftX = m_isFixedFrame ? frame.x - total.x : 0.0;
    const double shiftY = m_isFixedFrame ? frame.y - total.y : 0.0;
    CRectD rects[kPieces] = {};
    for (std::int32_t c = 0; c < 3; ++c) {
        for (std::int32_t r = 0; r < 3; ++r) {
            CRectD& rect = rects[pieceIndex(c, r)];
            if (columnW[c] > kMinPieceSize && rowH[r] > kMinPieceSize) {
                rect = CRectD{columnX[c], rowY[r], columnW[c], rowH[r]};
            }
            rect.x += shiftX;
            rect.y += shiftY;
        }
    }
    // If the left column or the top row is too small, this piece stays empty and the whole frame
    // is not drawn.
    m_isLayoutValid = rects[pieceIndex(0, 0)].width > 0.0;

    // The caption gap: the top edge stops gap before the caption and goes on gap after it.
    CRectD& topEdge = rects[pieceIndex(1, 0)];
    CRectD& secondTop = rects[pieceIndex(3, 0)];
    const CView* caption = m_caption.resolve();
    if (caption != nullptr && !caption->getAttrString("title").isEmpty()) {
        const double gap = 5.0 * windowScale();
        const double captionWidth = caption->getTotalRect().width;
        // The gap is centred on the edge; the caption's own position is not read. For an edge 200
        // wide, a caption of 60 and a gap of 5, each segment is 100 - 30 - 5 = 65 wide and the
        // second starts 135 after the first, ending at 200.
        topEdge.width = topEdge.width * 0.5 - captionWidth * 0.5 - gap;
        secondTop =
            CRectD{topEdge.x + topEdge.width + captionWidth + 2.0 * gap, topEdge.y, topEdge.width, topEdge.height};
    }

    // Left-out pieces are written too, so their slots become empty instead of keeping an earlier
    // size.
    for (std::int32_t i = 0; i < kPieces; ++i) {
        setImageSlotRect(m_pieceSlots[i], rects[i]);
    }
}

void CFrame::alignPieces()
{
    if (!isPieceMode()) {
        return;
    }
    const auto shift = roundToInt32((m_texturedBackgroundOffsetX * windowScale()));
    for (std::int32_t c = 0; c < kColumns; ++c) {
        for (std::int32_t r = 0; r < kRows; ++r) {
            if (!isPiecePrepared(c, r) || (m_hasCornersOnly && !isCorner(c, r))) {
                continue;
            }
            const std::int32_t i = pieceIndex(c, r);
            m_pieceX[i] = 0;
            m_pieceY[i] = 0;
            // Only the last column and the last row align to their far side (1); all others,
            // including both top segments, align to the near side (-1).
            getAlignedImageCoords(kPieceImage[i], true, c == 2 ? 1 : -1, r == 2 ? 1 : -1, m_pieceSlots[i], m_pieceX[i],
                                  m_pieceY[i]);
            // The offset moves the top and bottom edges along with the centre texture, so they
            // keep their relative position. An offset of 10 at window scale 2 gives 20 pixels.
            if (c == 1 || c == 3) {
                m_pieceX[i] += shift;
            }
        }
    }
}

} // namespace kep
