#pragma once
// The root interface: reference counting and interface queries.

#include "Vst3/FTypes.h"

namespace Steinberg {

class FUnknown {
public:
    // Gives obj the interface named by iid with one reference added, or sets obj to null and
    // answers kNoInterface.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    // Returns the new reference count.
    virtual uint32 addRef() = 0;
    // Returns the new reference count; the object is gone when it is 0.
    virtual uint32 release() = 0;

    static constexpr FUID iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};

protected:
    ~FUnknown() = default;
};

// Holds one reference to an interface and releases it at the end of its life.
template <class I>
class IPtr {
public:
    IPtr() = default;
    // Adds a reference to p.
    IPtr(I* p) : ptr_(p)
    {
        if (ptr_) ptr_->addRef();
    }
    IPtr(const IPtr& other) : IPtr(other.ptr_) {}
    IPtr(IPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
    ~IPtr()
    {
        if (ptr_) ptr_->release();
    }
    IPtr& operator=(IPtr other) noexcept
    {
        I* old = ptr_;
        ptr_ = other.ptr_;
        other.ptr_ = old;
        return *this;
    }

    // Takes over a reference the caller already owns (as queryInterface hands out).
    static IPtr adopt(I* p)
    {
        IPtr result;
        result.ptr_ = p;
        return result;
    }
    // Asks unknown for interface I; empty when it has none.
    static IPtr query(FUnknown* unknown)
    {
        void* obj = nullptr;
        if (unknown && unknown->queryInterface(I::iid, &obj) == kResultOk && obj) {
            return adopt(static_cast<I*>(obj));
        }
        return IPtr();
    }

    I* get() const { return ptr_; }
    I* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    void reset() { *this = IPtr(); }

private:
    I* ptr_ = nullptr;
};

} // namespace Steinberg
