// The module's exported entry points. Linux hosts call ModuleEntry before anything else and
// ModuleExit before unloading; both may come more than once and are counted. bundleEntry and
// bundleExit exist for hosts that look for them; they do nothing else.

#include <atomic>

#define GLENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> moduleEntryCount{0};
}

GLENT_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    moduleEntryCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

GLENT_EXPORT bool ModuleExit()
{
    // An unmatched exit is harmless: the count never drops below zero.
    int count = moduleEntryCount.load(std::memory_order_relaxed);
    while (count > 0 && !moduleEntryCount.compare_exchange_weak(count, count - 1)) {}
    return true;
}

GLENT_EXPORT bool bundleEntry(void* /*bundleRef*/) { return true; }
GLENT_EXPORT bool bundleExit() { return true; }

// The factory arrives with the host wrapper; until then the module offers no classes.
GLENT_EXPORT void* GetPluginFactory() { return nullptr; }
