#pragma once
// The terminal node of one module class: a module node (CModGain and the like) derives from
// CAudioProcessTerminal<CModGainModule> and adds nothing.

#include "Audio/CAudioProcessTerminalBase.h"

namespace kep {

template <typename Module>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    // Terminal's thread.
    CAudioModule* createModule() override { return new Module(); }
};

} // namespace kep
