/*
 * Computes a complex FFT in place from tables built once in the constructor. A transform first
 * reorders the data by bit-reversed index, then merges blocks of 2, 4, 8 and so on up to the full
 * size. It only reads the tables, so one object can serve several threads that each bring their
 * own data.
 */
#include "dsp/blocks/Fft.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

namespace kt::dsp
{
Fft::Fft (int size) : n (size)
{
    assert (size >= 2 && (size & (size - 1)) == 0);
    twiddles.resize ((size_t) n / 2);
    for (int k = 0; k < n / 2; ++k)
    {
        const double angle = -2.0 * std::numbers::pi * k / n;
        twiddles[(size_t) k] = { std::cos (angle), std::sin (angle) };
    }
    // The computed angle is a negative zero, whose sine is -0.0; this stores a plain +0.0 instead.
    twiddles[0] = { 1.0, 0.0 };

    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    reversed.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Mirrors the index bits: for n = 8, position 3 (011) maps to 6 (110).
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        reversed[(size_t) i] = r;
    }
}

void Fft::transform (std::complex<double>* data, bool inverse) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const int r = reversed[(size_t) i];
        // Swapping only when r is larger handles each pair once; a second swap would undo the
        // first.
        if (r > i)
            std::swap (data[i], data[r]);
    }

    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len / 2;
        // One table serves all block lengths: for n = 8 and len = 4 the stride is 2, so j = 1
        // reads twiddle 2, which is -i.
        const int stride = n / len;
        for (int start = 0; start < n; start += len)
        {
            for (int j = 0; j < half; ++j)
            {
                std::complex<double> w = twiddles[(size_t) (j * stride)];
                if (inverse)
                    w = std::conj (w);
                const std::complex<double> a = data[start + j];
                const std::complex<double> b = data[start + j + half];
                // Written out so that a zero b stays an exact zero product.
                const std::complex<double> t { w.real() * b.real() - w.imag() * b.imag(),
                                               w.real() * b.imag() + w.imag() * b.real() };
                data[start + j] = a + t;
                data[start + j + half] = a - t;
            }
        }
    }
}
} // namespace kt::dsp
