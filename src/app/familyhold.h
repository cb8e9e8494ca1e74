// The desktop program's hold on its open family: the open for writing with
// the check at open, and the close that stamps a family whose every write
// reached the disk, so that its next open of the same, unchanged files goes
// without reading them again.
#pragma once

#include "genealogy/family.h"

#include <string>
#include <vector>

namespace kinfold::app {

// Opens the family of DBPath for writing under the program's lock, creating
// its tables when missing, and runs the check at open (FindFamilyDamage; a
// family whose stamp matches is not read, a family in an older layout is not
// checked until converted).  `damage` gets what the check found, empty for a
// sound family.  The family loses its stamp until CloseHeldFamily.
genealogy::FamilyOpen OpenFamilyForEditing(std::vector<std::string>& damage);

// The check at open again, on the family open for writing: after a re-index
// or a conversion rewrote it.  What it found, empty for a sound family.
std::vector<std::string> CheckHeldFamily();

// Says that the family of DBPath, open or just closed, is about to be
// rewritten as a whole (re-index, conversion): its stamp is removed first,
// and until CheckHeldFamily finds it sound again its close stamps nothing.
void FamilyAboutToBeRewritten();

// Closes the open family's tables (CloseFamily).  When every table closed
// cleanly, and the check at this open found the family sound and no table
// operation since reported a failure (ReportDbError), the family is stamped
// as its files now stand (NoteFamilyFlushed).  The program's lock is kept.
// 1 when every table closed cleanly, else 0.
int CloseHeldFamily();

}  // namespace kinfold::app
