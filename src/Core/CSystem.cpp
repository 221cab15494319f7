#include "Core/CSystem.h"

namespace kep {

CString formatMessage(const CString& text, const CString* const* args, int count)
{
    CString result;
    const int n = text.length();
    for (int i = 0; i < n; ++i) {
        const char32_t c = text.charAt(i);
        if (c != '%') {
            result.appendChar(c);
            continue;
        }
        if (++i == n) {
            break;
        }
        const char32_t next = text.charAt(i);
        if (next == '%') {
            result.appendChar('%');
        } else if (next >= '1' && next <= '9') {
            const int index = static_cast<int>(next - '1');
            if (index < count) {
                result.append(*args[index]);
            }
        }
    }
    return result;
}

} // namespace kep
