#include "Audio/VST/VST3HostTable.h"

#include "Vst3/CPluginFactory.h"
#include "Vst3/IHostApplication.h"
#include "Vst3/StringConvert.h"

#include <cctype>
#include <cstring>
#include <iterator>

namespace kep {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

struct HostEntry {
    // The start of the host's name, compared without regard to case.
    const char* namePrefix;
    const char* reason;
};

// Hosts that hold a lock, not recursive, around their calls into a plug-in that their component
// handler takes again. Their names carry no version, so every version stays here.
constexpr HostEntry kNestedRestartDeadlocks[] = {
    {"Ardour", "holds its plug-in lock around set_program and load_state and takes it again in "
               "restartComponent (releases before 8.7)"},
    {"Mixbus", "built from the same host code as the entry above, with the same lock"},
};

bool startsWithNoCase(const std::string& text, const char* prefix) noexcept
{
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

std::string nameOf(FUnknown* context)
{
    auto host = IPtr<IHostApplication>::query(context);
    if (!host) {
        return {};
    }
    String128 name = {};
    if (host->getName(name) != kResultOk) {
        return {};
    }
    return StringConvert::toUtf8(name, std::size(name));
}

} // namespace

std::string hostNameOf(FUnknown* context)
{
    std::string name = nameOf(context);
    if (name.empty() && gPluginFactory != nullptr) {
        name = nameOf(static_cast<CPluginFactory*>(gPluginFactory)->getHostContext());
    }
    return name;
}

const char* nestedRestartDeadlock(const std::string& hostName) noexcept
{
    for (const HostEntry& entry : kNestedRestartDeadlocks) {
        if (startsWithNoCase(hostName, entry.namePrefix)) {
            return entry.reason;
        }
    }
    return nullptr;
}

} // namespace kep
