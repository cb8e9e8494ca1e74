// The consistency check of a whole family database: each table's own check
// (indexes against records, the free-space map, the index file's tree), the
// ends of the data files, and the links between the tables.
#pragma once

#include <string>
#include <vector>

namespace kinfold::genealogy {

// Checks the family database in directory `dir` and returns one readable line
// per problem; none for a sound database.  Reads only: it opens each table by
// itself (the open family database, if any, is not used) and never writes or
// creates a file.  The links checked: every id in RelatiDB, SpouseDB and
// MscDtaDB names an existing individual (a FATHERID or MOTHERID that is empty
// or blank names none), and every marriage has its record from each side.
// Free blocks that the free-space map does not list are no problem.
std::vector<std::string> CheckFamilyDatabase(const std::string& dir);

// The check made whenever the open family database is opened for the user:
// each open table's bounded check of its files on the disk (isamquickcheck)
// and the indexes the family needs.  It finds what a program killed or cut
// off while it wrote leaves behind: missing or half-written index files,
// records whose keys never reached the disk.  One line per problem, each
// starting with the table's name; empty for a family whose indexes match its
// data files.  Reads only, one pass over each index file: cheap enough for a
// family of a million individuals.  Run it before anything is changed (what
// a program holds in memory is not on the disk yet).
//
// A family whose files are still the ones that last passed (their stamp in
// the user's cache folder matches, see checkstamp.h) is not read again.  A
// family that passes with its tables open read-only is stamped; one open for
// writing loses its stamp, to be stamped again by NoteFamilyFlushed once the
// operation's writes are on the disk.
std::vector<std::string> FindFamilyDamage();

// Stamps the family of DBPath after an operation of this program wrote it
// and flushed every write successfully, when FindFamilyDamage found it sound
// at this open for writing; otherwise does nothing.  Call it after the
// tables were closed, only when the operation succeeded.
void NoteFamilyFlushed();

// Gives up what the last FindFamilyDamage found of the family open for
// writing: its files may no longer be what the check read (a write or flush
// failed and was reported, or a re-index or conversion is about to rewrite
// them), so NoteFamilyFlushed stamps nothing until a new check finds the
// family sound.
void ForgetSoundFamily();

// What the user is told of a family that FindFamilyDamage found damaged: the
// directory, what is wrong (the first few problems), and that a re-index
// rebuilds the indexes from the data files.  Without a trailing line break.
std::string FamilyDamageText(const std::string& dir, const std::vector<std::string>& problems);

}  // namespace kinfold::genealogy
