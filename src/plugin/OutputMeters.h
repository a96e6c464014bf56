#pragma once

#include <atomic>

namespace kt
{
// What the editor's meters show of the audio: the output peaks since they were last taken and
// the voices playing. The audio thread writes them; any thread reads them.
class OutputMeters
{
public:
    // Audio thread.
    void raisePeaks (float left, float right) noexcept
    {
        raise (peakL, left);
        raise (peakR, right);
    }
    void setActiveVoices (int voices) noexcept { voiceCount.store (voices, std::memory_order_relaxed); }

    // Any thread: the peak since the last take, reset to 0 in the same step.
    float takePeakLeft() noexcept { return peakL.exchange (0.0f); }
    float takePeakRight() noexcept { return peakR.exchange (0.0f); }
    float peakLeft() const noexcept { return peakL.load(); }
    float peakRight() const noexcept { return peakR.load(); }
    int activeVoices() const noexcept { return voiceCount.load(); }

private:
    static void raise (std::atomic<float>& meter, float value) noexcept
    {
        float stored = meter.load();
        while (value > stored && ! meter.compare_exchange_weak (stored, value))
        {
        }
    }

    std::atomic<float> peakL { 0.0f };
    std::atomic<float> peakR { 0.0f };
    std::atomic<int> voiceCount { 0 };
};
} // namespace kt
