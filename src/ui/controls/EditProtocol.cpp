/*
 * One flag orders the calls to the owner's hooks. It flips before a hook runs, so a nested call
 * sees the new state.
 */
#include "ui/controls/EditProtocol.h"

namespace kt::ui
{
void EditGesture::begin()
{
    if (begun)
        return;
    begun = true;
    if (hooks.onBegin)
        hooks.onBegin();
}

void EditGesture::change (float value)
{
    begin();
    if (hooks.onChange)
        hooks.onChange (value);
}

void EditGesture::end (float value)
{
    if (! begun)
        return;
    begun = false;
    if (hooks.onEnd)
        hooks.onEnd (value);
}
} // namespace kt::ui
