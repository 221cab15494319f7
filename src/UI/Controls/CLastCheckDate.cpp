#include "UI/Controls/CLastCheckDate.h"

#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"
#include "Platform/Clock.h"
#include "UI/CURLOpener.h"

#include <ctime>

namespace kep {

namespace {

constexpr const char* kCLastCheckDateSourcePath = "UI/Controls/CLastCheckDate";
constexpr const char* kStoreKey = "last-check-date";

// "Jan 5, 2024" for the local date at seconds since the epoch; empty when the C library cannot
// format that time. ctime_r: ctime's buffer is shared by every thread of the host's process.
CString dateTextAt(std::int64_t seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    char buffer[64] = {};
    const char* text = ctime_r(&t, buffer);
    if (text == nullptr) {
        return CString();
    }
    // Day name, month, day, time, year and line end.
    CStringList parts;
    CString(text).split(parts, U' ', true, true);
    if (parts.count() != 5) {
        return CString();
    }
    CString date(*parts[1]);
    date.append(CString(" "));
    date.append(CString::initInt(parts[2]->toInt(0)));
    date.append(CString(", "));
    date.append(CString::initTrimmed(*parts[4]));
    return date;
}

} // namespace

void CLastCheckDate::describeClass(CObjectClassInfo& info)
{
    CTextView::describeClass(info);
    info.addEvent<&CLastCheckDate::onCheck>("check");
}

CError* CLastCheckDate::initChilds()
{
    if (CError* err = CTextView::initChilds()) {
        return makeError(err, kCLastCheckDateSourcePath, __LINE__, getFullName());
    }
    m_urlOpener.init(this, CString(".url-opener"));
    m_urlOpener.setLogMissing(true);
    m_titleTemplate = getAttrString("title");
    m_lastCheckDate = CAppData::loadString(CAppData::localStore(), CString(kStoreKey), CString());
    if (CError* err = updateTitle()) {
        return makeError(err, kCLastCheckDateSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CLastCheckDate::updateTitle()
{
    CString title;
    if (!m_lastCheckDate.isEmpty()) {
        static const CString placeholder("%date%");
        title = m_titleTemplate;
        // Searching on after each inserted date: a date is never expanded again.
        std::int32_t at = title.find(placeholder, 0);
        while (at >= 0) {
            title.replace(at, placeholder.length(), m_lastCheckDate);
            at = title.find(placeholder, at + m_lastCheckDate.length());
        }
    }
    // The date comes from the application data store: shown as it is, never read as references.
    if (CError* err = setAttributeLiteral(CString("title"), title, true)) {
        return makeError(err, kCLastCheckDateSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CLastCheckDate::onCheck()
{
    // A check is only recorded when the page went to the browser: the opener (which shows why it
    // could not) is asked at once rather than posted to, to know.
    CURLOpener* opener = m_urlOpener.get();
    if (opener == nullptr || !opener->open()) {
        return nullptr;
    }
    const CString date = dateTextAt(platform::wallClockSeconds());
    if (!date.isEmpty()) {
        m_lastCheckDate = date;
        CAppData::saveString(CAppData::localStore(), CString(kStoreKey), m_lastCheckDate, this);
    }
    if (CError* err = updateTitle()) {
        return makeError(err, kCLastCheckDateSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
