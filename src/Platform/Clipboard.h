#pragma once
// The system clipboard's plain text. Without a provider the text lives in memory for the process;
// a display back-end installs a provider that owns and reads the display's clipboard on its loop
// thread, while other threads keep seeing the last text set in this process.

#include <optional>
#include <string>

namespace kep::platform {

// The display's clipboard, served on one thread (the provider's loop thread).
class ClipboardProvider {
public:
    virtual ~ClipboardProvider() = default;
    // True on the thread where the provider may be called.
    virtual bool isProviderThread() const noexcept = 0;
    // Provider thread. Takes the display's clipboard with this text (UTF-8).
    virtual void publish(const std::string& utf8) = 0;
    // Provider thread. The display's clipboard text; none when it holds no text or could not be read.
    virtual std::optional<std::string> fetch() = 0;
    // Provider thread. Gives up the display's clipboard when this process holds it.
    virtual void release() = 0;
};

class Clipboard {
public:
    // Any thread. Replaces the clipboard's text (UTF-8).
    static void setText(const std::string& utf8);
    // Any thread. The clipboard's text; empty when it holds none.
    static std::string text();
    static bool hasText();
    static void clear();

    // Installs the provider that serves its own thread from now on (the latest one wins); null is
    // ignored. Provider thread.
    static void setProvider(ClipboardProvider* provider);
    // Removes provider when it is the installed one. Provider thread.
    static void removeProvider(ClipboardProvider* provider);
};

} // namespace kep::platform
