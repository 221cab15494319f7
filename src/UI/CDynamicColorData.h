#pragma once
// The computed colours of one dynamic colour: the seven inputs of its last computation, one tinted
// ramp per gradient step (index 0 = start of the gradient) and, for a hoverable colour, the ramp
// of its hover state. The palette owns one per colour name, keeps it across editor runs in its
// cache, and hands it to the dynamic colour of that name, which feeds it its attribute values.
//
// Tones are 0xRRGGBB (red in bits 16 to 23); -1 is unset and reads as white wherever its channels
// are used. A computation is skipped when the inputs equal the stored ones, so ramps read from
// the cache stay as they are while the colour's attributes give the same inputs.
//
// Stream record (little-endian): brightness, contrast, hover brightness, opacity (f64), tone,
// tone2, tone3 (i32), step count n (i32), n colour records (CColor's 776-byte form), a u8 that is
// 1 when a hover colour record follows.
//
// Main thread only; drawing reads the ramps, which are rewritten in place and replaced only by
// read.

#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Other/CColor.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CDynamicColorData {
public:
    // gradientSize fresh ramps (0 or more), plus a fresh hover ramp when hoverable.
    CDynamicColorData(std::int32_t gradientSize, bool hoverable);
    ~CDynamicColorData();
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Rebuilds every ramp from the inputs and returns true, or returns false and touches nothing
    // when they equal the stored ones (doubles by nearlyEqual, tones
    // exactly). Brightness and hover brightness are L* offsets, contrast shapes the ramp (0.5:
    // linear), opacity goes into every ramp. Steps blend tone to tone2 (or tone to tone2 to tone3);
    // the hover ramp uses tone alone. Needs at least one step.
    bool compute(std::int32_t tone, std::int32_t tone2, std::int32_t tone3, double brightness, double contrast,
                 double opacity, double hoverBrightness);

    // Replaces the content by a stream record, field by field: on an error what was read stays and
    // the rest keeps its content. A step count below 0, or above what the stream's remaining bytes
    // can hold, is refused before any step changes.
    CError* read(CInputStream& stream);
    // Writes the content as a stream record.
    CError* write(COutputStream& stream) const;

    std::int32_t getStepCount() const noexcept { return m_steps.count(); }
    // The ramp of a step, null outside 0 .. step count - 1.
    CColor* getStep(std::int32_t index) const noexcept
    {
        return index >= 0 && index < m_steps.count() ? m_steps[index] : nullptr;
    }
    // The hover ramp, null when the data has none.
    CColor* getHover() const noexcept { return m_hover; }

    double getBrightness() const noexcept { return m_brightness; }
    double getContrast() const noexcept { return m_contrast; }
    double getHoverBrightness() const noexcept { return m_hoverBrightness; }
    double getOpacity() const noexcept { return m_opacity; }
    std::int32_t getTone() const noexcept { return m_tone; }
    std::int32_t getTone2() const noexcept { return m_tone2; }
    std::int32_t getTone3() const noexcept { return m_tone3; }

private:
    // Frees the ramps from index from on and shortens the array to from.
    void freeStepsFrom(std::int32_t from) noexcept;

    double m_brightness = -1.0;
    double m_contrast = -1.0;
    double m_hoverBrightness = 0.0;
    double m_opacity = -1.0;
    std::int32_t m_tone = -1;
    std::int32_t m_tone2 = -1;
    std::int32_t m_tone3 = -1;
    CArray<CColor*, 8> m_steps; // owned
    CColor* m_hover = nullptr;  // owned, may be null
};

} // namespace kep
