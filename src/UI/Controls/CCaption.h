#pragma once
// The editor's single-line label (tag "ui:caption"): one line of a bitmap font with inline images,
// aligned in the view, optionally under a one-pixel outline and a diagonal shadow in a second
// colour. The caption fills its glyph run, which measures, places and draws the glyphs. With
// "width" or "height" "compact" it reports the text's size as its content size.
//
// Colour slots: 0 the text colour ("text-color"), 1 the shadow colour ("shadow-color", read at
// initChilds). Plain attributes: "right-side-gap" (points, read at init). Sends "title-changed"
// when its title changes.
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads
// the placements prepareDraw made.

#include "UI/CCaptionGlyphRun.h"
#include "UI/CView.h"

namespace kep {

class CCaption : public CView {
public:
    // No font, empty text, left and top alignment, no colour slots, window scale 0 (so the first
    // area update measures).
    CCaption();
    ~CCaption() override = default;

    // The view's names, then "font-name", "text-alignment", "text-alignment-v", "text-color" and
    // "title".
    static void describeClass(CObjectClassInfo& info);

    // The view's init, then the run's owner and right side gap.
    CError* init() override;
    // The view's initChilds; fixed sizes become the compact sizes; the colour slots.
    CError* initChilds() override;
    // The view's handling; the run takes the rectangle, the right inner border and a new window
    // scale, which queues a measurement for the next layout pass.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Draws the placed glyphs. Render workers.
    void draw(CSector* sector) override;
    // Places the glyphs; false without a font.
    bool prepareDraw() override;

    // An empty name or one that names no font object fails; the font in use again does nothing.
    virtual CError* attrFontName(const CAttrValue& value);
    // "right" and "center" (exactly), anything else left.
    virtual CError* attrTextAlignment(const CAttrValue& value);
    // "bottom" and "center" (exactly), anything else top.
    virtual CError* attrTextAlignmentV(const CAttrValue& value);
    virtual CError* attrTextColor(const CAttrValue& value);
    // A new text measures, redraws and sends "title-changed"; the same text does nothing.
    virtual CError* attrTitle(const CAttrValue& value);
    // Measures the text; "compact" sizes become the text's size in points (the height rounded up
    // to whole pixels first). Nothing is set while the window has no scale above 0.
    CError* updateCompactSize() override;

    // The current text's size in pixels at the run's scale; precise keeps the last glyph's advance
    // to 1/1000 pixel.
    void measureText(double& width, double& height, bool precise);

    const CCaptionGlyphRun& getGlyphRun() const noexcept { return m_run; }

private:
    // Colour slot i of the view's colour set gets name (the set grows as needed).
    void setColorSlot(std::int32_t i, const CString& name);
    // The window scale the compact sizes are divided by: the root area's; 0 without one.
    double rootWindowScale() const;

    CCaptionGlyphRun m_run;
};

} // namespace kep
