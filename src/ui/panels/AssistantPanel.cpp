#include "ui/panels/AssistantPanel.h"

namespace kt
{
AssistantPanel::AssistantPanel()
{
    setName ("assistantPanel");
    setComponentID ("assistantPanel");
}

// No hint is shown until the panel's field arrives.
int AssistantPanel::hintHeight (int)
{
    return 0;
}
} // namespace kt
