/*
 * Fans one attribute value out to a list of other objects. init turns the path text into records
 * of name, id and tree, and attrValue walks those records, asking findTarget for the live object
 * behind each one. Until init has filled the list, attrValue loops over nothing and returns null.
 */
#include "Core/CAttrDoubler.h"

namespace kep {

namespace {

constexpr const char* kCAttrDoublerSourcePath = "Core/CAttrDoubler";

} // namespace

void CAttrDoubler::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CAttrDoubler::attrValue>("value");
}

CError* CAttrDoubler::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAttrDoublerSourcePath, __LINE__, getFullName());
    }
    CStringList paths;
    getAttrString("target").split(paths, U' ', true, true);
    if (paths.count() == 0) {
        return makeError(nullptr, kCAttrDoublerSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAttrDoubler_init_NoTargets No target objects specified.");
    }
    for (const CString* path : paths) {
        const CObject* target = findObject(*path);
        if (target == nullptr) {
            return makeError(nullptr, kCAttrDoublerSourcePath, __LINE__, getFullName(),
                             "@kepstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.", *path);
        }
        CTargetName* name = m_targets.addOwned(CObjArray<CTargetName>::makeItem());
        name->fullName = target->getFullName();
        name->id = target->getId();
        // True only when the target sits in the shared tree and this object does not; if both are
        // in it, getRoot already leads there.
        name->inSharedTree = target->getRoot() == getSharedRoot() && target->getRoot() != getRoot();
    }
    return nullptr;
}

CObject* CAttrDoubler::findTarget(std::int32_t index) const
{
    const CTargetName& name = *m_targets[index];
    CObject* root = name.inSharedTree ? getSharedRoot() : getRoot();
    if (root == nullptr) {
        return nullptr;
    }
    CObject* target = root;
    // An empty name means the root itself, so no search is made. A name such as "a/b" is searched
    // from the root as "/a/b".
    if (!name.fullName.isEmpty()) {
        CString path("/");
        path.append(name.fullName);
        target = root->findObject(path);
    }
    return target != nullptr && target->getId() == name.id ? target : nullptr;
}

CError* CAttrDoubler::attrValue(const CAttrValue& value)
{
    const CString& attributeName = getAttrString("attr");
    for (std::int32_t i = 0; i < m_targets.count(); ++i) {
        CObject* target = findTarget(i);
        // A target that has gone is no error; the remaining ones are still written.
        if (target == nullptr) {
            continue;
        }
        if (CError* err = target->processAttribute(attributeName, value, true, false)) {
            return makeError(err, kCAttrDoublerSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

} // namespace kep
