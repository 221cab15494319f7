#pragma once
// CAudioParamSharedStorage ("audio:param-shared-storage"): keeps a parameter of a process in step
// with an item of an application data store, so its value is shared by every instance and kept in
// the user's settings. "param" names the parameter (relative to the process definition, or to its
// group), "data-name" the item's key, "storage-type" the store: "local", "group" or "global".
//
// Threads: initialised on the loading thread, then only read.

#include "Core/CObject.h"

namespace kep {

class CAppData;

class CAudioParamSharedStorage : public CObject {
public:
    // Reads and checks the attributes: an empty "param" or "data-name", or a storage type other
    // than the three (exact spelling), fails.
    CError* init() override;

    const CString& getParamName() const noexcept { return m_paramName; }
    const CString& getDataName() const noexcept { return m_dataName; }
    // The store chosen by "storage-type" (not owned).
    CAppData* getStore() const noexcept { return m_store; }

private:
    CString m_paramName;
    CString m_dataName;
    CAppData* m_store = nullptr;
};

} // namespace kep
