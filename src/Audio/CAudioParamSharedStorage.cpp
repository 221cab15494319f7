/*
 * Checks three attributes in turn and resolves the last one to an application data store. Each
 * check returns its own error, so the first bad attribute is the one reported. The store is picked
 * last, which leaves its pointer at the null default after any failed check.
 */
#include "Audio/CAudioParamSharedStorage.h"

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"

namespace kep {

namespace {

constexpr const char* kCAudioParamSharedStorageSourcePath = "Audio/CAudioParamSharedStorage";

} // namespace

CError* CAudioParamSharedStorage::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamSharedStorageSourcePath, __LINE__, getFullName());
    }
    m_paramName = getAttrString("param");
    if (m_paramName.isEmpty()) {
        // Both names are stored before they are tested, so a failed init can leave the parameter
        // name set without a data name or store.
        return makeError(nullptr, kCAudioParamSharedStorageSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name specified.");
    }
    m_dataName = getAttrString("data-name");
    if (m_dataName.isEmpty()) {
        return makeError(nullptr, kCAudioParamSharedStorageSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name specified.");
    }
    const CString& type = getAttrString("storage-type");
    // There is no default store: an empty type, or one in another case such as "Local", falls
    // through to the error, which quotes the text.
    if (type == "local") {
        m_store = CAppData::localStore();
    } else if (type == "group") {
        m_store = CAppData::groupStore();
    } else if (type == "global") {
        m_store = CAppData::globalStore();
    } else {
        return makeError(nullptr, kCAudioParamSharedStorageSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage type \"%1\" "
                         "specified.",
                         type);
    }
    return nullptr;
}

} // namespace kep
