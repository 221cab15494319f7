/*
 * Keeps the latest log texts as lines and, after each print, rebuilds the whole window text and
 * passes it to show. The thread never touches the lines; it only waits to be stopped.
 */
#include "Core/CConsoleWindow.h"

namespace kep {

CConsoleWindow::CConsoleWindow() : CThread("console") {}

CConsoleWindow::~CConsoleWindow()
{
    // run() takes the mutex: the thread ends before the members go.
    stopThread();
}

void CConsoleWindow::clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lines.clear();
}

void CConsoleWindow::print(const char* text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    addText(m_lines, text);
    // Each print adds one line, so removing one is enough: the 251st pushes out the first.
    if (m_lines.count() > kMaxLines) {
        m_lines.removeAt(0);
    }
    // The mutex is recursive, so an override of show may call getText or lineCount without
    // deadlock.
    show(composeText());
}

CError* CConsoleWindow::run()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
    }
    while (waitSignal()) {
    }
    return nullptr;
}

CString CConsoleWindow::getText()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return composeText();
}

std::int32_t CConsoleWindow::lineCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_lines.count();
}

void CConsoleWindow::show(const CString&) {}

CString CConsoleWindow::composeText() const
{
    CString text;
    for (const CString* line : m_lines) {
        text.append(*line);
        text.appendChar(13);
    }
    text.appendChar(13);
    return text;
}

} // namespace kep
