#include "UI/CViewBaseState.h"

namespace kep {

CViewBaseState::~CViewBaseState()
{
    // The state record is created by the state machinery; nothing creates one yet.
    m_states = nullptr;
}

void CViewBaseState::describeClass(CObjectClassInfo& info)
{
    CViewBasePlacement::describeClass(info);
    info.addEvent<&CViewBaseState::onSetState>("set-state");
    info.addEvent<&CViewBaseState::onTimer>("timer");
    info.addEvent<&CViewBaseState::onUnsetState>("unset-state");
}

double CViewBaseState::getTime()
{
    return 0.0;
}

CError* CViewBaseState::onSetState(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseState::onTimer()
{
    return nullptr;
}

CError* CViewBaseState::onUnsetState(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseState::runCommand(const CString&, CAttrMap*)
{
    return nullptr;
}

} // namespace kep
