#pragma once
// Web addresses handed to the user's browser. Only http and https addresses go out, so a link in
// the interface data can never start a local program or open a local file; the address travels as
// one argument, and every byte that is not a URL character is percent-encoded on the way.

#include <optional>
#include <string>

namespace kep::platform {

// The address as the browser gets it: the scheme must be "http" or "https" in any case, followed
// by ':'; every byte outside the URL characters of RFC 3986 (blanks, quotes, backslashes, control
// characters, non-ASCII bytes of UTF-8) becomes %XX, and a '%' not followed by two hex digits
// becomes "%25"; existing escapes are kept, so encoding twice changes nothing. None for an empty
// or refused address.
std::optional<std::string> browserUrl(const std::string& text);

} // namespace kep::platform
