#pragma once
// A web link of the interface ("ui:url-opener"): "open-url" hands the address in its "url"
// attribute to the user's browser through the tree's window back-end. Only http and https
// addresses go out, percent-encoded where needed (platform::browserUrl); anything else, and an
// opener that could not start, is logged and otherwise ignored. An empty address does nothing.
//
// Main thread only.

#include "Core/CObject.h"

namespace kep {

class CURLOpener : public CObject {
public:
    CURLOpener() = default;

    // "open-url", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // Never fails.
    virtual CError* onOpenUrl();
};

} // namespace kep
