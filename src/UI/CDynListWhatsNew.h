#pragma once
// The release notes as a dynamic list ("ui:dynlist-whats-new"): for every "whatsnew..." object of
// the shared data (one per release, newest first, with "version" and "date" and paragraph
// children whose text runs are the changes), a bold heading line and one bulleted line per change;
// a rule separates releases. Every list id gives the same items.
//
// Main thread only.

#include "UI/CDynListObject.h"

namespace kep {

class CDynListWhatsNew : public CDynListObject {
public:
    CDynListWhatsNew() = default;

    // Replaces out by the release-notes items; empty without shared data.
    void getItems(std::int32_t listId, CStringList& out) override;
};

} // namespace kep
