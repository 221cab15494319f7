#pragma once
// A web link of the interface ("ui:url-opener"): "open-url" hands the address in its "url"
// attribute to the user's browser through the tree's window back-end. Only http and https
// addresses go out, percent-encoded where needed (platform::browserUrl); anything else is logged
// and otherwise ignored. When the program that opens links is missing or cannot start, the opener
// (or the nearest view above it that names an error window) shows why and what to install in that
// window. An empty address does nothing.
//
// Main thread only.

#include "Core/CObject.h"

namespace kep {

class CURLOpener : public CObject {
public:
    CURLOpener() = default;

    // "open-url", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // Opens the address; never fails.
    virtual CError* onOpenUrl();
    // Opens the address; true when it was handed to the browser.
    bool open();
};

} // namespace kep
