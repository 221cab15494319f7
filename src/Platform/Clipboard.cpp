#include "Platform/Clipboard.h"

#include <mutex>
#include <optional>

namespace kep::platform {

namespace {

std::mutex clipboardMutex;
std::optional<std::string> clipboardText;

} // namespace

void Clipboard::setText(const std::string& utf8)
{
    std::lock_guard<std::mutex> lock(clipboardMutex);
    clipboardText = utf8;
}

std::string Clipboard::text()
{
    std::lock_guard<std::mutex> lock(clipboardMutex);
    return clipboardText.value_or(std::string());
}

bool Clipboard::hasText()
{
    std::lock_guard<std::mutex> lock(clipboardMutex);
    return clipboardText.has_value();
}

void Clipboard::clear()
{
    std::lock_guard<std::mutex> lock(clipboardMutex);
    clipboardText.reset();
}

} // namespace kep::platform
