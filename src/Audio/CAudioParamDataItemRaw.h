#pragma once
// A byte-block value of a parameter; up to 64 bytes live inside the item.

#include "Audio/CAudioParamDataItem.h"
#include "Core/CBuffer.h"

#include <cstdint>

namespace kep {

class CAudioParamDataItemRaw : public CAudioParamDataItem {
public:
    CAudioParamDataItemRaw() = default;
    // Takes over the bytes of buffer, which is left empty.
    explicit CAudioParamDataItemRaw(CBuffer<std::uint8_t>&& buffer) noexcept : bytes(std::move(buffer)) {}
    explicit CAudioParamDataItemRaw(const CBuffer<std::uint8_t>& buffer) : bytes(buffer) {}

    CAudioParamDataItem* clone() const override;
    // An encoded byte buffer (byte count and the bytes).
    CError* save(COutputStream& stream) const override;
    // An encoded byte buffer of any length the stream holds.
    CError* load(CInputStream& stream) override;
    std::int32_t getType() const override;

    CBuffer<std::uint8_t> bytes; // its size is the number of bytes
};

} // namespace kep
