#pragma once
// A knob's scale overlay (tag "ui:knob-labels"): one caption per text of its ".scale" value list
// on an arc of 252 degrees around the knob's centre, over its background picture. The knob creates
// it while hovered and releases it when the hover ends.
//
// Settings read once by init: "center-x", "center-y" of the parent view (the knob), "label-radius"
// (points), "use-small-circles" (only every third value gets a caption, and no background is
// drawn); read when captions are created: "label-tag" (run-time template of one caption, which
// must exist).
//
// Caption i of n sits with its centre at label-radius x window scale from the knob's centre, at
// the angle -36 + 252 i / (n - 1) degrees from the left, turning over the top (a single value:
// straight above).
//
// Main thread, except draw (the picture's).

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/Controls/CPicture.h"

namespace kep {

class CCaption;
class CValueList;

class CKnobLabels : public CPicture {
public:
    CKnobLabels() = default;
    // Ends the scale link; the captions go with the object tree.
    ~CKnobLabels() override;

    // The view's names, then the event "scale-values-change".
    static void describeClass(CObjectClassInfo& info);

    // The picture's init, then the settings.
    CError* init() override;
    // The view's initChilds, the scale link, the first labels.
    CError* initChilds() override;
    // The picture's handling, then the labels are placed again.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // The background picture, unless small circles are used.
    void draw(CSector* sector) override;

    // The scale's "values-changed": the labels are rebuilt and placed.
    virtual CError* onScaleValuesChange();
    // Rebuilds the captions when asked (surplus ones released, missing ones created, titles set),
    // then places them.
    CError* layoutLabels();

    // One entry per value position; null where small circles leave a position without a caption.
    const CArray<CCaption*, 8>& getLabelPositions() const noexcept { return m_labels; }
    double getLabelRadius() const noexcept { return m_labelRadius; }
    bool isUsingSmallCircles() const noexcept { return m_isUseSmallCircles; }

private:
    bool m_isRebuildNeeded = false;
    double m_centerFractionX = 0.0;
    double m_centerFractionY = 0.0;
    CArray<CCaption*, 8> m_labels; // children of this view, owned by the object tree
    double m_labelRadius = 0.0;     // points
    CTarget<CValueList*> m_scale;
    bool m_isUseSmallCircles = false;
};

} // namespace kep
