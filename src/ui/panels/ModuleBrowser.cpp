#include "ui/panels/ModuleBrowser.h"

namespace kt
{
ModuleBrowser::ModuleBrowser()
{
    setName ("moduleBrowser");
    setComponentID ("moduleBrowser");
}
} // namespace kt
