// Opening the family database of a directory for one command of
// kinfold-cli: the core's messages go to the terminal, DBPath is the
// directory, and the tables are closed when the session ends.
#pragma once

#include "command.h"
#include "genealogy/convert.h"
#include "genealogy/family.h"
#include "genealogy/terminalmessages.h"
#include "isam/isam.h"

#include <cstdio>
#include <string>

namespace kinfold::cli {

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
        ok = isam::isamexit() == 1 && ok;
        m_closedCleanly = ok;
        return ok;
    }
    FamilySession(const FamilySession&) = delete;
    FamilySession& operator=(const FamilySession&) = delete;

    // Opens the existing family database in the current layout; prints the
    // reason and returns false when it cannot.
    bool open()
    {
        if (!genealogy::FamilyDatabaseExists(m_dir)) {
            std::fprintf(stderr, "%s: no family database here (no individb.db)\n", m_dir.c_str());
            return false;
        }
        if (!genealogy::OpenFamilyTables(genealogy::TableOpen::OpenExisting))
            return false;
        if (genealogy::FamilyDataLayout() != genealogy::DataLayout::Current) {
            std::fprintf(stderr,
                         "%s: the family database is in an older layout; convert it first "
                         "(kinfold-cli convert DIR)\n",
                         m_dir.c_str());
            return false;
        }
        genealogy::family().databaseOpen = true;
        return true;
    }

private:
    std::string m_dir;
    genealogy::TerminalMessages m_messages;
    genealogy::ScopedUserMessages m_scope;
    bool m_closed = false;
    bool m_closedCleanly = true;
};

}  // namespace kinfold::cli
