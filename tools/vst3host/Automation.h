#pragma once
// Parameter automation points for a render: a sample position, a parameter id and a normalised value.

#include "Vst3/VstTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace glent::vst3host {

struct AutomationPoint {
    std::int64_t sample = 0;
    Steinberg::Vst::ParamID id = 0;
    double value = 0;
};

class Automation {
public:
    // "SAMPLE:ID=VALUE" (a point) or "ID=VALUE" (sample 0). VALUE is normalised, 0..1.
    static bool parsePoint(const std::string& spec, AutomationPoint& point, std::string& error);
    // One point per line, "SAMPLE ID VALUE" separated by blanks; empty lines and lines starting
    // with '#' are skipped. Points are appended; error names the line.
    static bool parseText(const std::string& text, std::vector<AutomationPoint>& points, std::string& error);
    // Sorts by sample, keeping the given order within a sample.
    static void sort(std::vector<AutomationPoint>& points);
};

} // namespace glent::vst3host
