/*
 * Reads automation points from a single command-style spec or from a text with one point per line,
 * and orders them by sample. Both readers only split their input and pass the pieces to
 * parseFields, so ranges and messages are the same for both; each then puts its own context in
 * front of the error.
 */
#include "Automation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace glent::vst3host {

namespace {

bool parseInteger(const std::string& text, long long minimum, long long maximum, long long& value)
{
    if (text.empty()) {
        return false;
    }
    // strtoll reports overflow through errno and leaves it alone on success, so an old value has
    // to be cleared first.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // The end test refuses trailing characters such as "12x". value is written even when the
    // result is false.
    return errno == 0 && end == text.c_str() + text.size() && value >= minimum && value <= maximum;
}

bool parseValue(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // No errno is needed here: "1e999" becomes infinity, which isfinite refuses.
    return end == text.c_str() + text.size() && std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

bool parseFields(const std::string& sample, const std::string& id, const std::string& value, AutomationPoint& point,
                 std::string& error)
{
    long long s = 0;
    long long i = 0;
    if (!parseInteger(sample, 0, INT64_MAX, s)) {
        error = "bad sample position '" + sample + "' (a whole number from 0)";
        return false;
    }
    // The upper limit is the largest 32-bit id, so the cast below loses nothing; 4294967296 is
    // refused.
    if (!parseInteger(id, 0, 0xFFFFFFFFLL, i)) {
        error = "bad parameter id '" + id + "'";
        return false;
    }
    // This writes straight into point, while sample and id follow only on success, so point is
    // meaningful only after true.
    if (!parseValue(value, point.value)) {
        error = "bad value '" + value + "' (a normalised value from 0 to 1)";
        return false;
    }
    point.sample = s;
    point.id = static_cast<Steinberg::Vst::ParamID>(i);
    return true;
}

} // namespace

bool Automation::parsePoint(const std::string& spec, AutomationPoint& point, std::string& error)
{
    const std::size_t equals = spec.find('=');
    if (equals == std::string::npos) {
        error = "bad point '" + spec + "' (SAMPLE:ID=VALUE or ID=VALUE)";
        return false;
    }
    // "480:7=0.5" splits into sample "480", id "7" and value "0.5"; "7=0.5" has no colon and gets
    // sample "0".
    const std::string left = spec.substr(0, equals);
    const std::size_t colon = left.find(':');
    const std::string sample = colon == std::string::npos ? "0" : left.substr(0, colon);
    const std::string id = colon == std::string::npos ? left : left.substr(colon + 1);
    if (!parseFields(sample, id, spec.substr(equals + 1), point, error)) {
        error = "point '" + spec + "': " + error;
        return false;
    }
    return true;
}

bool Automation::parseText(const std::string& text, std::vector<AutomationPoint>& points, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Counting '\r' as blank lets empty lines with CRLF endings be skipped too.
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string sample, id, value, extra;
        fields >> sample >> id >> value;
        // A fourth field is an error, so a '#' remark after the value is refused as well.
        if (value.empty() || (fields >> extra)) {
            error = "line " + std::to_string(number) + ": expected 'SAMPLE ID VALUE'";
            return false;
        }
        AutomationPoint point;
        if (!parseFields(sample, id, value, point, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        // Points from lines before a faulty one stay in the vector when the call fails.
        points.push_back(point);
    }
    return true;
}

void Automation::sort(std::vector<AutomationPoint>& points)
{
    // The sort must be stable: of two points for one parameter at the same sample, the one given
    // later stays later.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.sample < b.sample; });
}

} // namespace glent::vst3host
