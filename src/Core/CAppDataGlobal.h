#pragma once
// The global store: data shared by every product of the vendor, in "<vendor>/" below the user's
// preferences folder (or "<vendor> Settings/" beside the bundle). Its defaults are the resources
// "AppDataGlobal_<key>". The group argument is taken for symmetry with the other stores and not used.

#include "Core/CAppData.h"

namespace kep {

class CAppDataGlobal : public CAppData {
public:
    // Names only; nothing touches the file system.
    CAppDataGlobal(const char* vendor, const char* group);
    ~CAppDataGlobal() override;
};

} // namespace kep
