#pragma once
// The bypass node ("audio:modBypass"): one CModBypassModule per channel. Its port 1 takes the
// alternate (unprocessed) input.

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModBypassModule.h"

namespace kep {

class CModBypass : public CAudioProcessTerminal<CModBypassModule> {};

} // namespace kep
