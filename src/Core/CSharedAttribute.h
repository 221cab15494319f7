#pragma once
// The object made by the tag "core:shared-attribute": keeps one of its own attributes equal to a
// text item of an application data store, so a setting changed in one editor shows in every
// editor and instance of the process and survives the process. Every tree that loads the same
// data holds its own shared attributes; they all read and write the same item.
//
// Attributes read at init (they have no setters):
//   "storage-type"  "local", "group" or "global" (exact): the store (CAppData::storeOfType);
//   "attribute"     the name of this object's own attribute that mirrors the item (required);
//   "data-name"     the item's key; the object's own name when empty;
//   "def-value"     the text used while the store has no item.
// Others read the value by reference ("{*/ui.global-data.drag-precision drag-precision}") and
// follow it; controls change it with setValue. The stored text is set literally: "{...}" in it is
// never expanded.
//
// A change travels: setValue saves the item; the store notifies every shared attribute of that
// store and key (CSharedAttributeListener), which posts "update" to it; on its own context thread
// onUpdate reloads the item and sets the mirrored attribute, which tells its followers. Until that
// event has run, even the writer reports the old text. A shared attribute with no thread-context
// owner above it loads its value at init and receives no later updates.
//
// Register it with {"core:shared-attribute", &createObject<CSharedAttribute>,
// &CSharedAttribute::describeClass}. The tree's thread, except setValue (any thread that owns the
// calling control).

#include "Core/CObject.h"
#include "Core/CSharedAttributeListener.h"

namespace kep {

class CAppData;

class CSharedAttribute : public CObject {
public:
    // Not listening; no store.
    CSharedAttribute();
    // Leaves the store before anything else goes.
    ~CSharedAttribute() override;

    // The event "update" (no arguments), plus CObject's event.
    static void describeClass(CObjectClassInfo& info);

    // Reads the four attributes, starts listening to the item and loads it into the mirrored
    // attribute. An unknown storage type or a missing "attribute" is an error.
    CError* init() override;
    // Stops listening, then CObject::deinit.
    CError* deinit() override;

    // "update": reloads the item (or the default) and sets the mirrored attribute at once.
    virtual CError* onUpdate();

    // Stores text as the item, with this object as the source; returns null whatever the store
    // did. The mirrored attribute changes when the store's notice comes back as "update".
    CError* setValue(const CString& text);

    // As taken at init.
    CAppData* getStore() const noexcept { return m_store; }
    const CString& getAttributeName() const noexcept { return m_attributeName; }
    const CString& getDataName() const noexcept { return m_dataName; }
    const CString& getDefaultValue() const noexcept { return m_defaultValue; }

private:
    CSharedAttributeListener m_listener;
    CAppData* m_store = nullptr;
    CString m_attributeName;
    CString m_dataName;
    CString m_defaultValue;
};

} // namespace kep
