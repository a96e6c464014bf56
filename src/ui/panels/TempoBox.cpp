#include "ui/panels/TempoBox.h"

namespace kt::editorparts
{
TempoBox::TempoBox()
{
    setName ("tempoBox");
    setComponentID ("tempoBox");
}
} // namespace kt::editorparts
