#include "UI/CURLOpener.h"

#include "Platform/BrowserUrl.h"
#include "UI/CWindowBackendLink.h"

#include <string>

namespace kep {

void CURLOpener::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CURLOpener::onOpenUrl>("open-url");
}

CError* CURLOpener::onOpenUrl()
{
    const CString& url = getAttrString("url");
    if (url.isEmpty()) {
        return nullptr;
    }
    CBuffer<char> bytes;
    encodeUtf8(bytes, url);
    const std::string text(bytes.data(), static_cast<std::size_t>(bytes.size() - 1));
    const std::optional<std::string> address = platform::browserUrl(text);
    if (!address) {
        printWithFullName(("Refused to open the address \"" + text + "\": only http and https links open").c_str());
        return nullptr;
    }
    if (!CWindowBackendLink::backendOf(*this).openUrl(*address)) {
        printWithFullName(("Unable to open the address \"" + *address + "\"").c_str());
    }
    return nullptr;
}

} // namespace kep
