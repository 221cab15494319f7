#include "UI/CCaptionGlyphRun.h"

#include "UI/CDynList.h"
#include "UI/CTextWrapper.h"

namespace kep {

CString markUnavailable(const CString& text)
{
    if (!isListItemEnabled(text)) {
        return text;
    }
    CString marked(CTextWrapper::kUnavailableMarker);
    marked.append(text);
    return marked;
}

} // namespace kep
