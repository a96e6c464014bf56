#pragma once

#include <clap/ext/gui.h>
#include <clap/host.h>

#include <cstdint>
#include <memory>

namespace juce
{
class AudioProcessor;
}

namespace kt::clap
{
class JuceRuntime;

// The editor of one CLAP instance, embedded as a child of the host's X11 window.
//
// The host calls every function here on its main thread. The editor lives on our message
// thread (the runtime's), so each call is handed over to it and waited for; the message thread
// itself never waits for the host: a resize that the editor starts (a zoom, the user's corner
// drag) is asked of the host through its thread-safe request_resize and takes effect when the
// host answers with set_size. Only embedded X11 windows are offered: the editor needs the host's
// window to live in, and no floating form is offered that a host would have to manage.
class ClapGui
{
public:
    ClapGui (JuceRuntime& runtime, const clap_host_t* host);
    ~ClapGui();

    // The processor whose editor this shows; set once, on the host's main thread, before create.
    void setProcessor (juce::AudioProcessor* processor) noexcept;

    bool isApiSupported (const char* api, bool isFloating) const noexcept;
    bool preferredApi (const char** api, bool* isFloating) const noexcept;
    bool create (const char* api, bool isFloating);
    void destroy();
    bool getSize (uint32_t* width, uint32_t* height);
    bool canResize();
    bool resizeHints (clap_gui_resize_hints_t* hints);
    bool adjustSize (uint32_t* width, uint32_t* height);
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t* window);
    bool show();
    bool hide();

    // True between a successful create and destroy.
    bool isCreated() const noexcept;

    ClapGui (const ClapGui&) = delete;
    ClapGui& operator= (const ClapGui&) = delete;

private:
    struct Editor;

    JuceRuntime& runtime;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui = nullptr;
    juce::AudioProcessor* processor = nullptr;
    // Made, used and destroyed on the message thread only.
    std::unique_ptr<Editor> editor;
};
} // namespace kt::clap
