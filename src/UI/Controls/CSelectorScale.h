#pragma once
// CSelectorScale ("ui:selector-scale"): chooses the editor's UI scale from the drop-down list of
// its child value list "ui-scale-titles" (items "shown text;scale"). The drop-down button named by
// "dropdown-button-path" shows the current scale ("scale") as a percentage and has the matching
// item selected. A choice ("select-scale" with the item's "text") stores the scale with four
// decimals in the shared attribute named by "shared-attribute"; when the root imposes no scale
// ("VisualScale" 0) every open window stores its position, then takes the new scale at once.
// A scale that is no usable UI scale is ignored. "scale-usesr" re-applies the current scale.
//
// A second pair ("scale2", "shared-attribute2") must resolve as well but is never made current
// here. Main thread only.

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace kep {

class CButton;
class CSharedAttribute;

class CSelectorScale : public CView {
public:
    CSelectorScale() = default;
    ~CSelectorScale() override;

    // The view's names, then "scale", "scale2", "scale-usesr" and "select-scale".
    static void describeClass(CObjectClassInfo& info);

    CError* init() override;
    // The view's initChilds, the three links, then the button.
    CError* initChilds() override;

    virtual CError* attrScale(const CAttrValue& value);
    virtual CError* attrScale2(const CAttrValue& value);
    // Any value: the button, then the current scale applied again.
    virtual CError* attrScaleUsesr(const CAttrValue& value);
    // "text" of exactly two parts around ";": the second is the scale to apply.
    virtual CError* onSelectScale(CAttrMap& args);

    // The button's "title" and "selected-item" from the current scale; nothing without a button.
    CError* updateButton();
    // Stores scale and re-scales the open windows (see above); nothing unless both shared
    // attributes resolve and the scale is usable.
    CError* applyScale(double scale);

private:
    // The current pair's scale attribute.
    double currentScale() const;
    // Runs "update-window-scale" with mode on every open window renderer of the registry.
    CError* updateWindows(std::int32_t mode);

    CTarget<CButton*> m_dropdownButton;
    bool m_isSecondPair = false;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    CTarget<CSharedAttribute*> m_sharedAttribute2;
};

} // namespace kep
