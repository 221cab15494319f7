#pragma once
// A picture: layers drawn one over the other, first layer first. Stream form: int16 layer count
// (0 or less: none), then the layers. Read on the loading thread; only read afterwards.

#include "Core/CCheckedObject.h"
#include "Core/CObjArray.h"
#include "Other/CImageLayer.h"

namespace kep {

class CImage : public CCheckedObject {
public:
    CImage() = default;
    ~CImage() override;

    // Replaces the layers by those in the stream. A layer that fails to read is dropped and ends
    // the read; the layers before it stay.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;
    // Deletes every layer, first to last.
    void clear() noexcept;

    const CObjArray<CImageLayer>& layers() const noexcept { return m_layers; }
    CObjArray<CImageLayer>& layers() noexcept { return m_layers; }

private:
    CObjArray<CImageLayer> m_layers;
};

} // namespace kep
