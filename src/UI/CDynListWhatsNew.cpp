#include "UI/CDynListWhatsNew.h"

#include "Core/CSystem.h"
#include "UI/CTextWrapper.h"

namespace kep {

void CDynListWhatsNew::getItems(std::int32_t, CStringList& out)
{
    out.clear();
    const CObject* shared = CObject::getSharedRoot();
    if (shared == nullptr) {
        return;
    }
    const CString mask("whatsnew*");
    for (std::int32_t i = 0; i < shared->getChildCount(); ++i) {
        const CObject* release = shared->getChild(i);
        if (!matchWildcard(release->getName(), mask)) {
            continue;
        }
        // The rule goes by position among all children, so a release that is not the shared
        // data's first child gets one even when it is the first release.
        if (i > 0) {
            out.add(CString(CTextWrapper::kSeparatorText));
        }
        CString heading("[B]Version ");
        heading.append(release->getAttrString("version"));
        heading.appendText(", ");
        heading.append(release->getAttrString("date"));
        heading.appendText("[/B]");
        out.add(heading);
        for (const CObject* paragraph : release->getChildren()) {
            for (const CObject* run : paragraph->getChildren()) {
                CString line("[IMG=is.button#DynListCircle:ListItemMarker] ");
                line.append(run->getAttrString("value"));
                out.add(line);
            }
        }
    }
}

} // namespace kep
