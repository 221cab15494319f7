#include "Platform/Clipboard.h"

#include <mutex>
#include <optional>

namespace kep::platform {

namespace {

std::mutex clipboardMutex;
std::optional<std::string> clipboardText;
ClipboardProvider* clipboardProvider = nullptr;

// The provider when the calling thread is its own. It is removed only on that thread, so it stays
// valid for the rest of the caller's call without the lock held (a fetch may wait on the display).
ClipboardProvider* providerForThisThread()
{
    ClipboardProvider* provider = clipboardProvider;
    return provider != nullptr && provider->isProviderThread() ? provider : nullptr;
}

} // namespace

void Clipboard::setText(const std::string& utf8)
{
    ClipboardProvider* provider = nullptr;
    {
        std::lock_guard<std::mutex> lock(clipboardMutex);
        clipboardText = utf8;
        provider = providerForThisThread();
    }
    if (provider != nullptr) {
        provider->publish(utf8);
    }
}

std::string Clipboard::text()
{
    ClipboardProvider* provider = nullptr;
    {
        std::lock_guard<std::mutex> lock(clipboardMutex);
        provider = providerForThisThread();
        if (provider == nullptr) {
            return clipboardText.value_or(std::string());
        }
    }
    return provider->fetch().value_or(std::string());
}

bool Clipboard::hasText()
{
    ClipboardProvider* provider = nullptr;
    {
        std::lock_guard<std::mutex> lock(clipboardMutex);
        provider = providerForThisThread();
        if (provider == nullptr) {
            return clipboardText.has_value();
        }
    }
    return provider->fetch().has_value();
}

void Clipboard::clear()
{
    ClipboardProvider* provider = nullptr;
    {
        std::lock_guard<std::mutex> lock(clipboardMutex);
        clipboardText.reset();
        provider = providerForThisThread();
    }
    if (provider != nullptr) {
        provider->release();
    }
}

void Clipboard::setProvider(ClipboardProvider* provider)
{
    if (provider == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(clipboardMutex);
    clipboardProvider = provider;
}

void Clipboard::removeProvider(ClipboardProvider* provider)
{
    std::lock_guard<std::mutex> lock(clipboardMutex);
    if (clipboardProvider == provider) {
        clipboardProvider = nullptr;
    }
}

} // namespace kep::platform
