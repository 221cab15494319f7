#pragma once
// The listener through which a preset registry follows the writes of its preset-name parameter:
// registered on the parameter collector's notifier under the preset-name entry, it hands every
// write to the registry, which renames its current program after writes made by others.

#include "Core/COwnedUpdateListener.h"

namespace kep {

class CAudioParamRegistry;

class CAudioParamRegistryNameListener : public COwnedUpdateListener<CAudioParamRegistry> {
public:
    // Stops listening before the owner's members go.
    ~CAudioParamRegistryNameListener() override { listen(nullptr, nullptr); }

    // The writing thread, under the preset-name entry's lock.
    void notify(const CUpdateRecord* update) override;
};

} // namespace kep
