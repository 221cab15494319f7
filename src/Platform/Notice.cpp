/*
 * Cuts a notice at its line breaks and hands it line by line to an installed function pointer.
 */
#include "Platform/Notice.h"

#include <atomic>

namespace kep::platform {

namespace {

std::atomic<Notice::Writer> noticeWriter{nullptr};

} // namespace

void Notice::show(const std::string& title, const std::string& text)
{
    // Read once, so one notice goes to a single writer even if setWriter runs meanwhile.
    Writer writer = noticeWriter.load(std::memory_order_acquire);
    if (writer == nullptr) {
        return;
    }
    std::string line = title + ": ";
    for (char c : text) {
        if (c == '\n') {
            writer(line.c_str());
            line.clear();
        } else {
            line += c;
        }
    }
    writer(line.c_str());
}

void Notice::setWriter(Writer writer) noexcept
{
    noticeWriter.store(writer, std::memory_order_release);
}

} // namespace kep::platform
