// Replaces the C library's allocator entry points with counting ones.
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>

extern "C" {
// The C library's own allocators, to which the replacements below forward. Calling malloc from
// inside the replaced malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
// Constant-initialised, so allocations made before main by other static initialisers are counted
// too. Atomic because several threads may allocate at once.
std::atomic<std::uint64_t> counted{0};
} // namespace

namespace skyvane::bench {
std::uint64_t allocations() {
    return counted.load(std::memory_order_relaxed);
}
} // namespace skyvane::bench

extern "C" {

void* malloc(std::size_t size) {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

// memalign does the counting, so an increment here would count one request twice.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* pointer = memalign(alignment, size);
    // On failure the error is the return value and *out keeps what it held.
    if (pointer == nullptr) {
        return 12; // ENOMEM
    }
    *out = pointer;
    return 0;
}

// Frees are not counted: the counter tells requests made, not blocks still held.
void free(void* pointer) {
    __libc_free(pointer);
}

} // extern "C"
