// Opening the family database of a directory for one command of
// kinfold-cli: the core's messages go to the terminal, DBPath is the
// directory, the family is locked (shared for a command that only reads,
// exclusively for one that writes) and opened read-only or for writing, and
// the tables are closed and the lock given up when the session ends.
#pragma once

#include "command.h"
#include "genealogy/convert.h"
#include "genealogy/family.h"
#include "genealogy/familycheck.h"
#include "genealogy/familylock.h"
#include "genealogy/terminalmessages.h"
#include "isam/isam.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kinfold::cli {

// Prints what the check at open found, and the way out.
inline void printDamage(const std::string& dir, const std::vector<std::string>& problems)
{
    std::fprintf(stderr, "%s\nRun kinfold-cli reindex %s to rebuild the indexes.\n",
                 genealogy::FamilyDamageText(dir, problems).c_str(), dir.c_str());
}

// Opens the existing family database of `dir` in the current layout for
// `access` under the program's lock, then runs the check at open
// (FindFamilyDamage) into `damage`.  Prints the reason and returns false when
// the family cannot be opened: none there, locked by another program, not
// openable, or in an older layout.
inline bool openFamilyForCommand(const std::string& dir, genealogy::FamilyAccess access,
                                 std::vector<std::string>& damage)
{
    if (!genealogy::FamilyDatabaseExists(dir)) {
        std::fprintf(stderr, "%s: no family database here (no individb.db)\n", dir.c_str());
        return false;
    }
    if (genealogy::OpenLockedFamily(access, genealogy::TableOpen::OpenExisting) !=
        genealogy::FamilyOpen::Opened)
        return false;
    if (genealogy::FamilyDataLayout() != genealogy::DataLayout::Current) {
        std::fprintf(stderr,
                     "%s: the family database is in an older layout; convert it first "
                     "(kinfold-cli convert DIR)\n",
                     dir.c_str());
        return false;
    }
    genealogy::family().databaseOpen = true;
    damage = genealogy::FindFamilyDamage();
    return true;
}

// Takes the program's lock on the family of `dir` by itself (for commands
// that open the tables their own way); prints why not and returns false.
inline bool lockFamilyForCommand(const std::string& dir, genealogy::FamilyAccess access)
{
    switch (genealogy::familyLock().acquire(dir, access)) {
    case genealogy::FamilyLock::Result::Acquired:
    case genealogy::FamilyLock::Result::NoDatabase:  // the command says what is missing
        return true;
    case genealogy::FamilyLock::Result::HeldElsewhere:
        std::fprintf(stderr, "%s\n", genealogy::FamilyInUseText(dir).c_str());
        return false;
    case genealogy::FamilyLock::Result::Failed:
        break;
    }
    std::fprintf(stderr, "%s: cannot lock the family database\n", dir.c_str());
    return false;
}

class FamilySession {
public:
    explicit FamilySession(const std::string& dir) : FamilySession(dir, nullptr) {}
    // With `messages` (kept by the caller for the session's lifetime) the
    // core's messages go there instead of straight to the terminal.
    FamilySession(const std::string& dir, genealogy::UserMessages* messages)
        : m_dir(dir), m_messages(false), m_scope(messages ? *messages : m_messages)
    {
        genealogy::SetDBPath(dir);
    }
    ~FamilySession() { close(); }

    // Closes the family and writes back and frees the buffer pool, before
    // the program's static objects go away.  False when a close failed.
    bool close()
    {
        if (m_closed)
            return m_closedCleanly;
        m_closed = true;
        bool ok = genealogy::CloseFamily() == 1;
        genealogy::family().databaseOpen = false;
        // The buffer pool is written back and freed before the program's
        // static objects go away; the lock goes last.
        ok = isam::isamexit() == 1 && ok;
        genealogy::familyLock().release();
        m_closedCleanly = ok;
        return ok;
    }
    FamilySession(const FamilySession&) = delete;
    FamilySession& operator=(const FamilySession&) = delete;

    // Opens the existing family database in the current layout for `access`;
    // prints the reason and returns false when it cannot.  A family found
    // damaged at open stays open: the command says so (warnDamaged) or
    // refuses it (refuseDamaged).
    bool open(genealogy::FamilyAccess access) { return openFamilyForCommand(m_dir, access, m_damage); }

    // For a command that goes on with a damaged family: prints what is wrong.
    void warnDamaged() const
    {
        if (!m_damage.empty())
            printDamage(m_dir, m_damage);
    }

    // For a command that refuses a damaged family: true (after printing why
    // and the way out) when the check at open found damage.
    bool refuseDamaged(const char* command) const
    {
        if (m_damage.empty())
            return false;
        std::fprintf(stderr, "kinfold-cli %s: refused.\n", command);
        printDamage(m_dir, m_damage);
        return true;
    }

    const std::vector<std::string>& damage() const { return m_damage; }

private:
    std::string m_dir;
    genealogy::TerminalMessages m_messages;
    genealogy::ScopedUserMessages m_scope;
    bool m_closed = false;
    bool m_closedCleanly = true;
    std::vector<std::string> m_damage;
};

}  // namespace kinfold::cli
