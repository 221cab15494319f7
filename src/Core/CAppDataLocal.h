#pragma once
// The local store: this product's data, in "<vendor>/<group>/<product>/" below the user's
// preferences folder (or "<vendor> Settings/<group>/<product>/" beside the bundle); items missing
// there are also read from the folder "<product>/" beside the bundle. Its defaults are the
// resources "AppDataLocal_<key>".

#include "Core/CAppData.h"

namespace kep {

class CAppDataLocal : public CAppData {
public:
    // Names only; nothing touches the file system.
    CAppDataLocal(const char* vendor, const char* group, const char* product);
    ~CAppDataLocal() override;
};

} // namespace kep
