#pragma once

namespace kt::ui::keys
{
// The computer-keyboard layouts the editor can play with; a chosen layout is held as an optional
// value whose empty state means "detect it".
enum class Layout
{
    qwerty = 0,
    azerty = 1,
    qwertz = 2
};
} // namespace kt::ui::keys
