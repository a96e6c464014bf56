#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::editorparts
{
// The output level, load and voices of the top bar, and the master level control. The editor's
// tick brings the readings; the owner repaints.
class Meters : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    Meters();

    struct Readings
    {
        float left = 0.0f, right = 0.0f; // bar heights 0..1, falling slowly
        float load = 0.0f;               // smoothed processor load 0..1
        int voices = 0, voiceLimit = 1;
        float masterDb = 0.0f;
    };
    Readings readings;

    std::function<void (float)> onGainChange; // live, on every step of a drag or wheel turn
    std::function<void (float)> onGainCommit; // once, at the end of the gesture
    bool pending = false;                     // a wheel burst waits for its commit
    bool dragging = false;

    // Takes a new peak pair: each bar falls to 0.8 of its height or rises to the new peak.
    void takePeaks (float leftPeak, float rightPeak);
    static float barHeight (float peak);
    // Forgets a delayed commit, so that the level shown follows the patch.
    void abandonCommit();
    bool commitTimerRunning() const { return isTimerRunning(); }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;
};
} // namespace kt::editorparts
