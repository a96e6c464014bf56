#pragma once

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace kt
{
// Treats denormal inputs and results as zero while a block runs (decaying tails would otherwise
// crawl through the slow path), and puts the caller's mode back afterwards. Hosts mostly call with
// the flags already set: the control register is then written neither way, since a write of it
// holds up the instructions after it.
struct FlushDenormals
{
#if defined(__SSE__)
    static constexpr unsigned int flags = 0x8040u; // FTZ | DAZ
    FlushDenormals() noexcept : saved (_mm_getcsr())
    {
        if ((saved & flags) != flags)
            _mm_setcsr (saved | flags);
    }
    ~FlushDenormals() noexcept
    {
        if ((saved & flags) != flags)
            _mm_setcsr (saved);
    }
    unsigned int saved;
#else
    FlushDenormals() noexcept {}
#endif
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;
};
} // namespace kt
