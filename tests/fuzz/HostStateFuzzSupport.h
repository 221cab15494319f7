#pragma once
// One plug-in instance of the product for the host-state fuzz target and its seed maker: the
// module's start-up with the settings folder pointed at a fresh temporary folder, and a frame
// that answers the host's side with nothing.

#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"
#include "Vst3/hosting/MemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace glent::fuzz {

inline void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

class SilentFrame : public kep::CAudioWrapper {
public:
    void onParamChanged(std::int32_t, double) override {}
    void onProgramChanged() override {}
    void hostBeginEdit(std::int32_t) override {}
    void hostEndEdit(std::int32_t) override {}
};

// The module started once per process; the frame lives until the process ends.
inline SilentFrame& instance()
{
    static SilentFrame* frame = [] {
        static char folder[] = "/tmp/glent-host-state-XXXXXX";
        check(mkdtemp(folder) != nullptr);
        setenv("XDG_CONFIG_HOME", folder, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        kep::initModuleStatics(kep::glentModuleDescription(nullptr));
        auto* made = new SilentFrame();
        kep::CErrorPtr err(made->init());
        check(!err);
        made->finishInit();
        return made;
    }();
    return *frame;
}

// What the host would receive from getState; the frame's save must succeed.
inline std::string savedState(kep::CAudioWrapper& frame)
{
    Steinberg::MemoryStream host;
    kep::COutputStreamVST out(host);
    kep::CErrorPtr err(frame.saveState(out));
    check(!err);
    return host.bytes();
}

} // namespace glent::fuzz
