#include "plugin/clap/ClapGui.h"

#include "plugin/clap/JuceRuntime.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <limits>

namespace kt::clap
{
namespace
{
bool isX11 (const char* api) noexcept
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
}

// Sizes the host gives and takes are in the window's pixels; the editor is laid out in the
// framework's logical pixels, which differ by the display's scale (Xft.dpi).
double pixelScale (const juce::Component& c)
{
    if (auto* peer = c.getPeer())
        return peer->getPlatformScaleFactor();
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->scale;
    return 1.0;
}

uint32_t toPixels (int logical, double scale)
{
    return (uint32_t) juce::jmax (0, juce::roundToInt (logical * scale));
}

int toLogical (uint32_t pixels, double scale)
{
    const double clamped = juce::jmin ((double) pixels, (double) std::numeric_limits<int>::max() / 4);
    return juce::jmax (1, juce::roundToInt (clamped / (scale > 0.0 ? scale : 1.0)));
}
} // namespace

// The editor and what the message thread knows of its window.
struct ClapGui::Editor final : private juce::ComponentListener
{
    Editor (std::unique_ptr<juce::AudioProcessorEditor> e, const clap_host_t* h, const clap_host_gui_t* g)
        : view (std::move (e)), host (h), hostGui (g)
    {
        view->addComponentListener (this);
    }

    ~Editor() override
    {
        view->removeComponentListener (this);
        if (view->isOnDesktop())
            view->removeFromDesktop();
    }

    // Sets the size the host asked for, without asking the host back for it.
    void setSizeFromHost (int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost (applyingHostSize, true);
        view->setSize (width, height);
    }

    // The constrained logical size nearest to the one asked for.
    juce::Rectangle<int> constrained (int width, int height) const
    {
        juce::Rectangle<int> wanted (0, 0, width, height);
        if (auto* limits = view->getConstrainer())
            limits->checkBounds (wanted, view->getLocalBounds(), {}, false, false, true, true);
        return wanted;
    }

    std::unique_ptr<juce::AudioProcessorEditor> view;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui;
    bool applyingHostSize = false;

private:
    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        // The editor changed its own size (a zoom step, its corner dragged): the host sizes the
        // window it lives in, so ask it to follow. request_resize may be called from any thread.
        if (! wasResized || applyingHostSize || hostGui == nullptr || hostGui->request_resize == nullptr)
            return;
        const double scale = pixelScale (c);
        hostGui->request_resize (host, toPixels (c.getWidth(), scale), toPixels (c.getHeight(), scale));
    }
};

ClapGui::ClapGui (JuceRuntime& r, const clap_host_t* h) : runtime (r), host (h)
{
    if (host != nullptr && host->get_extension != nullptr)
        hostGui = static_cast<const clap_host_gui_t*> (host->get_extension (host, CLAP_EXT_GUI));
}

ClapGui::~ClapGui()
{
    destroy();
}

void ClapGui::setProcessor (juce::AudioProcessor* p) noexcept
{
    processor = p;
}

bool ClapGui::isApiSupported (const char* api, bool isFloating) const noexcept
{
    return isX11 (api) && ! isFloating && processor != nullptr && processor->hasEditor();
}

bool ClapGui::preferredApi (const char** api, bool* isFloating) const noexcept
{
    if (api == nullptr || isFloating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

bool ClapGui::isCreated() const noexcept
{
    return editor != nullptr;
}

bool ClapGui::create (const char* api, bool isFloating)
{
    if (editor != nullptr || ! isApiSupported (api, isFloating))
        return false;
    runtime.callSync ([this]
    {
        std::unique_ptr<juce::AudioProcessorEditor> made (processor->createEditorIfNeeded());
        if (made != nullptr)
            editor = std::make_unique<Editor> (std::move (made), host, hostGui);
    });
    return editor != nullptr;
}

void ClapGui::destroy()
{
    if (editor == nullptr)
        return;
    // The editor's own posted calls hold weak references, so deleting it here is safe whatever
    // it still has pending (an open menu, a commit waiting for the message loop).
    runtime.callSync ([this] { editor.reset(); });
}

bool ClapGui::getSize (uint32_t* width, uint32_t* height)
{
    if (editor == nullptr || width == nullptr || height == nullptr)
        return false;
    runtime.callSync ([&]
    {
        const double scale = pixelScale (*editor->view);
        *width = toPixels (editor->view->getWidth(), scale);
        *height = toPixels (editor->view->getHeight(), scale);
    });
    return true;
}

bool ClapGui::canResize()
{
    if (editor == nullptr)
        return false;
    bool resizable = false;
    runtime.callSync ([&] { resizable = editor->view->isResizable(); });
    return resizable;
}

bool ClapGui::resizeHints (clap_gui_resize_hints_t* hints)
{
    if (editor == nullptr || hints == nullptr)
        return false;
    runtime.callSync ([&]
    {
        const bool resizable = editor->view->isResizable();
        auto* limits = editor->view->getConstrainer();
        const bool fixedShape = limits != nullptr && limits->getFixedAspectRatio() > 0.0;
        *hints = {};
        hints->can_resize_horizontally = resizable;
        hints->can_resize_vertically = resizable;
        hints->preserve_aspect_ratio = fixedShape;
        // The fixed shape is the design's 16:10.
        hints->aspect_ratio_width = fixedShape ? 16u : 0u;
        hints->aspect_ratio_height = fixedShape ? 10u : 0u;
    });
    return true;
}

bool ClapGui::adjustSize (uint32_t* width, uint32_t* height)
{
    if (editor == nullptr || width == nullptr || height == nullptr)
        return false;
    runtime.callSync ([&]
    {
        const double scale = pixelScale (*editor->view);
        const auto fitted = editor->constrained (toLogical (*width, scale), toLogical (*height, scale));
        *width = toPixels (fitted.getWidth(), scale);
        *height = toPixels (fitted.getHeight(), scale);
    });
    return true;
}

bool ClapGui::setSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr || width == 0 || height == 0)
        return false;
    runtime.callSync ([&]
    {
        const double scale = pixelScale (*editor->view);
        const auto fitted = editor->constrained (toLogical (width, scale), toLogical (height, scale));
        editor->setSizeFromHost (fitted.getWidth(), fitted.getHeight());
    });
    return true;
}

bool ClapGui::setParent (const clap_window_t* window)
{
    if (editor == nullptr || window == nullptr || ! isX11 (window->api) || window->x11 == 0)
        return false;
    const auto parent = window->x11;
    bool placed = false;
    runtime.callSync ([&]
    {
        auto& view = *editor->view;
        // A second set_parent moves the editor to the new window.
        if (view.isOnDesktop())
            view.removeFromDesktop();
        view.setOpaque (true);
        view.addToDesktop (0, reinterpret_cast<void*> (static_cast<uintptr_t> (parent)));
        placed = view.isOnDesktop();
    });
    return placed;
}

bool ClapGui::show()
{
    if (editor == nullptr)
        return false;
    runtime.callSync ([this] { editor->view->setVisible (true); });
    return true;
}

bool ClapGui::hide()
{
    if (editor == nullptr)
        return false;
    runtime.callSync ([this] { editor->view->setVisible (false); });
    return true;
}
} // namespace kt::clap
