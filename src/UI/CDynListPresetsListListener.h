#pragma once
// The preset dynamic list's follower of one stored bank list: every save of the list, by any
// editor of any instance in the process and on the saving thread, posts "shared-banks-update" to
// the list, which re-reads its lists later on its own thread.

#include "Core/CAppDataListener.h"

namespace kep {

class CDynListPresets;

class CDynListPresetsListListener final : public CAppDataListener<CDynListPresets> {
public:
    CDynListPresetsListListener() = default;
    // Stops listening before the listener goes.
    ~CDynListPresetsListListener() override;

    // The saving thread: posts "shared-banks-update" to the owner (dropped when there is none).
    void notify(const CUpdateRecord* update) override;
};

} // namespace kep
