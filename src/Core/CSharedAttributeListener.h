#pragma once
// The registration of a shared attribute (CSharedAttribute) with its store's item: every save of
// the item, in any editor or instance of the process and on any thread, posts the event "update"
// to the shared attribute, which then reloads the item on its own context thread. The update
// record is not looked at, so the writer of a change is told as well.

#include "Core/CAppDataListener.h"

namespace kep {

class CSharedAttribute;

class CSharedAttributeListener final : public CAppDataListener<CSharedAttribute> {
public:
    CSharedAttributeListener() = default;
    // Stops listening before the listener goes.
    ~CSharedAttributeListener() override;

    // The saving thread, with the store's notifier lock held: posts "update" to the owner (through
    // its context's event bridge; dropped when the owner has no thread context).
    void notify(const CUpdateRecord* update) override;
};

} // namespace kep
