/*
 * Builds the two relative folders and the resource-name prefix that CAppData then works with.
 */
#include "Core/CAppDataLocal.h"

namespace kep {

CAppDataLocal::CAppDataLocal(const char* vendor, const char* group, const char* product)
    : CAppData(folderPath({vendor, group, product}), folderPath({product}), CString("AppDataLocal_"))
{
}

CAppDataLocal::~CAppDataLocal() = default;

} // namespace kep
