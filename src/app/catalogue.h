// The catalogue of family databases in the profile and the switch from one
// family database to another.  Section "KinFamilies" maps each family name
// to its directory; "DBPath" and "CurFamily" of section "KINFOLD" name the
// current one.  Directories always end with "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/profile.h"

namespace kinfold::app {

inline constexpr std::string_view kSectionKinfold = "KINFOLD";
inline constexpr std::string_view kSectionFamilies = "KinFamilies";
inline constexpr std::string_view kKeyDbPath = "DBPath";
inline constexpr std::string_view kKeyCurFamily = "CurFamily";
// The longest family name the name dialogs accept, in characters.
inline constexpr int kFamilyNameMax = 70;

// `dir` with a "/" at its end (an empty text stays empty).
std::string withTrailingSlash(std::string dir);
// "Kinfold" without a family, "Kinfold - NAME" with one.
std::string windowTitle(std::string_view family, bool hasFamily);
// True when a new family may not take `name`: it is empty, or a family of
// that name (in any letter case) is listed with a directory.
bool familyNameTaken(const Profile& profile, std::string_view name);
// The listed family names, as spelt in the profile.
std::vector<std::string> familyNames(const Profile& profile);
// The directory of a listed family, or empty.
std::string familyDirectory(const Profile& profile, std::string_view name);
// True when `dir` is an existing directory the program may write in.
bool directoryUsable(const std::string& dir);
// The listed family other than `name` (in any letter case) whose directory
// is `dir`, or empty: a new family must not take it over unasked.
std::string familyUsingDirectory(const Profile& profile, const std::string& dir, std::string_view name);

// What switching families needs from the program.
class FamilyHost {
public:
    virtual ~FamilyHost() = default;
    virtual Profile& profile() = 0;
    virtual std::string dbPath() const = 0;
    virtual void setDbPath(const std::string& dir) = 0;
    virtual bool databaseOpen() const = 0;
    virtual void setDatabaseOpen(bool open) = 0;
    // Closes everything that depends on the current family database.
    virtual void closeFamily() = 0;
    // Opens (or creates) the four tables in the current DBPath.
    virtual bool openFamilyTables() = 0;
    // The layout check with the conversion question; false: refused or failed.
    virtual bool checkDataVersion() = 0;
    // A warning box with the string-table text `textId`, about the family
    // directory `dir`.
    virtual void warn(int textId, const std::string& dir) = 0;
    virtual void setTitle(const std::string& title) = 0;
    // Whether `dir` holds the tables of a family database.
    virtual bool tablesPresent(const std::string& dir) = 0;
    // Asks whether to create a new family database in `dir`, a known
    // family's directory that holds none (an unmounted drive, a moved
    // folder); true: create it.
    virtual bool confirmCreate(const std::string& dir) = 0;
    // Tells the user that the profile could not be saved, naming its file
    // and the cause.
    virtual void profileNotSaved() = 0;
};

enum class SwitchResult {
    Switched,          // the new family is current and recorded in the profile
    PreviousRestored,  // nothing changed: the previous family is open again
    NothingOpen        // the previous family could not be reopened either
};

// Makes the family `name` in `dir` current.  `existing` asks for the layout
// check of a database that is already there; when `dir` holds no tables the
// user is asked first whether to create a new family database there.  A
// directory that cannot be used, tables that cannot be opened, a refused
// creation or conversion, or a profile that cannot be saved leave the
// title, DBPath and what the profile says as they were and reopen the
// previous family; when even that fails the user is told (322) and the
// database stays closed.  Warnings: 322 for an unusable directory or failed
// open; profileNotSaved() for a failed save.
SwitchResult switchFamily(FamilyHost& host, const std::string& name, const std::string& dir, bool existing);

// The string-table numbers the catalogue shows.
inline constexpr int kMsgCouldNotCreate = 322;  // "Couldn't create the data files. ..."
inline constexpr int kMsgNameExists = 346;      // "The specified family name already exists."
inline constexpr int kMsgFamilyNotFound = 347;  // "The KINFOLD database could not be found ..."

// The program's own texts about the catalogue.
// A string-table text as this program shows it: "WIN.INI" is where the
// settings were kept once, so the name of the real profile file stands in
// for it.
std::string profileNamedText(std::string_view text, std::string_view profileFile);
// A message about a family directory, naming that directory.
std::string folderNamedText(std::string_view text, std::string_view dir);
// The box shown when the profile could not be saved.
std::string profileNotSavedText(std::string_view profileFile, std::string_view cause);
// New Family with no name typed.
inline constexpr std::string_view kEmptyFamilyName = "Please type a name for the new family.";
// The question for a known family's directory that holds no tables.
std::string createInEmptyFolderQuestion(std::string_view dir);
// The question for a new family in a directory another family uses.
std::string takeOverQuestion(std::string_view dir, std::string_view owner, std::string_view name);

}  // namespace kinfold::app
