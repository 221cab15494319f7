#pragma once
// What a parameter-bound view hears of its UI parameters: registration, activation, value and
// activity changes. Views take it as a second base; the parameter binding completes the class
// (its slots and modes). Main thread only.

#include "Core/CArray.h"

#include <cstdint>

namespace kep {

struct CError;
class CUIParam;

class CUIParamUpdateHandler {
public:
    CUIParamUpdateHandler() = default;
    virtual ~CUIParamUpdateHandler() = default;

    // Each succeeds doing nothing here.
    virtual CError* onUIParamRegistered(CUIParam* param);
    virtual CError* onUIParamActivated(CUIParam* param);
    virtual CError* onUIParamDeactivated(CUIParam* param);
    virtual CError* onUIParamChanged(CUIParam* param);
    virtual CError* onUIParamChangedById(std::int32_t id);
    virtual CError* onUIParamActivityChanged(CUIParam* param, bool active);

    bool isDirectMode = true;   // changes reach the handler at once, not through a queue
    bool isLogging = false;     // parameter traffic goes to the log
    bool isUpdateEnabled = true;
    bool isActivityEnabled = true;
    CArray<CUIParam*> slots;    // declared parameter slots; none at first
    std::int32_t pendingChanges = 0;
};

} // namespace kep
