/*
 * Binds the constructing thread's context to an owned event bridge, which is shut down at deinit
 * and freed at destruction.
 */
#include "UI/CStdEventBridge.h"

#include "UI/CUIEventBridge.h"

#include <thread>

namespace kep {

CStdEventBridge::CStdEventBridge() : m_uiBridge(new CUIEventBridge(this))
{
    setThreadContext(std::this_thread::get_id(), m_uiBridge);
}

CStdEventBridge::~CStdEventBridge()
{
    delete m_uiBridge;
}

CError* CStdEventBridge::deinit()
{
    m_uiBridge->shutdown();
    return CObject::deinit();
}

} // namespace kep
