#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace kt::ui
{
// A transparent ARGB image of the size with the drawing done on it.
inline juce::Image drawn (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}
} // namespace kt::ui
