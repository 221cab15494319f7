/*
 * Maps names to blocks of embedded bytes for the whole process and reads from such a block or from
 * a file. The static methods fill, search and free the map; open looks a name up there and puts a
 * memory reader or a file reader into m_reader. The stream methods then go through forward, which
 * does the check for an open reader and adds the trace line in one place.
 */
#include "Core/CResourceReader.h"

#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"

namespace kep {

namespace {

constexpr const char* kCResourceReaderSourcePath = "Core/CResourceReader";

// Made by the first registration, freed by clearResources.
CResourceMap* resourceMap = nullptr;

} // namespace

void CResourceReader::registerResources(const CResourceTableEntry* table)
{
    if (table == nullptr) {
        return;
    }
    if (resourceMap == nullptr) {
        // The map is built by hand in a pool block, so clearResources has to undo it in the same
        // two steps, destructor and poolFree, and not with delete.
        resourceMap = new (poolAllocBytes(sizeof(CResourceMap))) CResourceMap;
    }
    for (const CResourceTableEntry* entry = table; entry->blob != nullptr; ++entry) {
        const std::uint8_t* blob = entry->blob;
        // Put together byte by byte, so neither the host's byte order nor the blob's alignment
        // matters. The casts come before the shifts to keep the top byte out of a sign bit. Bytes
        // 10 02 00 00 (hex) give 0x210, which is 528.
        const std::uint32_t count = static_cast<std::uint32_t>(blob[0]) | static_cast<std::uint32_t>(blob[1]) << 8 |
                                    static_cast<std::uint32_t>(blob[2]) << 16 |
                                    static_cast<std::uint32_t>(blob[3]) << 24;
        CResourceData& data = resourceMap->findOrInsert(entry->name)->value;
        // Steps over the count, so that position 0 of a reader is the first byte of the data.
        data.bytes = blob + 4;
        data.count = static_cast<std::int32_t>(count);
    }
}

void CResourceReader::clearResources() noexcept
{
    if (resourceMap != nullptr) {
        resourceMap->~CResourceMap();
        poolFree(resourceMap);
        // Back to null, so a second call does nothing, lookups find nothing and a later
        // registration starts a new map.
        resourceMap = nullptr;
    }
}

const CResourceData* CResourceReader::findResource(const CString& name)
{
    if (resourceMap == nullptr) {
        return nullptr;
    }
    const auto* node = resourceMap->find(name);
    // Points into the map itself: the result ends with clearResources, and registering the name
    // again changes it in place.
    return node != nullptr ? &node->value : nullptr;
}

std::int32_t CResourceReader::resourceCount() noexcept
{
    return resourceMap != nullptr ? resourceMap->count() : 0;
}

namespace {

// A name that begins with '/' or '\\', which open may read as a file.
bool isAbsolutePath(const CString& name)
{
    // An empty name has no first character to ask for; 0 matches neither slash, so it counts as
    // not absolute.
    const char32_t first = name.isEmpty() ? 0 : name.charAt(0);
    return first == '/' || first == '\\';
}

} // namespace

bool CResourceReader::opensAsFile(const CString& name)
{
    // Has to test in the same order as open, where an embedded resource wins over a path.
    return findResource(name) == nullptr && isAbsolutePath(name);
}

CError* CResourceReader::open(const CString& name)
{
    // Dropped before the lookup, so after a name that is refused no reader is open and the stream
    // methods fail, instead of going on with the previous resource.
    m_reader.reset();
    if (const CResourceData* data = findResource(name)) {
        m_reader = std::make_unique<CMemoryReaderStatic>(data->bytes, data->count);
        return nullptr;
    }
    if (!isAbsolutePath(name)) {
        return makeError(nullptr, kCResourceReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CResourceReader_open_NotFound Resource '%1' is not embedded, and its name is not an absolute file path.",
                         name);
    }
    auto* file = new CFileReader;
    // m_reader owns the file before the open is tried, so the error return needs no clean-up. The
    // raw pointer stays in use for CFileReader's own open.
    m_reader.reset(file);
    if (CError* err = file->open(name, false)) {
        return makeError(err, kCResourceReaderSourcePath, __LINE__);
    }
    return nullptr;
}

template <typename Operation>
CError* CResourceReader::forward(Operation operation)
{
    if (!m_reader) {
        return makeError(nullptr, kCResourceReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CResourceReader_NotOpen No resource is open.");
    }
    // The operation runs before forward returns, so the callers' lambdas can capture their
    // arguments by reference and fill the out values directly.
    if (CError* err = operation(*m_reader)) {
        return makeError(err, kCResourceReaderSourcePath, __LINE__);
    }
    return nullptr;
}

const std::uint8_t* CResourceReader::getDirectData()
{
    // Bypasses forward because a pointer result has no room for an error.
    return m_reader ? m_reader->getDirectData() : nullptr;
}

CError* CResourceReader::skip(std::int32_t count)
{
    return forward([&](CPosInputStream& reader) { return reader.skip(count); });
}

CError* CResourceReader::read(void* dst, std::int32_t count)
{
    return forward([&](CPosInputStream& reader) { return reader.read(dst, count); });
}

CError* CResourceReader::readAvailable(void* dst, std::int32_t& count)
{
    return forward([&](CPosInputStream& reader) { return reader.readAvailable(dst, count); });
}

CError* CResourceReader::getPosition(std::int64_t& position)
{
    return forward([&](CPosInputStream& reader) { return reader.getPosition(position); });
}

CError* CResourceReader::setPosition(std::int64_t position)
{
    return forward([&](CPosInputStream& reader) { return reader.setPosition(position); });
}

CError* CResourceReader::getSize(std::int64_t& size)
{
    return forward([&](CPosInputStream& reader) { return reader.getSize(size); });
}

} // namespace kep
