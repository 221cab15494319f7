#pragma once
// Notices for the user. A plug-in must never open a dialog of its own inside a host, so on Linux
// a notice becomes lines in the log: the framework installs its log writer at start-up.

#include <string>

namespace kep::platform {

class Notice {
public:
    using Writer = void (*)(const char* utf8Line);

    // Any thread. Writes "<title>: <first line>" and each further line of the text to the writer.
    static void show(const std::string& title, const std::string& text);
    // Installs the log writer; null discards notices.
    static void setWriter(Writer writer) noexcept;
};

} // namespace kep::platform
