#pragma once
// Closes the abstract part of the view chain; it adds nothing.

#include "UI/CViewBaseCtlEvents.h"

namespace kep {

class CViewBase : public CViewBaseCtlEvents {
public:
    CViewBase() = default;
};

} // namespace kep
