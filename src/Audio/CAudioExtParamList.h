#pragma once
// CAudioExtParamList ("audio:ext-param-list"): the host-visible parameters of one instance, in the
// order of its CAudioExtParam children; a parameter's position is its host index. Other children
// are not listed. The parameters belong to the object tree; the list only points to them.
//
// Threads: built and changed with the instance's tree on the main thread; read by the plug-in
// frame while it sets the instance up and forwards host calls.

#include "Core/CArray.h"
#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CAudioExtParam;

class CAudioExtParamList : public CObject {
public:
    CAudioExtParamList() = default;
    ~CAudioExtParamList() override = default;

    // Main thread. Lists a host-visible parameter child at the end; never fails.
    CError* onChildAdded(CObject* child) override;
    // Main thread. A listed child leaves the list (the others keep their order), then the child is
    // forgotten as by CObject.
    void removeChild(CObject* child) override;

    std::int32_t count() const noexcept { return m_params.count(); }
    // 0 <= index < count().
    CAudioExtParam* getParam(std::int32_t index) const noexcept { return m_params[index]; }
    // The host index of the bypass parameter (the first titled "Bypass"), or -1.
    std::int32_t findBypassIndex() const;

private:
    CArray<CAudioExtParam*> m_params;
};

} // namespace kep
