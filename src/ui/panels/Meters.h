#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::editorparts
{
// The output level, load and voices of the top bar, and the master level control: a handle on
// the level bars that sets the patch's master level (-24..+12 dB, 0.1 dB steps) by a drag, the
// wheel or a double-click (0 dB). A drag commits when it ends, a burst of wheel steps once,
// 400 ms after its last step; the level follows live through onGainChange. The editor's tick
// brings the readings (leaving masterDb alone during a gesture); the owner repaints.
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

    static constexpr double wheelCommitMs = 400.0;
    // Milliseconds of a monotonic clock for the wheel commit; empty means the framework's.
    std::function<double()> clock;

    // Takes a new peak pair: each bar falls to 0.8 of its height or rises to the new peak.
    void takePeaks (float leftPeak, float rightPeak);
    static float barHeight (float peak);
    // The level as written: one decimal, "+" above 0, never "-0.0", then " dB".
    static juce::String levelText (float db);
    // Forgets a delayed commit, so that the level shown follows the patch.
    void abandonCommit();
    bool commitTimerRunning() const { return pending; }
    // Commits a wheel burst whose last step is 400 ms old (the timer asks this).
    void commitIfDue();

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void timerCallback() override;
    double now() const;
    bool inside (juce::Point<float> p) const;
    void commitNow();

    float dragStartDb = 0.0f;
    float pendingDb = 0.0f;
    double commitAt = 0.0;
};
} // namespace kt::editorparts
