#pragma once
// Follows the stored default preset ("default-preset" of the local application data store) for a
// plug-in control object: every save of the item, by any editor of any instance in the process and
// on any thread, posts "default-preset-update" to the owner, which then re-reads the item on its
// own context thread. The writer of a change is told as well.

#include "Core/CAppDataListener.h"

namespace kep {

class CPluginControl;

class CPluginControlDefPresetListener final : public CAppDataListener<CPluginControl> {
public:
    CPluginControlDefPresetListener() = default;
    // Stops listening before the listener goes.
    ~CPluginControlDefPresetListener() override;

    // The saving thread, with the store's notifier lock held: posts "default-preset-update" to the
    // owner (dropped when there is no owner or it has no thread context).
    void notify(const CUpdateRecord* update) override;
};

} // namespace kep
