#pragma once

// The one place that decides whether the AVX2 kernels run. The processor is asked once, at start-up;
// every kernel that has an AVX2 form asks kt::simd::avx2() and takes its baseline form otherwise.
// Both forms give the same samples bit for bit, so the choice never changes the sound. Tests turn
// the AVX2 forms off (BaselineOnly) to run the baseline ones on the same processor.

#include <atomic>

namespace kt::simd
{
#if defined(__x86_64__) || defined(__i386__)
// True when this processor runs AVX2.
inline const bool processorHasAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
#else
constexpr bool processorHasAvx2 = false;
#endif

namespace detail
{
inline std::atomic<bool> avx2Allowed { true };
}

// Whether the AVX2 kernels run (any thread; a relaxed read).
inline bool avx2() noexcept { return processorHasAvx2 && detail::avx2Allowed.load (std::memory_order_relaxed); }

// For tests: the baseline kernels only while one lives (off: whatever the processor allows).
// Set it before the modules it concerns run, never while audio runs.
class BaselineOnly
{
public:
    explicit BaselineOnly (bool on = true) noexcept : before (detail::avx2Allowed.exchange (! on)) {}
    ~BaselineOnly() { detail::avx2Allowed.store (before); }
    BaselineOnly (const BaselineOnly&) = delete;
    BaselineOnly& operator= (const BaselineOnly&) = delete;

private:
    bool before;
};
} // namespace kt::simd
