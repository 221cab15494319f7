#pragma once
// The gain node ("audio:modGain"): one CModGainModule per channel.

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModGainModule.h"

namespace kep {

class CModGain : public CAudioProcessTerminal<CModGainModule> {};

} // namespace kep
