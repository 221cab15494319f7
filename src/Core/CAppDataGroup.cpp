/*
 * Passes CAppData a folder path of two levels, vendor then group, and a prefix.
 */
#include "Core/CAppDataGroup.h"

namespace kep {

CAppDataGroup::CAppDataGroup(const char* vendor, const char* group)
    : CAppData(folderPath({vendor, group}), CString(), CString("AppDataGroup_"))
{
}

CAppDataGroup::~CAppDataGroup() = default;

} // namespace kep
