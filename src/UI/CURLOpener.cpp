/*
 * An "open-url" event becomes a request to the window back-end to show a web address. open reads
 * the attribute, passes it through platform::browserUrl and hands on only the address that comes
 * back, not the raw text. Failures go to the log, and also to an error window when the back-end
 * reports which helper program was at fault. The event handler drops open's result, so whoever
 * raises the event gets no error.
 */
#include "UI/CURLOpener.h"

#include "Platform/BrowserUrl.h"
#include "UI/CView.h"
#include "UI/CWindowBackendLink.h"

#include <string>

namespace kep {

namespace {

constexpr const char* kCURLOpenerSourcePath = "UI/CURLOpener";

CString fromUtf8(const std::string& text)
{
    CString out;
    decodeUtf8(out, text.data(), static_cast<int>(text.size()));
    return out;
}

} // namespace

void CURLOpener::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CURLOpener::onOpenUrl>("open-url");
}

CError* CURLOpener::onOpenUrl()
{
    open();
    return nullptr;
}

bool CURLOpener::open()
{
    const CString& url = getAttrString("url");
    if (url.isEmpty()) {
        return false;
    }
    CBuffer<char> bytes;
    encodeUtf8(bytes, url);
    // The buffer's last byte is the terminator, which must stay out of the string: an address of
    // 18 bytes fills 19.
    const std::string text(bytes.data(), static_cast<std::size_t>(bytes.size() - 1));
    const std::optional<std::string> address = platform::browserUrl(text);
    if (!address) {
        printWithFullName(("Refused to open the address \"" + text + "\": only http and https links open").c_str());
        return false;
    }
    const platform::UrlOpenResult result = CWindowBackendLink::backendOf(*this).openUrl(*address);
    if (result.opened) {
        return true;
    }
    printWithFullName(("Unable to open the address \"" + *address + "\"").c_str());
    // Without failure details there is no program or package to name, so the log line above is the
    // only report.
    if (const std::optional<platform::HelperFailure>& failure = result.failure) {
        const CString program = fromUtf8(failure->program);
        const CString package = fromUtf8(failure->package);
        // The two texts number their arguments differently: the package is %2 when the program is
        // missing, but %3 when it failed, since the failure detail takes %2. Argument order and
        // text must change together.
        CError* err =
            failure->reason == platform::HelperFailure::Reason::ProgramMissing
                ? makeError(nullptr, kCURLOpenerSourcePath, __LINE__, getFullName(),
                            CString("@kepstr_CURLOpener_open_NoOpenerProgram The web page cannot open: the program "
                                    "\"%1\" that opens it is not installed. Install the package \"%2\" (on Debian: "
                                    "sudo apt install %2) and try again."),
                            program, package)
                : makeError(nullptr, kCURLOpenerSourcePath, __LINE__, getFullName(),
                            CString("@kepstr_CURLOpener_open_OpenerFailed The web page cannot open: the program "
                                    "\"%1\" that opens it failed (%2). Reinstalling the package \"%3\" may mend it."),
                            program, fromUtf8(failure->detail), package);
        CView::showErrorsNear(*this, err, CString("Web page unavailable"), true);
    }
    return false;
}

} // namespace kep
