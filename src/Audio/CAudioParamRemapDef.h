#pragma once
// CAudioParamRemapDef ("audio:param-remap"): name redirections of a process definition: the
// parameter named on the left of each pair is served by the one named on the right
// ("modDelay.time = predelay", "enable = ^bypass-enable"). The pairs come from the attributes
// "orig" and "new" (when both are set), then from the text of the element ("content" children),
// written "a = b; c = d" or, without any ";", "a=b c=d".
//
// Threads: initialised on the loading thread, then only read.

#include "Core/CObjArray.h"
#include "Core/CObject.h"

namespace kep {

// One redirection: origName is served by newName.
struct CAudioParamRemapItem {
    CString origName;
    CString newName;
};

class CAudioParamRemapDef : public CObject {
public:
    // Reads the pairs once the "content" children exist. A text entry that is not exactly one
    // "name = name" fails (the pairs read before stay); no pair at all fails.
    CError* initChilds() override;

    // The redirections in definition order.
    const CObjArray<CAudioParamRemapItem>& getRemaps() const noexcept { return m_remaps; }

private:
    CObjArray<CAudioParamRemapItem> m_remaps;
};

} // namespace kep
