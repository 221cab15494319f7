#pragma once
// The IIR filter node ("audio:modFilterIIR"): one CModFilterIIRModule per channel.

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModFilterIIRModule.h"

namespace kep {

class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {};

} // namespace kep
