/*
 * Repeats the window renderer's sector loop on a worker thread until it returns false.
 */
#include "UI/CWindowRendererThread.h"

#include "UI/CWindowRenderer.h"

namespace kep {

CError* CWindowRendererThread::run()
{
    while (m_renderer->renderSectorsLoop()) {
    }
    return nullptr;
}

} // namespace kep
