#pragma once
// CAudioParamDef ("audio:param"): one parameter declared in the object data. Its init reads the
// element's attributes by name and builds the parameter's description, which the definition owns
// for the rest of the module's life; parameter entries, process slots and registries point to it.
//
// Attributes (missing ones read as 0, false or empty): "element-size" (1 or more), "data-type"
// ("string", "raw", anything else float; non-float data has element size 1), "is-single-group",
// "is-single-element", "is-persistent", "is-storable", "is-global" (a persistent parameter is never
// storable; a persistent or storable one is always global), "visual-name", "param-registry",
// "converter" and "converter2" ... for the further components, "min-values", "max-values",
// "state-names", "switch-values" and "switch-names" (comma-separated), "def-values".
//
// Threads: built on the loading thread; afterwards only read, from any thread, without a lock.

#include "Audio/CAudioParamInfo.h"
#include "Core/CObject.h"

namespace kep {

class CAudioParamDef : public CObject {
public:
    // Builds the description from the attributes; the first failing step ends it with its error
    // and the description keeps what was built so far.
    CError* init() override;

    // Any thread, after init. The parameter's description.
    const CAudioParamInfo& getInfo() const noexcept { return m_info; }

private:
    // Reads "switch-values" and "switch-names"; values that do not all parse give none.
    void readSwitches();

    CAudioParamInfo m_info;
};

} // namespace kep
