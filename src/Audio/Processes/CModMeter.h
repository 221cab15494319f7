#pragma once
// The meter node ("audio:modMeter"): one CModMeterModule per channel; a sink without outputs.

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModMeterModule.h"

namespace kep {

class CModMeter : public CAudioProcessTerminal<CModMeterModule> {};

} // namespace kep
