#include "Platform/ModuleThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <system_error>

#include <dlfcn.h>
#include <pthread.h>

namespace kep::platform {

namespace {

std::atomic<bool> moduleKept{false};

// Marks the module that holds this code as never to be unloaded (the system's loader then unloads
// it at exit only): opened again by its own name, as loaded already and not to be deleted, and
// closed again, which leaves the mark.
void keepModuleMapped() noexcept
{
    if (moduleKept.load(std::memory_order_acquire)) {
        return;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&keepModuleMapped), &info) == 0 || info.dli_fname == nullptr) {
        return;
    }
    if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
        dlclose(self);
        moduleKept.store(true, std::memory_order_release);
    } else {
        // Not a loaded module (this code is in the program itself): nothing to keep, and no error
        // left for the host's next dlerror.
        dlerror();
    }
}

void* runBody(void* body)
{
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
}

} // namespace

struct ModuleThread::State {
    enum Phase : int { Running, Claimed, Done };
    pthread_t thread{};
    std::atomic<int> phase{Running};
};

ModuleThread::ModuleThread() noexcept = default;

ModuleThread::ModuleThread(std::function<void()> body) : state_(std::make_unique<State>())
{
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const int error = pthread_create(&state_->thread, nullptr, &runBody, owned.get());
    if (error != 0) {
        state_.reset();
        throw std::system_error(error, std::generic_category(), "ModuleThread");
    }
    owned.release(); // the thread's now
}

ModuleThread::~ModuleThread()
{
    letGo();
}

ModuleThread::ModuleThread(ModuleThread&& other) noexcept = default;

ModuleThread& ModuleThread::operator=(ModuleThread&& other) noexcept
{
    if (this != &other) {
        letGo();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool ModuleThread::joinable() const noexcept
{
    return state_ != nullptr && state_->phase.load(std::memory_order_acquire) != State::Done;
}

bool ModuleThread::isCurrent() const noexcept
{
    return joinable() && pthread_equal(state_->thread, pthread_self()) != 0;
}

bool ModuleThread::claim() const noexcept
{
    int expected = State::Running;
    return state_ != nullptr &&
           state_->phase.compare_exchange_strong(expected, State::Claimed, std::memory_order_acq_rel);
}

void ModuleThread::release(bool done) noexcept
{
    state_->phase.store(done ? State::Done : State::Running, std::memory_order_release);
}

bool ModuleThread::joinUntil(Clock::time_point end)
{
    if (!joinable()) {
        return true;
    }
    if (isCurrent() || !claim()) {
        return false;
    }
    if (end == Clock::time_point::max()) {
        const int result = pthread_join(state_->thread, nullptr);
        release(result == 0);
        return result == 0;
    }
    // pthread_timedjoin_np takes a time of the system clock: waited for in slices of it, each
    // measured against the monotonic end.
    constexpr auto kSlice = std::chrono::milliseconds(10);
    for (;;) {
        const auto left = std::clamp<Clock::duration>(end - Clock::now(), Clock::duration::zero(), kSlice);
        timespec at{};
        clock_gettime(CLOCK_REALTIME, &at);
        const long long nanos = at.tv_nsec + std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        at.tv_sec += static_cast<time_t>(nanos / 1'000'000'000);
        at.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
        const int result = pthread_timedjoin_np(state_->thread, nullptr, &at);
        if (result == 0) {
            release(true);
            return true;
        }
        if (result != ETIMEDOUT || Clock::now() >= end) {
            release(false);
            return false;
        }
    }
}

void ModuleThread::letGo() noexcept
{
    detach(true);
}

void ModuleThread::letGoAtUnload() noexcept
{
    detach(false);
}

void ModuleThread::detach(bool keepModule) noexcept
{
    if (!claim()) {
        return;
    }
    // A thread that has ended needs neither.
    if (pthread_tryjoin_np(state_->thread, nullptr) == 0) {
        release(true);
        return;
    }
    // Kept before the thread is on its own: it may return into the module at any time after.
    if (keepModule) {
        keepModuleMapped();
    }
    pthread_detach(state_->thread);
    release(true);
}

bool ModuleThread::isModuleKept() noexcept
{
    return moduleKept.load(std::memory_order_acquire);
}

} // namespace kep::platform
