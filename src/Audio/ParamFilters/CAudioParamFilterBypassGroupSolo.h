#pragma once
// CAudioParamFilterBypassGroupSolo: destination 0 (group 0, one element) becomes 0.0 while any
// group of source 0 has a first element of at least 0.5 (a soloed channel group), else 1.0.
// Every run looks at all groups, whatever the change wrote.

#include "Audio/CAudioParamFilter.h"

namespace kep {

class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter {
public:
    std::int32_t getSourceCount() const override { return 1; }
    std::int32_t getDestinationCount() const override { return 1; }
    // Nothing on the audio thread: the main thread's write of the source brings the destination.
    void onProcessSourceChange(CAudioParamEntry&, const CAudioParamChange&) override {}

protected:
    void evaluate(const Slot* sources, const Slot* destinations, const CAudioParamChange& change,
                  CAudioParamChangeContext& context) override;
};

} // namespace kep
