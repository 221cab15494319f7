#include "Platform/PlatformTypes.h"

#include "Platform/HeadlessParentBackend.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace kep::platform {

namespace {

// Trivially destructible, so the table stays usable from any static destructor of the module and
// leaves nothing behind when the module is unloaded.
struct Entry {
    char type[PlatformTypes::kMaxTypeLength + 1];
    PlatformTypes::Opener opener;
};

struct Table {
    std::mutex mutex;
    Entry entries[PlatformTypes::kMaxTypes];
    std::atomic<bool> headless;
};

constinit Table table{};

// The entry of type; null when there is none. Under the table's lock.
Entry* find(std::string_view type)
{
    for (Entry& e : table.entries) {
        if (e.opener != nullptr && type == e.type) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

bool PlatformTypes::add(const std::string& type, Opener opener)
{
    if (type.empty() || type.size() > kMaxTypeLength || opener == nullptr || type == kHeadlessParent) {
        return false;
    }
    std::lock_guard<std::mutex> lock(table.mutex);
    Entry* entry = find(type);
    for (std::size_t i = 0; entry == nullptr && i < kMaxTypes; ++i) {
        if (table.entries[i].opener == nullptr) {
            entry = &table.entries[i];
        }
    }
    if (entry == nullptr) {
        return false;
    }
    std::memcpy(entry->type, type.c_str(), type.size() + 1);
    entry->opener = opener;
    return true;
}

void PlatformTypes::remove(const std::string& type)
{
    std::lock_guard<std::mutex> lock(table.mutex);
    if (Entry* entry = find(type)) {
        *entry = Entry{};
    }
}

bool PlatformTypes::isSupported(std::string_view type)
{
    if (type == kHeadlessParent) {
        return table.headless.load(std::memory_order_acquire);
    }
    std::lock_guard<std::mutex> lock(table.mutex);
    return find(type) != nullptr;
}

std::unique_ptr<WindowBackend> PlatformTypes::open(const EmbedRequest& request, std::string& error)
{
    if (request.runLoop == nullptr) {
        error = "no host run loop";
        return nullptr;
    }
    Opener opener = nullptr;
    if (request.type == kHeadlessParent) {
        if (table.headless.load(std::memory_order_acquire)) {
            opener = &HeadlessParentBackend::open;
        }
    } else {
        std::lock_guard<std::mutex> lock(table.mutex);
        if (const Entry* entry = find(request.type)) {
            opener = entry->opener;
        }
    }
    if (opener == nullptr) {
        error = "platform type '" + request.type + "' is not supported";
        return nullptr;
    }
    // The opener runs outside the table's lock: it may take its time with the display.
    std::unique_ptr<WindowBackend> backend = opener(request, error);
    if (!backend && error.empty()) {
        error = "the back-end of '" + request.type + "' could not open";
    }
    return backend;
}

void PlatformTypes::enableHeadlessParent(bool enabled)
{
    table.headless.store(enabled, std::memory_order_release);
}

} // namespace kep::platform
