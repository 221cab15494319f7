#pragma once
// One channel of the IIR filter node: a cascade of biquad sections designed by a filter generator.
// The definition's "gen-array" names a generator array; slot 0 "index" picks the generator, and every
// other slot of the definition ("freq", "gain", "bw") is handed to the generator by name. A changed
// value redesigns the sections, which crossfade to their new coefficients; a changed generator
// restarts them from silence. Without sections (the bypass generator, no design yet, an index
// outside the array) the input passes through by reference.
//
// A design that produces nothing (a frequency above half the rate, coefficients that could not run)
// keeps the running sections as they are.
//
// Audio thread (inside the terminal's block; init and the first design run there too); no lock.
// Per block the cascade takes one pool buffer per section and gives back all but the last.

#include "Audio/CAudioModule.h"
#include "Audio/Filters/CAudioFilterSection.h"
#include "Audio/Processes/CZORPAOpSet.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioFilterGen;
class CAudioFilterGenArray;

class CModFilterIIRModule : public CAudioModule {
public:
    static constexpr std::int32_t kMaxCoefficients = 8;

    // A section in service: its state block, a copy of its op set and the coefficients it was last
    // given (numerator then denominator), from which a reset starts it again.
    struct RunningSection {
        double* state = nullptr;
        CZORPAOpSet opSet;
        double coefficients[kMaxCoefficients] = {};
        std::int32_t coefficientCount = 0;
    };

    CModFilterIIRModule() = default;
    // Frees the descriptions and gives back every running section's state.
    ~CModFilterIIRModule() override;

    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // Observers (tests).
    const CAudioFilterGenArray* genArray() const noexcept { return genArray_; }
    std::int32_t currentIndex() const noexcept { return currentIndex_; }
    const CAudioFilterGen* currentGen() const noexcept { return currentGen_; }
    std::int32_t runningCount() const noexcept { return running_.count(); }
    const RunningSection& running(std::int32_t i) const noexcept { return running_[i]; }
    std::int32_t descriptionCount() const noexcept { return descriptions_.count(); }

private:
    void updateFilter();
    void redesign();
    // Recycles the descriptions and gives back every running section (the filter restarts from
    // silence).
    void dropSections();
    void releaseRunning(std::int32_t first) noexcept;

    bool firstInit_ = true;
    CMap<CString, std::int32_t> positions_; // generator parameter name -> position
    CArray<const CAudioParamStorage*> genSources_;
    const CAudioFilterGenArray* genArray_ = nullptr;
    const CAudioParamStorage* indexSource_ = nullptr;
    std::uint8_t indexChanged_ = 0;
    std::uint8_t genChanged_ = 0;
    bool redesign_ = true;
    std::int32_t currentIndex_ = -1;
    const CAudioFilterGen* currentGen_ = nullptr;
    CArray<double, 8> values_;
    CArray<RunningSection> running_;
    CAudioFilterSectionList descriptions_;
};

} // namespace kep
