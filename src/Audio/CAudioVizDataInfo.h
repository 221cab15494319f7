#pragma once
// CAudioVizDataInfo (kind 1): a text with a number. Payload: the common part, the text as a string
// (u32 byte count, UTF-8), int32 value (32 + text bytes).

#include "Audio/CAudioVizData.h"
#include "Core/CString.h"

namespace kep {

class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() noexcept : CAudioVizData(kKindInfo) {}
    ~CAudioVizDataInfo() override = default;

    CError* write(COutputStream& stream) const override;
    // A text longer than the stream layer's limit fails with the stream layer's message.
    CError* read(CInputStream& stream) override;
    CAudioVizDataInfo* cloneInfo() const;

    CString text;
    std::int32_t value = 0;
};

} // namespace kep
