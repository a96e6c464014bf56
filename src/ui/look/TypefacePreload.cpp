#include "ui/look/TypefacePreload.h"

#include <system_error>

namespace kt::ui
{
TypefacePreload::TypefacePreload()
{
    try
    {
        loader = std::thread ([this] { faces = std::make_unique<juce::SharedResourcePointer<Typefaces>>(); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: nothing is preloaded.
    }
}

TypefacePreload::~TypefacePreload()
{
    wait();
}

void TypefacePreload::wait()
{
    if (loader.joinable())
        loader.join();
}
} // namespace kt::ui
