/*
 * Gathers the parameter material of a node definition from its children, and from one level of
 * "core:object" groups below them, into the collections that node building reads. initChilds
 * handles the direct children and passes each group to collectGroup; both append to the same
 * arrays, so grouped and direct entries keep document order and differ only in their names.
 */
#include "Audio/CAudioProcessDefBaseInit.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"

namespace kep {

namespace {

constexpr const char* kCAudioProcessDefBaseInitSourcePath = "Audio/CAudioProcessDefBaseInit";

// Name "gain" becomes ".gain" without a group and ".eq.gain" in group "eq". The leading dot lets a
// node's path be put in front as it is.
CString relative(const CString* group, const CString& name)
{
    CString text(".");
    if (group != nullptr) {
        text.append(*group);
        text.appendText(".");
    }
    text.append(name);
    return text;
}

} // namespace

CError* CAudioProcessDefBaseInit::initChilds()
{
    // The children's own data, such as slot indexes and names, is read below, so the base step has
    // to succeed first.
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCAudioProcessDefBaseInitSourcePath, __LINE__, getFullName());
    }
    for (CObject* child : getChildren()) {
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
            m_paramAllocs.findOrInsert(alloc->getIndex())->value = alloc;
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            m_remaps.add(remap);
        } else if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
            SharedStorageRecord* record = m_sharedStorages.addNew();
            record->storage = storage;
            record->relativeName = relative(nullptr, storage->getParamName());
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            // The prefix stays empty, which marks a filter that sits directly under the node.
            m_filters.addNew()->filter = filter;
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
            ParamRecord* record = m_params.addNew();
            record->param = param;
            record->relativeName = relative(nullptr, param->getName());
        } else if (child->getTag() == CString("core:object")) {
            collectGroup(child);
        }
    }
    return nullptr;
}

// Takes neither slot definitions nor remaps, so those count only as direct children, and it does
// not call itself for nested groups.
void CAudioProcessDefBaseInit::collectGroup(CObject* group)
{
    const CString groupName = group->getName();
    for (CObject* child : group->getChildren()) {
        if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
            SharedStorageRecord* record = m_sharedStorages.addNew();
            record->storage = storage;
            record->relativeName = relative(&groupName, storage->getParamName());
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            FilterRecord* record = m_filters.addNew();
            record->filter = filter;
            record->prefix = concatString(".", groupName);
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
            ParamRecord* record = m_params.addNew();
            record->param = param;
            record->relativeName = relative(&groupName, param->getName());
        }
    }
}

const CAudioParamAllocDef* CAudioProcessDefBaseInit::findParamAlloc(std::int32_t index) const
{
    // A lookup that inserts nothing, so it leaves the map unchanged for concurrent readers.
    const auto* node = m_paramAllocs.find(index);
    return node != nullptr ? node->value : nullptr;
}

} // namespace kep
