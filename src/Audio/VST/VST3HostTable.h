#pragma once
// What the plug-in knows of particular hosts, by the name a host gives through
// IHostApplication::getName: one table, each entry with its reason.

#include "Vst3/FUnknown.h"

#include <string>

namespace kep {

// Main thread. The host's name as its host context (or, without one there, the factory's) gives
// it in UTF-8; empty when neither answers IHostApplication.
std::string hostNameOf(Steinberg::FUnknown* context);
// Why a host of this name waits forever on a restartComponent made inside one of its own calls
// into the plug-in (it holds a lock around the call that its handler takes again), or null when it
// is not known to: such a host is told of its own changes only after its call has returned.
const char* nestedRestartDeadlock(const std::string& hostName) noexcept;

} // namespace kep
