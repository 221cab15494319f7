#include "Audio/CAudioCCTable.h"

#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CBuffer.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"

#include <mutex>

namespace kep {

namespace {

constexpr const char* kCAudioCCTableSourcePath = "Audio/CAudioCCTable";

const CString& ccmapKey()
{
    static const CString key("ccmap");
    return key;
}

} // namespace

CAudioCCTable::CAudioCCTable()
{
    setOwner(this);
}

CAudioCCTable::~CAudioCCTable()
{
    listen(nullptr, nullptr);
}

CError* CAudioCCTable::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCAudioCCTableSourcePath, __LINE__, getFullName());
    }
    listenItem(CAppData::localStore(), ccmapKey());
    if (CError* err = load()) {
        logErrors(err);
        freeError(err);
    }
    return nullptr;
}

CError* CAudioCCTable::deinit()
{
    listen(nullptr, nullptr);
    return CObject::deinit();
}

CError* CAudioCCTable::load()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_tableMutex);
    for (CAudioParam*& slot : m_slots) {
        slot = nullptr;
    }
    CAppData* store = CAppData::localStore();
    if (store == nullptr) {
        return nullptr;
    }
    CBuffer<std::uint8_t> bytes;
    store->load(ccmapKey(), bytes, kBlockIdData, false);
    if (bytes.size() == 0) {
        return nullptr;
    }
    CMemoryReader reader(bytes.data(), bytes.size());
    std::int32_t count = 0;
    if (CError* err = reader.readValue(count)) {
        return makeError(err, kCAudioCCTableSourcePath, __LINE__, getFullName());
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t cc = 0;
        CString path;
        if (CError* err = reader.readValue(cc)) {
            return makeError(err, kCAudioCCTableSourcePath, __LINE__, getFullName());
        }
        if (CError* err = reader.readString(path)) {
            return makeError(err, kCAudioCCTableSourcePath, __LINE__, getFullName());
        }
        // The table has a slot per controller number and nothing else.
        if (cc < 0 || cc >= kSlotCount) {
            continue;
        }
        m_slots[cc] = castObject<CAudioParam>(findObject(path));
    }
    return nullptr;
}

CAudioParam* CAudioCCTable::getSlot(std::int32_t cc)
{
    if (cc < 0 || cc >= kSlotCount) {
        return nullptr;
    }
    std::lock_guard<platform::RecursiveMutex> guard(m_tableMutex);
    return m_slots[cc];
}

void CAudioCCTable::notify(const CUpdateRecord*) {}

} // namespace kep
