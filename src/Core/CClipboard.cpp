/*
 * Moves plain text between CString and the platform clipboard, as UTF-8 in both directions.
 */
#include "Core/CClipboard.h"

#include "Platform/Clipboard.h"

#include <string>

namespace kep {

void CClipboard::getText(CString& text)
{
    const std::string utf8 = platform::Clipboard::text();
    decodeUtf8(text, utf8.data(), static_cast<int>(utf8.size()));
}

void CClipboard::setText(const CString& text)
{
    CBuffer<char> utf8;
    encodeUtf8(utf8, text);
    // The buffer's size includes a closing byte after the text, dropped here.
    platform::Clipboard::setText(std::string(utf8.data(), static_cast<std::size_t>(utf8.size() - 1)));
}

} // namespace kep
