#pragma once
// A text view that shows when the product last looked for an update (tag "ui:last-check-date").
// Its date text and its "check" link come with the readout issue; until then initChilds runs the
// text view's and "check" does nothing.

#include "Core/CTarget.h"
#include "UI/CTextView.h"

namespace kep {

class CURLOpener;

class CLastCheckDate : public CTextView {
public:
    using CTextView::operator new;
    using CTextView::operator delete;

    CLastCheckDate() = default;
    ~CLastCheckDate() override = default;

    // The text view's names, then "check".
    static void describeClass(CObjectClassInfo& info);

    CError* initChilds() override;
    virtual CError* onCheck();

    const CString& getLastCheckDate() const noexcept { return m_lastCheckDate; }
    const CString& getTitleTemplate() const noexcept { return m_titleTemplate; }
    const CTarget<CURLOpener*>& getUrlOpener() const noexcept { return m_urlOpener; }

private:
    CString m_lastCheckDate;
    CString m_titleTemplate;
    CTarget<CURLOpener*> m_urlOpener;
};

} // namespace kep
