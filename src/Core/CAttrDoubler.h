#pragma once
// The object made by the tag "core:attr-doubler": copies the value of its attribute "value" onto
// the attribute named by "attr" of one or more target objects, whenever that value is set. The
// data uses it to push a value computed by a reference onto objects that cannot reference it
// themselves ("{*/^ height}" onto "scroller-height" of the grandparent "^^").
//
// Attributes: "target" (object paths separated by blanks, relative to the doubler, found once at
// init), "attr" (the attribute to write on the targets; none: nothing is written), "value" (the
// value to copy, usually a reference). The value is copied as it stands, already resolved: it is
// not expanded again on the targets.
//
// The targets are held by full name and object id, not by pointer, and found again for every
// copy: a target destroyed in the meantime, or replaced by another object of the same name, is
// skipped.
//
// Register it with {"core:attr-doubler", &createObject<CAttrDoubler>, &CAttrDoubler::describeClass}.
// The tree's thread.

#include "Core/CObject.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

class CAttrDoubler : public CObject {
public:
    // One target as found at init.
    struct CTargetName {
        CString fullName;        // empty for a root
        std::int32_t id = -1;    // the object's id at init
        bool inSharedTree = false; // found in the shared tree (resolved from its root)
    };

    CAttrDoubler() = default;

    // The setter of "value", plus CObject's event.
    static void describeClass(CObjectClassInfo& info);

    // Finds the targets. No target text, or a path that finds nothing, is an error (the targets
    // found before it stay).
    CError* init() override;

    // Setter of "value": writes value onto every target still there, in the order of "target";
    // the first error is returned and the later targets are not written.
    virtual CError* attrValue(const CAttrValue& value);

    std::int32_t getTargetCount() const noexcept { return m_targets.count(); }
    // Target i as it is now: the object of its full name if it still has the same id, else null.
    CObject* findTarget(std::int32_t index) const;

private:
    CObjArray<CTargetName> m_targets;
};

} // namespace kep
