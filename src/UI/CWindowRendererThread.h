#pragma once
// One extra drawing thread's task in a paint: renders sectors from its window's queue until the
// queue is empty.

#include "Core/CWorkerThread.h"

namespace kep {

class CWindowRenderer;

class CWindowRendererThread : public CWorkerThread {
public:
    explicit CWindowRendererThread(CWindowRenderer* renderer) noexcept : m_renderer(renderer) {}

    // Worker thread. Never fails.
    CError* run() override;

private:
    CWindowRenderer* m_renderer;
};

} // namespace kep
