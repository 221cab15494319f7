#pragma once
// A console that keeps the last 250 lines of the log for a window of its own. Every log text
// becomes one line; the text shown is every line followed by a carriage return, then one more.
// The product installs no console, so nothing constructs one; a developer's program may install
// one with setConsole (Core/CConsole.h).
//
// Every operation on the lines runs under the console's recursive mutex, so print may run on any
// thread (consolePrint calls it outside the log's own mutex).

#include "Core/CConsole.h"
#include "Core/CString.h"
#include "Core/CThread.h"

#include <cstdint>
#include <mutex>

namespace kep {

class CConsoleWindow : public CConsole, public CThread {
public:
    // The lines kept at most.
    static constexpr std::int32_t kMaxLines = 250;

    // An empty console whose thread (named "console") is not started.
    CConsoleWindow();
    // Stops the thread when it runs, then drops the lines.
    ~CConsoleWindow() override;

    // Both bases come from the pools; one of their allocation functions is used.
    using CConsole::operator new;
    using CConsole::operator delete;

    // Any thread. Drops every line.
    void clear() override;
    // Any thread. Appends text as a line, dropping the oldest beyond kMaxLines, and shows the new
    // window text (show).
    void print(const char* text) override;
    // The thread's body: waits for its signal until a stop is requested.
    CError* run() override;

    // Any thread. The window text: every line followed by a carriage return, then one more.
    CString getText();
    // Any thread. The lines kept.
    std::int32_t lineCount();

protected:
    // Receives the window text after each print, under the console's mutex. The base shows
    // nothing.
    virtual void show(const CString& text);

private:
    // The window text; the mutex is held.
    CString composeText() const;

    std::recursive_mutex m_mutex;
    CStringList m_lines;
};

} // namespace kep
