#pragma once
// The back-end of the private platform type PlatformTypes::kHeadlessParent: the headless back-end,
// whose views embedded in the HeadlessParent record also copy every present into the record's
// buffer and count each finished paint there. Size changes of those views are reported, so an
// editor can ask its host to follow as it would in a display.
//
// The back-end works on the process's main loop, which the editor turns from the host's run loop;
// it registers nothing on the host's loop itself. A host's clicks asked for in the record are
// taken on that loop, as input of the embedded view (HeadlessParent).

#include "Platform/HeadlessParent.h"
#include "Platform/HeadlessWindowBackend.h"
#include "Platform/PlatformTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kep::platform {

class HeadlessParentBackend : public HeadlessWindowBackend {
public:
    // parent must be usable (isUsableHeadlessParent) and outlive the back-end.
    HeadlessParentBackend(HeadlessParent& parent, std::function<void(Size)> contentResized,
                          MainLoop& loop = MainLoop::instance());
    ~HeadlessParentBackend() override;

    // The opener of kHeadlessParent: request.parent is the record's address.
    static std::unique_ptr<WindowBackend> open(const EmbedRequest& request, std::string& error);

    // The parent handle under which views embed in the record.
    ParentHandle parentHandle() const noexcept;

    ViewId createView(const ViewOptions& options, WindowEventListener* listener) override;
    void destroyView(ViewId view) override;
    void setViewSize(ViewId view, Size size) override;
    PresentTarget* presentTarget(ViewId view) override;

private:
    class Embedded;

    HeadlessParent& parent_;
    std::function<void(Size)> contentResized_;
    std::map<ViewId, std::unique_ptr<Embedded>> embedded_;
    MainLoop& loop_;
};

} // namespace kep::platform
