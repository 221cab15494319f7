#pragma once
// A framed panel (tags "ui:frame-base" and "ui:shadow"): a nine-piece border cut from images 0 to 8
// of the view's image set (corners, edges repeated along the sides, an optional plain or textured
// centre), with an optional gap in the top edge for a linked caption; without borders a plain
// rectangle in the panel colour. The drawing base of buttons, window drag frames and multichange
// displays, whose descriptors start with this one.
//
// Settings are plain attributes read once by init: "has-borders", "has-center", "has-corners-only",
// "is-fixed-frame", "is-ignore-color-opacity", "is-textured-background",
// "textured-background-offset-x" (points), "second-layer-color" (palette name of layer colour slot
// 1) and "path-caption" (the caption whose title opens the gap).
//
// Pieces are addressed by column c (0 left, 1 middle, 2 right, 3 the top segment right of the
// caption gap) and row r (0 top, 1 middle, 2 bottom). The panel colour is the colour of the first
// layer of image 5.
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads
// what prepareDraw left.

#include "Core/CTarget.h"
#include "UI/CImageDraw.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CColor;

class CFrame : public CView {
public:
    static constexpr std::int32_t kColumns = 4;
    static constexpr std::int32_t kRows = 3;
    static constexpr std::int32_t kPieces = kColumns * kRows;

    CFrame() = default;
    // Frees the prepared pieces and ends the caption link, then the view part.
    ~CFrame() override;

    // The view's names, then the event "caption-changed".
    static void describeClass(CObjectClassInfo& info);

    // The view's init, the caption link, the settings, the twelve piece slots (borders or corners
    // mode) and the second layer colour.
    CError* init() override;
    // 1 while the last preparation found an opaque fill colour (opacity above 0.99), else 0.
    double getOpaqueness(const CRectD& region) override;
    // The view's handling; the pieces are laid out again at the next preparation.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Fills the centre and composites the prepared pieces into the sector. Render workers.
    void draw(CSector* sector) override;
    // Lays the pieces out when needed and prepares their images and the fill colour; false only in
    // plain mode without a panel colour.
    bool prepareDraw() override;

    // "caption-changed" (the caption's "title-changed"): layout again and redraw.
    virtual CError* onCaptionChanged();
    // The piece slot rectangles; the layout is valid when the top-left corner is not empty.
    virtual void layoutPieces();
    // The window pixel positions of the prepared pieces' images in their slots.
    virtual void alignPieces();

    static constexpr std::int32_t pieceIndex(std::int32_t c, std::int32_t r) noexcept { return c * kRows + r; }
    // The image slot of piece (c, r); -1 outside borders and corners mode.
    std::int32_t getPieceSlot(std::int32_t c, std::int32_t r) const noexcept { return m_pieceSlots[pieceIndex(c, r)]; }
    bool isLayoutValid() const noexcept { return m_isLayoutValid; }
    bool isLayoutDirty() const noexcept { return m_isLayoutDirty; }
    bool hasBorders() const noexcept { return m_hasBorders; }
    bool hasCornersOnly() const noexcept { return m_hasCornersOnly; }

private:
    // Borders or corners mode (else the plain rectangle).
    bool isPieceMode() const noexcept { return m_hasBorders || m_hasCornersOnly; }
    // Whether piece (c, r) is prepared (and aligned) / drawn in the current mode.
    bool isPiecePrepared(std::int32_t c, std::int32_t r) const noexcept;
    bool isPieceDrawn(std::int32_t c, std::int32_t r) const noexcept;
    // The panel colour into m_centerColor and m_centerShade; opaque above 0.99 opacity. False
    // without a colour.
    bool takePanelColor();

    CTarget<CView*> m_caption;
    CColor* m_centerColor = nullptr; // of the colour set; null: no fill
    std::int32_t m_centerShade = 0;  // ramp entry of m_centerColor
    CImageDraw m_pieceImages[kPieces];
    std::int32_t m_pieceSlots[kPieces] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t m_pieceX[kPieces] = {};
    std::int32_t m_pieceY[kPieces] = {};
    bool m_hasBorders = false;
    bool m_hasCenter = false;
    bool m_hasCornersOnly = false;
    bool m_isFixedFrame = false;
    bool m_isIgnoreColorOpacity = false;
    bool m_isTexturedBackground = false;
    bool m_isLayoutValid = false;
    bool m_isLayoutDirty = true;
    bool m_isOpaque = false;
    std::int32_t m_texturedBackgroundOffsetX = 0; // points
};

} // namespace kep
