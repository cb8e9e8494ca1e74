// String lookup of the desktop program's own strings: the command hints.
#include "app/strings.h"

#include "app/commands.h"

namespace kinfold::app {

std::string_view stringText(int id)
{
    return hintText(id);
}

}  // namespace kinfold::app
