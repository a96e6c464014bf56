#pragma once

#include <complex>
#include <vector>

namespace kt::dsp
{
// In-place radix-2 complex FFT in double precision. Both directions are unnormalised:
// forward X[k] = sum x[n] e^(-2 pi i k n / N), inverse x[n] = sum X[k] e^(+2 pi i k n / N).
// Butterflies whose inputs are equal give exact zeros, so a constant signal has exactly
// zero energy outside the DC bin.
class Fft
{
public:
    explicit Fft (int size); // size: a power of two, at least 2

    int size() const noexcept { return n; }
    void forward (std::complex<double>* data) const noexcept { transform (data, false); }
    void inverse (std::complex<double>* data) const noexcept { transform (data, true); }

private:
    void transform (std::complex<double>* data, bool inverse) const noexcept;

    int n = 0;
    std::vector<std::complex<double>> twiddles; // e^(-2 pi i k / n), k < n / 2
    std::vector<int> reversed;                  // bit-reversed index of each position
};
} // namespace kt::dsp
