#include "Audio/CAudioParamInfo.h"

#include <cmath>

namespace kep {

namespace {

// A value this close to the switch value, absolutely or relative to it, carries its name.
constexpr double kSwitchTolerance = 0.005;

} // namespace

bool CAudioParamInfo::findSwitchValue(const CString& text, double& out) const
{
    if (switchValues.isEmpty() || switchNames.isEmpty() || !(*switchNames[0] == text)) {
        return false;
    }
    out = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(double value, CString& out) const
{
    if (switchValues.isEmpty() || switchNames.isEmpty()) {
        return false;
    }
    const double switchValue = switchValues[0];
    const double distance = std::fabs(value - switchValue);
    if (!(switchValue * kSwitchTolerance > distance || kSwitchTolerance > distance)) {
        return false;
    }
    out = *switchNames[0];
    return true;
}

} // namespace kep
