/*
 * Passes CAppData a folder path made of the vendor alone, and a resource prefix.
 */
#include "Core/CAppDataGlobal.h"

namespace kep {

CAppDataGlobal::CAppDataGlobal(const char* vendor, const char* /*group*/)
    : CAppData(folderPath({vendor}), CString(), CString("AppDataGlobal_"))
{
}

CAppDataGlobal::~CAppDataGlobal() = default;

} // namespace kep
