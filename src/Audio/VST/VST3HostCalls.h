#pragma once
// The calls of a VST3 host into a plug-in instance (its component, processor, controller, unit and
// channel context interfaces) that count themselves with the instance's process gate
// (CProcessCallGate::CHostCall), and what each reads besides the instance's own memory. This is
// the one list of which calls terminate closes:
// - Needs::Initialized: the call reads what initialize made (the host parameters and the program
//   list, the buses, the notices). From terminate to the next initialize it is turned away (it
//   answers kResultFalse or an empty answer and touches nothing), and terminate waits for one
//   inside on another thread before it removes those.
// - Needs::Module: the call reads only the instance and the module's shared objects. It passes a
//   closed gate, and terminate waits for none of them.
// The module's teardown turns all of them away. Each of these calls names itself here as it counts
// in, so that the tests can walk the list: a call in it that does not count itself, or one that
// terminate or initialize make on their own way and turn away, is caught there. The editor's calls
// and the host run loop's wake-ups need the module only, and count themselves apart.

#include "Audio/VST/CProcessCallGate.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kep {

enum class VST3HostCall : std::uint8_t {
    Initialize,
    Terminate,
    SetComponentHandler,
    SetActive,
    SetProcessing,
    SetupProcessing,
    SetBusArrangements,
    SetState,
    GetState,
    SetParamNormalized,
    GetParamNormalized,
    GetParameterCount,
    GetParameterInfo,
    GetParamStringByValue,
    GetParamValueByString,
    NormalizedParamToPlain,
    PlainParamToNormalized,
    GetBusCount,
    GetBusInfo,
    ActivateBus,
    GetBusArrangement,
    CreateView,
    GetProgramListInfo,
    GetProgramName,
    SetChannelContextInfos,
    Count
};

struct VST3HostCallRule {
    VST3HostCall call;
    // The interface method's name.
    const char* name;
    CProcessCallGate::CHostCall::Needs needs;
};

inline constexpr CProcessCallGate::CHostCall::Needs kNeedsInitialized = CProcessCallGate::CHostCall::Needs::Initialized;
inline constexpr CProcessCallGate::CHostCall::Needs kNeedsModule = CProcessCallGate::CHostCall::Needs::Module;

// In the order of VST3HostCall.
inline constexpr VST3HostCallRule kVST3HostCalls[] = {
    {VST3HostCall::Initialize, "initialize", kNeedsModule},
    {VST3HostCall::Terminate, "terminate", kNeedsModule},
    {VST3HostCall::SetComponentHandler, "setComponentHandler", kNeedsModule},
    {VST3HostCall::SetActive, "setActive", kNeedsInitialized},
    {VST3HostCall::SetProcessing, "setProcessing", kNeedsInitialized},
    {VST3HostCall::SetupProcessing, "setupProcessing", kNeedsInitialized},
    {VST3HostCall::SetBusArrangements, "setBusArrangements", kNeedsInitialized},
    {VST3HostCall::SetState, "setState", kNeedsInitialized},
    {VST3HostCall::GetState, "getState", kNeedsInitialized},
    {VST3HostCall::SetParamNormalized, "setParamNormalized", kNeedsInitialized},
    {VST3HostCall::GetParamNormalized, "getParamNormalized", kNeedsInitialized},
    {VST3HostCall::GetParameterCount, "getParameterCount", kNeedsInitialized},
    {VST3HostCall::GetParameterInfo, "getParameterInfo", kNeedsInitialized},
    {VST3HostCall::GetParamStringByValue, "getParamStringByValue", kNeedsInitialized},
    {VST3HostCall::GetParamValueByString, "getParamValueByString", kNeedsInitialized},
    {VST3HostCall::NormalizedParamToPlain, "normalizedParamToPlain", kNeedsInitialized},
    {VST3HostCall::PlainParamToNormalized, "plainParamToNormalized", kNeedsInitialized},
    {VST3HostCall::GetBusCount, "getBusCount", kNeedsInitialized},
    {VST3HostCall::GetBusInfo, "getBusInfo", kNeedsInitialized},
    {VST3HostCall::ActivateBus, "activateBus", kNeedsInitialized},
    {VST3HostCall::GetBusArrangement, "getBusArrangement", kNeedsInitialized},
    {VST3HostCall::CreateView, "createView", kNeedsInitialized},
    {VST3HostCall::GetProgramListInfo, "getProgramListInfo", kNeedsInitialized},
    {VST3HostCall::GetProgramName, "getProgramName", kNeedsInitialized},
    {VST3HostCall::SetChannelContextInfos, "setChannelContextInfos", kNeedsModule},
};

constexpr bool listsEveryHostCallInOrder()
{
    if (std::size(kVST3HostCalls) != static_cast<std::size_t>(VST3HostCall::Count)) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kVST3HostCalls); ++i) {
        if (static_cast<std::size_t>(kVST3HostCalls[i].call) != i) {
            return false;
        }
    }
    return true;
}
static_assert(listsEveryHostCallInOrder(), "kVST3HostCalls lists every VST3HostCall once, in order");

// What call reads besides the instance.
constexpr CProcessCallGate::CHostCall::Needs needsOf(VST3HostCall call)
{
    return kVST3HostCalls[static_cast<std::size_t>(call)].needs;
}

} // namespace kep
