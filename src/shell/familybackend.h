// What the desktop program asks of the family data layer and the GEDCOM
// exchange: open, close, check, re-index, import and export the current
// family database.  The shell holds one backend; tests put a fake in its
// place to make any step fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kinfold::shell {

// Asked once per record by a long operation; true means stop now.  The
// shell's implementation handles pending window events (so the abort
// dialog's Cancel can be pressed) and returns the abort flag.
using CancelCheck = std::function<bool()>;

class FamilyBackend {
public:
    virtual ~FamilyBackend() = default;
    // Opens (creating what is missing) the four tables in `dbPath`, which
    // ends with "/", under the family's lock.
    virtual bool openFamilyTables(const std::string& dbPath) = 0;
    // Whether the last openFamilyTables failed because another program holds
    // the family (the user has been told so).
    virtual bool lastOpenInUse() const { return false; }
    // What the check at open found wrong with the open family: one line per
    // problem, empty when its indexes match its data files.
    virtual std::vector<std::string> damageFound() const { return {}; }
    // Frees the standing record buffers and closes the tables in the order
    // Individual, Relationship, Spouse, events.
    virtual void closeFamilyTables() = 0;
    // Lets go of the family for good (the program is done with it): other
    // programs may open it from now on.
    virtual void releaseFamily() {}
    // The layout check with its conversion question; false when the layout
    // is unknown or the user declined.
    virtual bool checkDataVersion() = 0;
    // Cleans and re-indexes the four tables of `dbPath` (closed while it
    // runs) and reopens them; false when the family could not be reopened.
    virtual bool reindexFamily(const std::string& dbPath) = 0;
    // GEDCOM import into / export of the open family.  Failures are shown
    // by the backend; the result is the string the hint bar shows afterwards
    // (333 or 335 for an import, 332 or 334 for an export), 0 for none.  A
    // family found damaged at open is refused, with the reason.
    virtual int importGedcom(const std::string& file, const CancelCheck& cancelled) = 0;
    virtual int exportAll(const std::string& file, const CancelCheck& cancelled) = 0;
    // The family tree of the individual `centreId` ("%8ld"), `limit`
    // generations back (32000 for all).
    virtual int exportFamilyTree(const std::string& file, const std::string& centreId, unsigned limit,
                                 const CancelCheck& cancelled) = 0;
    // What the last import did not store, one kind a line; empty when it
    // stored everything (shown to the user after the hint bar's message).
    virtual std::string importSummary() const { return {}; }
    // Whether the four tables are open now (conversion and re-index close
    // and reopen them on their own).
    virtual bool tablesOpen() const = 0;
};

}  // namespace kinfold::shell
