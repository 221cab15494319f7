#pragma once
// Input from a named embedded resource or, when the name is not embedded, from the file at that
// absolute path. Every embedded data file of the module (object data, fonts, image sets, the
// factory bank, application-data defaults) is read through it; an embedded resource gives its
// bytes in place (getDirectData), a file gives null. An embedded resource always wins over a file
// of the same name, and a name that is neither embedded nor absolute is refused instead of being
// looked up in the host's working folder.
//
// The resource map (name -> bytes, count) is process-wide: the start-up routine registers the
// module's resource table before any reader opens a resource, and the teardown clears it; in
// between it is only read, without a lock. Tests register tables of their own the same way.
// A reader object is used by one thread at a time.

#include "Core/CMap.h"
#include "Core/CPosStream.h"
#include "Core/CResourceTableEntry.h"
#include "Core/CString.h"

#include <cstdint>
#include <memory>

namespace kep {

// One embedded resource: its bytes (after the blob's count) and their number.
struct CResourceData {
    const std::uint8_t* bytes = nullptr;
    std::int32_t count = 0;
};

// The resource map, keyed by name in CString::compare order (exact, case-sensitive).
using CResourceMap = CMap<CString, CResourceData>;

class CResourceReader : public CPosInputStream {
public:
    CResourceReader() = default;
    ~CResourceReader() override = default;

    // Drops the reader opened before, then opens the embedded resource of that name, else the
    // file at that path read-only (the file reader's error comes back with a trace line, and the
    // failed file reader stays attached). A name that is not embedded and does not begin with '/'
    // or '\' fails.
    CError* open(const CString& name);

    // Passed to the opened reader; without one they fail (getDirectData gives null).
    const std::uint8_t* getDirectData() override;
    CError* skip(std::int32_t count) override;
    CError* read(void* dst, std::int32_t count) override;
    CError* readAvailable(void* dst, std::int32_t& count) override;
    CError* getPosition(std::int64_t& position) override;
    CError* setPosition(std::int64_t position) override;
    CError* getSize(std::int64_t& size) override;

    // Start-up step: adds every entry of a resource table (up to the entry with a null blob) to
    // the resource map; a name registered before takes the new bytes. The table's blobs must stay
    // valid until clearResources. Not while readers open resources.
    static void registerResources(const CResourceTableEntry* table);
    // Teardown step: empties the resource map and frees it.
    static void clearResources() noexcept;
    // The registered resource of that name, or null. Any thread once start-up is done.
    static const CResourceData* findResource(const CString& name);
    // True when open(name) reads a file: no resource of that name is registered and the name is an
    // absolute path. Any thread once start-up is done.
    static bool opensAsFile(const CString& name);
    // The number of registered resources.
    static std::int32_t resourceCount() noexcept;

private:
    // Runs an operation on the opened reader and adds a trace line to its error; fails without
    // one.
    template <typename Operation>
    CError* forward(Operation operation);

    std::unique_ptr<CPosInputStream> m_reader;
};

} // namespace kep
