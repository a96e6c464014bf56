#include "support/AllocCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool armed = false;
thread_local std::size_t counted = 0;

void* countedAlloc (std::size_t size, std::size_t align)
{
    if (armed)
        ++counted;
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (align > alignof (std::max_align_t))
    {
        if (posix_memalign (&p, align, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc (size);
    }
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace kt::test
{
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
