#pragma once
// What every node of one plug-in instance's process graph shares: the instance's audio
// environment, its op context and its parameter collector. The plug-in frame owns the record and
// the three objects; nodes keep a pointer to it.

namespace kep {

class CAudioEnv;
class CAudioParamCollector;
class CZORPAContext;

struct CAudioGraphContext {
    CAudioEnv* env = nullptr;
    CZORPAContext* opContext = nullptr;
    CAudioParamCollector* collector = nullptr;
};

} // namespace kep
