/*
 * Checks the scheme before the first ':' without regard to case, then rebuilds the whole text, so
 * that each byte is either copied or written as a three-character escape. The output keeps the
 * scheme's own case.
 */
#include "Platform/BrowserUrl.h"

#include <cctype>
#include <cstring>

namespace kep::platform {

namespace {

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Unreserved, general and sub-delimiters of RFC 3986, except the single quote, which some
// launcher scripts still mishandle.
bool isUrlChar(unsigned char c)
{
    if (std::isalnum(c) != 0 && c < 0x80) {
        return true;
    }
    // strchr also matches the terminating zero, so without the c != 0 test a zero byte would pass
    // as a URL character.
    return c != 0 && std::strchr("-._~:/?#[]@!$&()*+,;=", c) != nullptr;
}

} // namespace

std::optional<std::string> browserUrl(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The size test keeps both digit reads inside the text: "%4" at the end becomes "%254".
        // The two digits are copied by the next turns of the loop.
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += '%';
        } else if (c != '%' && isUrlChar(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace kep::platform
