#include "ui/panels/PlayingBar.h"

namespace kt::editorparts
{
PlayingBar::PlayingBar()
{
    setName ("playingBar");
    setComponentID ("playingBar");
}
} // namespace kt::editorparts
