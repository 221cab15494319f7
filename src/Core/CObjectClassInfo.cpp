/*
 * Holds the process-wide tables behind creation by tag: the registry of creators, the list that
 * owns the class descriptors, and the descriptor of plain objects. registerCreators walks a table,
 * has each row fill a new descriptor and passes it with the creator to CObject::registerCreator;
 * findCreator looks a tag up afterwards. The handler entries run their function through call,
 * which adds the declaring place to an error, shortened by traceSourcePath. releaseAll takes the
 * tables down again.
 */
#include "Core/CObjectClassInfo.h"

#include "Core/CObject.h"
#include "Core/CObjArray.h"
#include "Core/CStaticRecord.h"

#include <cstring>
#include <new>

namespace kep {

namespace {

constexpr const char* kCObjectClassInfoSourcePath = "Core/CObjectClassInfo";

// Filled at start-up, read without locks afterwards; emptied by releaseAll before the pools go.
// Static records (CStaticRecord.h): the module's teardown empties them, no static destructor.
constinit CStaticRecord<CObjectClassInfo> plainRecord;
constinit CStaticRecord<CCreatorRegistry> registryRecord;
CObjectClassInfo& plainInfo = plainRecord.value;
CCreatorRegistry& registry = registryRecord.value;

// The descriptors, made by the first addClassInfo and freed whole by releaseAll: its storage lives
// in the pools, which the teardown releases after releaseAll, so nothing of it may outlive a
// start-up.
CObjArray<CObjectClassInfo>* infoList = nullptr;

CObjArray<CObjectClassInfo>& classInfos()
{
    if (infoList == nullptr) {
        // Placement new into pool memory, so releaseAll has to run the destructor itself before
        // poolFree.
        infoList = new (poolAllocBytes(sizeof(CObjArray<CObjectClassInfo>))) CObjArray<CObjectClassInfo>;
    }
    return *infoList;
}

} // namespace

CError* CAttrHandler::call(CObject* object, const CAttrValue& value) const
{
    if (CError* err = function(object, value)) {
        return makeError(err, traceSourcePath(sourceFile), sourceLine);
    }
    return nullptr;
}

CError* CEventHandler::call(CObject* object, CAttrMap& args) const
{
    CError* err = hasArgs ? withArgs(object, args) : plain(object);
    if (err != nullptr) {
        return makeError(err, traceSourcePath(sourceFile), sourceLine);
    }
    return nullptr;
}

CObjectClassInfo& CObjectClassInfo::plain() noexcept
{
    return plainInfo;
}

void CObjectClassInfo::initPlain()
{
    CObject::describeClass(plainInfo);
}

CObjectClassInfo* CObjectClassInfo::addClassInfo()
{
    return classInfos().addNew();
}

CError* CObjectClassInfo::registerCreators(const CreatorEntry* table)
{
    for (const CreatorEntry* row = table; row->creator != nullptr; ++row) {
        CObjectClassInfo* info = addClassInfo();
        row->describeClass(*info);
        // The descriptor is complete before it is handed over. If registration fails it stays in
        // the list, and releaseAll frees it with the others.
        if (CError* err = CObject::registerCreator(CString(row->tag), row->creator, info)) {
            return makeError(err, kCObjectClassInfoSourcePath, __LINE__);
        }
    }
    return nullptr;
}

void CObjectClassInfo::releaseAll() noexcept
{
    // Registry records point to descriptors, so they go before the descriptors are freed.
    registry.clear();
    if (infoList != nullptr) {
        infoList->~CObjArray();
        poolFree(infoList);
        infoList = nullptr;
    }
    // The plain descriptor has static storage: only its maps are emptied.
    plainInfo.attrHandlers.clear();
    plainInfo.eventHandlers.clear();
}

CCreatorRegistry& creatorRegistry() noexcept
{
    return registry;
}

const CCreatorRecord* findCreator(const CString& tag)
{
    const CCreatorRegistry::Node* node = registry.find(tag);
    return node != nullptr ? &node->value : nullptr;
}

CString traceSourcePath(const char* file)
{
    if (file == nullptr) {
        return CString();
    }
    const char* begin = file;
    // Each match moves begin, so the last one wins: "/src/x/src/Core/CFoo.inl.h" leaves
    // "Core/CFoo.inl.h".
    for (const char* p = file; (p = std::strstr(p, "src/")) != nullptr; p += 4) {
        begin = p + 4;
    }
    const char* end = begin + std::strlen(begin);
    // Searches backwards and stops at a slash, so a dot in a directory name cuts nothing;
    // "Core/CFoo.inl.h" loses only ".h".
    for (const char* p = end; p > begin && p[-1] != '/'; --p) {
        if (p[-1] == '.') {
            end = p - 1;
            break;
        }
    }
    CString path;
    path.setLength(static_cast<int>(end - begin), false);
    std::memcpy(path.data8(), begin, static_cast<std::size_t>(end - begin));
    return path;
}

} // namespace kep
