// Memory helpers for large per-pixel arrays: vectors that skip zero-filling, and fresh arrays
// backed in one call before they are written.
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

// Readies an array that is about to be written in full (Linux; elsewhere nothing): transparent
// huge pages under its whole 2 MiB blocks, and its pages backed by the system in one call rather
// than one fault per 4 KiB page. On a virtual machine each fault costs microseconds, so an array
// written once from fresh memory can cost more in faults than in the work done on it; the pages
// are backed either way, so the memory held does not change. Reads all over a huge-page array
// also miss the address cache less.
void prepareForWriting(const void* data, size_t bytes);

// Room for n elements in an empty vector, readied as above for the caller to fill.
template <typename Vector>
void reserveForWriting(Vector& v, size_t n) {
    v.reserve(n);
    prepareForWriting(v.data(), n * sizeof(typename Vector::value_type));
}

// The same, the n elements value-initialised.
template <typename Vector>
void sizeForWriting(Vector& v, size_t n) {
    reserveForWriting(v, n);
    v.resize(n);
}

}  // namespace img
