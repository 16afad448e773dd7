// Memory helpers for large per-pixel arrays: vectors that skip zero-filling, and huge-page
// advice for arrays about to be written from fresh memory.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace img {

// Leaves new elements uninitialised: for arrays that are written in full before they are read,
// which spares a pass over fresh memory.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Asks for transparent huge pages under the whole 2 MiB blocks of an array not yet touched
// (Linux; elsewhere nothing). An array written once from fresh memory in 4 KiB faults can cost
// more in faults than in the work done on it, and reads all over it miss the address cache less.
void preferHugePages(const void* data, size_t bytes);

}  // namespace img
