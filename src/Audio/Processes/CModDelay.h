#pragma once
// The delay node ("audio:modDelay"): one CModDelayModule per channel.

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModDelayModule.h"

namespace kep {

class CModDelay : public CAudioProcessTerminal<CModDelayModule> {};

} // namespace kep
