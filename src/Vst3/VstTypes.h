#pragma once
// Types of the audio interfaces (namespace Steinberg::Vst).

#include "Vst3/FTypes.h"

namespace Steinberg::Vst {

using TChar = char16;
using String128 = TChar[128];
using CString = const char8*;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ParamValue = double;
using ParamID = uint32;
using ProgramListID = int32;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// Class category and version texts of the class information.
constexpr const char8* kVstAudioEffectClass = "Audio Module Class";
constexpr const char8* kVstComponentControllerClass = "Component Controller Class";

// Sub-category texts of audio effects.
namespace PlugType {
constexpr const char8* kFx = "Fx";
constexpr const char8* kFxReverb = "Fx|Reverb";
constexpr const char8* kFxDynamics = "Fx|Dynamics";
constexpr const char8* kFxTools = "Fx|Tools";
} // namespace PlugType

// Class flags of PClassInfo2 for components.
enum ComponentFlags : uint32 {
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

} // namespace Steinberg::Vst
