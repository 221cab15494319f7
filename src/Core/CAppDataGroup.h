#pragma once
// The group store: data shared by the vendor's audio plug-ins, in "<vendor>/<group>/" below the
// user's preferences folder (or "<vendor> Settings/<group>/" beside the bundle). Its defaults are the
// resources "AppDataGroup_<key>".

#include "Core/CAppData.h"

namespace kep {

class CAppDataGroup : public CAppData {
public:
    // Names only; nothing touches the file system.
    CAppDataGroup(const char* vendor, const char* group);
    ~CAppDataGroup() override;
};

} // namespace kep
