#pragma once
// The preset manager window's follower of its user-bank list in the application data store: every
// save of the list, by any window of any instance in the process and on the saving thread, posts
// "shared-banks-update" to the window, which re-reads the list later on its own thread. The update
// record is not looked at, so the window that stored the list is told as well.

#include "Core/CAppDataListener.h"

namespace kep {

class CPresetManager;

class CPresetManagerListListener final : public CAppDataListener<CPresetManager> {
public:
    CPresetManagerListListener() = default;
    // Stops listening before the listener goes.
    ~CPresetManagerListListener() override;

    // The saving thread: posts "shared-banks-update" to the owner (dropped when there is none).
    void notify(const CUpdateRecord* update) override;
};

} // namespace kep
