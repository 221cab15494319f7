#pragma once
// One plug-in instance of the product for the host-state and preset-stream fuzz targets and their
// seed makers (the module's start-up with the settings folder pointed at a fresh temporary folder,
// and a frame that answers the host's side with nothing), and the seed makers' file helpers.

#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"
#include "Vst3/hosting/MemoryStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// A seed maker's folder from its command line (created), or an empty path after a usage message.
inline std::filesystem::path seedFolder(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return {};
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    return folder;
}

// The instance's registry with its factory programs, which the seed makers draw from.
inline kep::CAudioParamRegistry& seedRegistry()
{
    kep::CAudioParamRegistry* registry = instance().getRegistry();
    check(registry != nullptr && registry->getProgramCount() > 0);
    return *registry;
}

// One seed file: the fuzz target's flag byte, then the bytes.
inline void writeSeed(const std::filesystem::path& folder, const std::string& name, int flags,
                      const std::string& bytes)
{
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(flags));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(static_cast<bool>(out));
}

// A seed and two damaged copies of it: cut to two thirds, and one byte flipped.
inline void writeSeedWithDamage(const std::filesystem::path& folder, const std::string& name, int flags,
                                const std::string& bytes)
{
    writeSeed(folder, name, flags, bytes);
    writeSeed(folder, name + "-cut", flags, bytes.substr(0, bytes.size() * 2 / 3));
    std::string flipped = bytes;
    if (!flipped.empty()) {
        flipped[flipped.size() / 3] = static_cast<char>(flipped[flipped.size() / 3] ^ 0x10);
    }
    writeSeed(folder, name + "-flip", flags, flipped);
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
