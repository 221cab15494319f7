#pragma once
// CLastCheckDate ("ui:last-check-date"): a text view that tells when the user last looked for a
// newer version. Its event "check" opens the version page (the child "url-opener", a CURLOpener)
// and, once the page went to the browser, stores today's date ("Jan 5, 2024") under
// "last-check-date" in the local application data store and shows the title template with every
// "%date%" replaced by it; a page that could not be opened records nothing (the opener tells the
// user why). With no date stored the view shows nothing. Views open elsewhere keep their text
// until made again; the view does not follow the store.
//
// The date is the local date of the wall clock (platform::wallClockSeconds), formatted by the C
// library, whose month abbreviations are English whatever the locale. Editor thread only.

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

    // The text view's initChilds, the opener link, the template (the title), the stored date and
    // the first title.
    CError* initChilds() override;
    virtual CError* onCheck();
    // Shows the template with the date, or the empty text while there is no date.
    CError* updateTitle();

    const CString& getLastCheckDate() const noexcept { return m_lastCheckDate; }
    const CString& getTitleTemplate() const noexcept { return m_titleTemplate; }
    const CTarget<CURLOpener*>& getUrlOpener() const noexcept { return m_urlOpener; }

private:
    CString m_lastCheckDate;
    CString m_titleTemplate;
    CTarget<CURLOpener*> m_urlOpener;
};

} // namespace kep
