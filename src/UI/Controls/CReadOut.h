#pragma once
// A text view that shows a UI parameter's value (tag "ui:readout"). Its parameter behaviour comes
// with the readout issue; until then its overrides run the text view's operations.

#include "UI/CTextView.h"
#include "UI/CUIParamUpdateHandler.h"

namespace kep {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    using CTextView::operator new;
    using CTextView::operator delete;

    CReadOut() = default;
    ~CReadOut() override = default;

    // The text view's names, then "element".
    static void describeClass(CObjectClassInfo& info);

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    CError* notifyTextChanged() override;
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;
    virtual CError* attrElement(const CAttrValue& value);

    std::int32_t getElementIndex() const noexcept { return m_elementIndex; }
    bool hasSharedAttribute() const noexcept { return m_hasSharedAttribute; }
    bool isParamDragDisabled() const noexcept { return m_isParamDragDisabled; }

private:
    // [[maybe_unused]]: fields that only the operations still to come read.
    CString m_valueText;
    std::int32_t m_elementIndex = 0;
    bool m_hasSharedAttribute = false;
    bool m_isParamDragDisabled = false;
    [[maybe_unused]] CUIParam* m_uiParam = nullptr;    // "ui-param", not owned
    [[maybe_unused]] CUIParam* m_uiParamDef = nullptr; // "ui-param-def", not owned
    [[maybe_unused]] CUIParamController* m_controller = nullptr;
};

} // namespace kep
