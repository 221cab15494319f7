#pragma once
// Base of the objects an op context keeps under an integer id and shares with everything that runs
// ops in its instance. The context owns its workspaces and deletes them with itself.

#include "Core/CCheckedObject.h"

namespace kep {

class CZORPAContextWorkspace : public CCheckedObject {
public:
    ~CZORPAContextWorkspace() override = default;
};

} // namespace kep
