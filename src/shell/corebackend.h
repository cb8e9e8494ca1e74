// The backend the program runs on: the family data layer and the GEDCOM
// exchange of the core, with the core's user messages shown by the shell.
#pragma once

#include <memory>

#include "shell/familybackend.h"

namespace kinfold::shell {

std::unique_ptr<FamilyBackend> makeCoreBackend();

}  // namespace kinfold::shell
