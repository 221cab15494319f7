#pragma once
// The quick preset selector's follower of one stored bank list: every save of the list, by any
// editor of any instance in the process and on the saving thread, posts "shared-banks-update" to
// the selector, which re-reads its lists later on its own thread.

#include "Core/CAppDataListener.h"

namespace kep {

class CQuickPresetSelector;

class CQuickPresetSelectorListListener final : public CAppDataListener<CQuickPresetSelector> {
public:
    CQuickPresetSelectorListListener() = default;
    // Stops listening before the listener goes.
    ~CQuickPresetSelectorListListener() override;

    // The saving thread: posts "shared-banks-update" to the owner (dropped when there is none).
    void notify(const CUpdateRecord* update) override;
};

} // namespace kep
