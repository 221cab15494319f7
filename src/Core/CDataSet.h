#pragma once
// A self-contained block of data with a stream format of its own (image sets, fonts), loaded as a
// whole from a named resource and written back as a whole. The derived class supplies the type id
// and the format; CDataSet adds nothing before or after it, so a data-set resource or file holds
// exactly what read consumes. One thread at a time.

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CDataSet : public CCheckedObject {
public:
    // The four-letter type id ("imgs", "font") as makeFourCharId gives it.
    virtual std::uint32_t getTypeId() const = 0;
    // Replaces the whole content by what the stream holds.
    virtual CError* read(CInputStream& stream) = 0;
    // Writes the whole content.
    virtual CError* write(COutputStream& stream) = 0;

    // Reads from the embedded resource of that name, else the file at that absolute path
    // (CResourceReader). After a failure the content is whatever read left.
    CError* load(const CString& name);
    // Reads from the bytes of a buffer.
    CError* loadFromMemory(const CBuffer<std::uint8_t>& bytes);
    // Writes to a file, replacing its content, through a 32 KB buffer.
    CError* save(const CString& fileName);
    // Makes bytes hold exactly what write writes; a failed write leaves bytes alone.
    CError* saveToMemory(CBuffer<std::uint8_t>& bytes);
};

} // namespace kep
