/*
 * Replaces the program's operator new and delete and, where MARLIN_COUNTS_MALLOC is 1, malloc,
 * calloc and realloc, so that allocations raise a per-thread counter while that thread is armed.
 * AllocGuard arms its thread and reports how far the counter has moved since the guard was made. A
 * request through operator new counts once, and its memory can be released with std::free
 * whichever branch supplied it.
 */
#include "support/AllocCounter.h"

#include <cstdlib>
#include <new>

// Besides operator new, the C allocator is counted too: the framework's heap blocks and the
// loader's per-thread storage for a module's thread_local variables come from malloc. The
// sanitizers bring allocators of their own, so their builds count operator new only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARLIN_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MARLIN_COUNTS_MALLOC 0
#endif
#endif
#ifndef MARLIN_COUNTS_MALLOC
#define MARLIN_COUNTS_MALLOC 1
#endif

#if MARLIN_COUNTS_MALLOC
// glibc's own names for its allocator. The replacements below call these, since calling malloc
// from malloc would recurse without end.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
#endif

namespace
{
thread_local bool armed = false;
thread_local std::size_t counted = 0;

void* countedAlloc (std::size_t size, std::size_t align)
{
    if (armed)
        ++counted;
    // operator new must return a non-null pointer even for 0 bytes, while malloc (0) may return
    // null, which would be taken for a failure below.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // The plain forms pass 0 and take the other branch; an alignment of 64, say, needs
    // posix_memalign.
    if (align > alignof (std::max_align_t))
    {
        if (posix_memalign (&p, align, size) != 0)
            p = nullptr;
    }
    else
    {
#if MARLIN_COUNTS_MALLOC
        p = __libc_malloc (size); // counted once, above
#else
        p = std::malloc (size);
#endif
    }
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace kt::test
{
// Guards nest: the inner one puts back the armed state it found, and its allocations count for the
// outer one too. With 2 allocations before the inner guard and 1 inside it, the inner reads 1 and
// the outer 3.
AllocGuard::AllocGuard() : start (counted), wasArmed (armed) { armed = true; }
AllocGuard::~AllocGuard() { armed = wasArmed; }
std::size_t AllocGuard::count() const { return counted - start; }
std::size_t allocationsOnThisThread() { return counted; }
} // namespace kt::test

void* operator new (std::size_t size) { return countedAlloc (size, 0); }
void* operator new[] (std::size_t size) { return countedAlloc (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAlloc (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlloc (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size, 0); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size, 0); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if MARLIN_COUNTS_MALLOC
extern "C" void* malloc (std::size_t size)
{
    if (armed)
        ++counted;
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (armed)
        ++counted;
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size)
{
    // Counts the call even when the block shrinks or stays in place.
    if (armed)
        ++counted;
    return __libc_realloc (p, size);
}
#endif
