/*
 * Holds one image set per object and serves image lookups by path across objects. attrFile swaps
 * the held set, while the static findImage starts at the shared root and needs no instance, giving
 * null at whichever step finds nothing.
 */
#include "UI/Resources/CImageSetObject.h"

namespace kep {

namespace {

constexpr const char* kCImageSetObjectSourcePath = "UI/Resources/CImageSetObject";

} // namespace

CImageSetObject::~CImageSetObject()
{
    delete m_imageSet;
}

void CImageSetObject::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CImageSetObject::attrFile>("file");
}

CError* CImageSetObject::attrFile(const CAttrValue& value)
{
    if (isReadOnly()) {
        return nullptr;
    }
    const CString name = value.getString();
    if (name.isEmpty()) {
        return nullptr;
    }
    auto* loaded = new CImageSet;
    if (CError* err = loaded->load(name)) {
        delete loaded;
        return makeError(err, kCImageSetObjectSourcePath, __LINE__, getFullName());
    }
    // Reached only after a successful load. Pointers taken earlier from imageSet() dangle from
    // here on, so callers must fetch the set again.
    delete m_imageSet;
    m_imageSet = loaded;
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& rangeName, bool fallBack)
{
    const CObject* root = getSharedRoot();
    if (root == nullptr) {
        return nullptr;
    }
    const auto* object = dynamic_cast<const CImageSetObject*>(root->findObject(path));
    if (object == nullptr || object->m_imageSet == nullptr) {
        return nullptr;
    }
    const CImageSet& set = *object->m_imageSet;
    if (CImage* image = set.imageAt(set.findRange(rangeName))) {
        return image;
    }
    // The count test keeps an empty set from being asked for slot 0. That slot may itself be
    // empty, so null is possible even with fallBack.
    return fallBack && set.images().count() > 0 ? set.imageAt(0) : nullptr;
}

} // namespace kep
