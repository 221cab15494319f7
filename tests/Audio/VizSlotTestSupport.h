#pragma once
// Holds an export slot's data lock on another thread for its lifetime, as an editor does while it
// takes records, so that a test can show the owner's audio thread does not wait for it.

#include "Audio/CAudioVizSlotManager.h"

#include <atomic>
#include <thread>

namespace glent::test {

class HeldSlotLock {
public:
    explicit HeldSlotLock(kep::CAudioVizSlotManager::CSlot* slot)
        : thread_([this, slot] {
              slot->dataLock.lock();
              held_ = true;
              while (!done_) {
                  std::this_thread::yield();
              }
              slot->dataLock.unlock();
          })
    {
        while (!held_) {
            std::this_thread::yield();
        }
    }
    ~HeldSlotLock()
    {
        done_ = true;
        thread_.join();
    }
    HeldSlotLock(const HeldSlotLock&) = delete;
    HeldSlotLock& operator=(const HeldSlotLock&) = delete;

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace glent::test
