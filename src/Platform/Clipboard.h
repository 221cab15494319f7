#pragma once
// The system clipboard's plain text. The headless back-end keeps it in memory for the process.

#include <string>

namespace kep::platform {

class Clipboard {
public:
    // Any thread. Replaces the clipboard's text (UTF-8).
    static void setText(const std::string& utf8);
    // Any thread. The clipboard's text; empty when it holds none.
    static std::string text();
    static bool hasText();
    static void clear();
};

} // namespace kep::platform
