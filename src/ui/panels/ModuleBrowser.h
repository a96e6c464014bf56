#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "patch/ModuleDesc.h"

#include <functional>

namespace kt
{
// The list of module kinds to add. It shows no list yet; its hooks are wired.
class ModuleBrowser : public juce::Component
{
public:
    ModuleBrowser();

    std::function<void (const ModuleDesc&)> onAddAndWire, onAddOnly;
};
} // namespace kt
