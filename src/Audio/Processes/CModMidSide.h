#pragma once
// The mid/side node ("audio:modMidSide"): one CModMidSideModule for all channels (its definition
// sets "is-terminal-whole").

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModMidSideModule.h"

namespace kep {

class CModMidSide : public CAudioProcessTerminal<CModMidSideModule> {};

} // namespace kep
