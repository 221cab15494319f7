#pragma once
// The object of tag "imageset": owns one image set, loaded from the resource named by its "file"
// attribute. Views find sets by path ("shared::is.knob2") and images by set path and range name.

#include "Core/CObject.h"
#include "Other/CImageSet.h"

namespace kep {

class CImageSetObject : public CObject {
public:
    CImageSetObject() = default;
    // Deletes the set, then the CObject part.
    ~CImageSetObject() override;

    // "file".
    static void describeClass(CObjectClassInfo& info);

    // "file": ignored once the object is read-only; an empty value keeps the current set;
    // otherwise a new set is loaded from the named resource (embedded, or a file at an absolute
    // path) and replaces the current one, which stays when the load fails.
    virtual CError* attrFile(const CAttrValue& value);

    // The first image of the named range of the image-set object at path (from the shared root);
    // with fallBack, the set's first slot when the range's slot is empty or outside. Null for no
    // object, another class, no set or no image.
    static CImage* findImage(const CString& path, const CString& rangeName, bool fallBack);

    // The loaded set; null until a file has loaded one.
    CImageSet* imageSet() const noexcept { return m_imageSet; }

private:
    CImageSet* m_imageSet = nullptr;
};

} // namespace kep
