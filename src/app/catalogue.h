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
    // A warning box with the string-table text `textId`.
    virtual void warn(int textId) = 0;
    virtual void setTitle(const std::string& title) = 0;
};

enum class SwitchResult {
    Switched,          // the new family is current and recorded in the profile
    PreviousRestored,  // nothing changed: the previous family is open again
    NothingOpen        // the previous family could not be reopened either
};

// Makes the family `name` in `dir` current.  `existing` asks for the layout
// check of a database that is already there.  A directory that cannot be
// used, tables that cannot be opened or a refused conversion leave the
// title, DBPath and the profile as they were and reopen the previous
// family; when even that fails the user is told (322) and the database
// stays closed.  Warnings: 322 for an unusable directory or failed open.
SwitchResult switchFamily(FamilyHost& host, const std::string& name, const std::string& dir, bool existing);

// The string-table numbers the catalogue shows.
inline constexpr int kMsgCouldNotCreate = 322;  // "Couldn't create the data files. ..."
inline constexpr int kMsgNameExists = 346;      // "The specified family name already exists."
inline constexpr int kMsgFamilyNotFound = 347;  // "The KINFOLD database could not be found ..."

}  // namespace kinfold::app
