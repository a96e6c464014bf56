#pragma once

#include "app/Vst3Runtime.h"
#include "plugin/MarlinProcessor.h"
#include "ui/look/TypefacePreload.h"

#include <memory>

namespace kt
{
// The processor as the deliverables ship it: MarlinProcessor with its editor. The processor
// layer knows nothing of the editor; this is where the two meet, so that the headless suites
// and tools keep a processor without a window.
// The editor's faces start loading on a thread of their own a moment after the instance is made
// (facesDelayMs), so that they are ready long before a host opens the editor and stay loaded
// while the instrument lives, so that a reopened editor does not wait for them either. Not at
// once: a host's scan makes an instance and drops it within milliseconds, and a host that starts
// playing at once would have its first blocks share the processor with the font reading. Even
// then, a host may play at that moment on the same core (one that pins its process to a core):
// the load runs at the lowest priority, so that its blocks are not cut into and their caches not
// evicted by the font reading.
class MarlinInstrument : private ui::TypefacePreload, public MarlinProcessor
{
public:
    // Host thread (the processor's own construction rules).
    MarlinInstrument();
    ~MarlinInstrument() override;

    // Any thread.
    bool hasEditor() const override;
    // Message thread: a new editor, which the host owns and destroys.
    juce::AudioProcessorEditor* createEditor() override;

    // Message thread: whether the faces' load has begun.
    bool facesLoadStarted() const;
    // Message thread: whether the faces' load runs at the lowest priority (one begun on its own
    // does, one an editor began does not: the editor waits for it).
    bool facesLoadYields() const;

    static constexpr int facesDelayMs = 200;

private:
    // Starts the faces' load once, on the message thread.
    struct FacesStart : juce::Timer
    {
        explicit FacesStart (ui::TypefacePreload& p) : preload (p) {}
        void timerCallback() override;
        ui::TypefacePreload& preload;
    };
    FacesStart facesStart { *this };
    // A VST3 instance's hold on the module's runtime (see Vst3RuntimeUse); null in the others.
    std::unique_ptr<Vst3RuntimeUse> vst3Runtime;
};
} // namespace kt
