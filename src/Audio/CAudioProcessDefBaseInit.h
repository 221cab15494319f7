#pragma once
// The part of every process definition that collects its parameter material from its children
// once they are initialised: the slot definitions by index, the remap definitions, the shared
// storages, the parameter filter declarations (with the prefix of their group, "" or ".group") and
// the parameter definitions (with their names relative to the node, ".name" or ".group.name" for
// a child of a "core:object" group). Nodes made from the definition read these
// when they bind their parameter slots.
//
// The collections point at children of the definition (owned by the tree); the records and their
// names are owned here. Threads: built on the loading thread, then only read, from any thread.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioParamAllocDef;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;

class CAudioProcessDefBaseInit : public CObject {
public:
    // A shared storage with the name of its parameter relative to the node.
    struct SharedStorageRecord {
        CAudioParamSharedStorage* storage = nullptr;
        CString relativeName;
    };
    // A filter declaration with the prefix its names resolve under: "" for a direct child,
    // ".group" inside a group.
    struct FilterRecord {
        CAudioParamFilterDef* filter = nullptr;
        CString prefix;
    };
    // A parameter definition with its name relative to the node.
    struct ParamRecord {
        CAudioParamDef* param = nullptr;
        CString relativeName;
    };

    // Loading thread. Runs the object's own initChilds, then collects the children: slot
    // definitions into the map by index (a later one replaces an earlier one), remaps, shared
    // storages, filter declarations and parameters in document order; the direct children of a
    // "core:object" child (a group) add their shared storages, filters and parameters under
    // ".group". Anything else, nested groups included, is ignored.
    CError* initChilds() override;

    // Any thread, after loading. The slot definition of index, or null.
    const CAudioParamAllocDef* findParamAlloc(std::int32_t index) const;
    const CMap<std::int32_t, CAudioParamAllocDef*>& paramAllocs() const noexcept { return m_paramAllocs; }
    const CArray<CAudioParamRemapDef*>& remaps() const noexcept { return m_remaps; }
    const CObjArray<SharedStorageRecord>& sharedStorages() const noexcept { return m_sharedStorages; }
    const CObjArray<FilterRecord>& filters() const noexcept { return m_filters; }
    const CObjArray<ParamRecord>& params() const noexcept { return m_params; }

private:
    void collectGroup(CObject* group);

    CMap<std::int32_t, CAudioParamAllocDef*> m_paramAllocs;
    CArray<CAudioParamRemapDef*> m_remaps;
    CObjArray<SharedStorageRecord> m_sharedStorages;
    CObjArray<FilterRecord> m_filters;
    CObjArray<ParamRecord> m_params;
};

} // namespace kep
