/*
 * Ties one attribute of an object to a text item in an application data store. init checks and
 * copies the settings, starts listening and calls onUpdate once itself for the first value; later
 * saves reach onUpdate as the event "update". setValue writes to the store and leaves the
 * attribute to onUpdate.
 */
#include "Core/CSharedAttribute.h"

#include "Core/CAppData.h"

namespace kep {

namespace {

constexpr const char* kCSharedAttributeSourcePath = "Core/CSharedAttribute";

} // namespace

CSharedAttribute::CSharedAttribute()
{
    m_listener.setOwner(this);
}

CSharedAttribute::~CSharedAttribute()
{
    // m_listener is the first member and so is destroyed last, after the strings that onUpdate
    // uses. Without this call a save on another thread could still notify an owner that is partly
    // gone.
    m_listener.listen(nullptr, nullptr);
}

void CSharedAttribute::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CSharedAttribute::onUpdate>("update");
}

CError* CSharedAttribute::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCSharedAttributeSourcePath, __LINE__, getFullName());
    }
    const CString& storageType = getAttrString("storage-type");
    // Checked up front, so that storeOfType is asked for one of the three known names and m_store
    // is not set from a bad one.
    if (storageType != "local" && storageType != "group" && storageType != "global") {
        return makeError(nullptr, kCSharedAttributeSourcePath, __LINE__, getFullName(),
                         "@kepstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" specified.",
                         storageType);
    }
    m_store = CAppData::storeOfType(storageType);
    m_attributeName = getAttrString("attribute");
    if (m_attributeName.isEmpty()) {
        return makeError(nullptr, kCSharedAttributeSourcePath, __LINE__, getFullName(),
                         "@kepstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");
    }
    m_dataName = getAttrString("data-name");
    if (m_dataName.isEmpty()) {
        m_dataName = getName();
    }
    m_defaultValue = getAttrString("def-value");
    // The listener's notify reads this object's attribute map (its full name) on the saving
    // thread: the mirrored attribute's entry is made now, so later updates only change its value
    // and never the map's shape.
    attributes().at(m_attributeName);
    // Listening starts before the first load: a save that falls between the two still posts an
    // update. The other way round it would be missed.
    m_listener.listenItem(m_store, m_dataName);
    if (CError* err = onUpdate()) {
        return makeError(err, kCSharedAttributeSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSharedAttribute::deinit()
{
    // Ends the notices first, so that none is posted to an object whose base part is already shut
    // down.
    m_listener.listen(nullptr, nullptr);
    return CObject::deinit();
}

CError* CSharedAttribute::onUpdate()
{
    // Loads what the store holds now, not what it held when the event was posted, so after several
    // quick saves each update shows the latest text.
    const CString text = CAppData::loadString(m_store, m_dataName, m_defaultValue);
    if (CError* err = setAttributeLiteral(m_attributeName, text, true)) {
        return makeError(err, kCSharedAttributeSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSharedAttribute::setValue(const CString& text)
{
    CAppData::saveString(m_store, m_dataName, text, this);
    return nullptr;
}

} // namespace kep
