// Catalogue rules and the family switch.
#include "app/catalogue.h"

#include <filesystem>
#include <unistd.h>

namespace kinfold::app {

// Looks families up in the profile, words the messages about them, and moves the program from one
// family database to another. switchFamily does the move through a FamilyHost in a fixed order:
// refusals first, then close, new path, open, layout check, profile, title. A failure after the
// close puts the previous path back and tries to open that family again.
std::string withTrailingSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

std::string windowTitle(std::string_view family, bool hasFamily)
{
    std::string title(kProgramTitle);
    if (hasFamily)
        title += " - " + std::string(family);
    return title;
}

bool familyNameTaken(const Profile& profile, std::string_view name)
{
    if (name.empty())
        return true;
    // A missing entry and one with an empty directory read alike here, so a name listed without a
    // directory counts as free.
    return !profile.getString(kSectionFamilies, name).empty();
}

std::vector<std::string> familyNames(const Profile& profile)
{
    return profile.keys(kSectionFamilies);
}

std::string familyDirectory(const Profile& profile, std::string_view name)
{
    return profile.getString(kSectionFamilies, name);
}

bool directoryUsable(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // With `ec` passed, a path that cannot be examined gives false instead of an exception.
    if (dir.empty() || !fs::is_directory(dir, ec))
        return false;
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string familyUsingDirectory(const Profile& profile, const std::string& dir, std::string_view name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The same folder however it is spelt: with or without "/", or through a link.
    auto same = [&](const std::string& a, const std::string& b) {
        // Comparing the text first settles equal spellings even when the folder is missing, where
        // fs::equivalent can only report an error.
        if (withTrailingSlash(a) == withTrailingSlash(b))
            return true;
        return fs::equivalent(a, b, ec) && !ec;
    };
    for (const auto& family : profile.keys(kSectionFamilies)) {
        if (equalsNoCase(family, name))
            continue;
        std::string other = profile.getString(kSectionFamilies, family);
        if (!other.empty() && same(other, dir))
            return family;
    }
    return {};
}

std::string profileNamedText(std::string_view text, std::string_view profileFile)
{
    std::string out(text);
    constexpr std::string_view kOld = "WIN.INI";
    // The search resumes behind the inserted name, so a profile file whose own name contains
    // WIN.INI is not replaced without end. With a match at 4 and a 12-character name it goes on
    // from 16.
    for (size_t at = out.find(kOld); at != std::string::npos; at = out.find(kOld, at + profileFile.size()))
        out.replace(at, kOld.size(), profileFile);
    return out;
}

std::string folderNamedText(std::string_view text, std::string_view dir)
{
    return std::string(text) + "\n\nFolder: " + std::string(dir);
}

std::string profileNotSavedText(std::string_view profileFile, std::string_view cause)
{
    return "The settings could not be saved in " + std::string(profileFile) + ": " + std::string(cause) +
           ".\n\nThe change was not made.";
}

std::string createInEmptyFolderQuestion(std::string_view dir)
{
    return "The folder " + std::string(dir) +
           " holds no family database (is its drive not mounted, or was the folder moved?).\n\n"
           "Create a new, empty family database there?";
}

std::string takeOverQuestion(std::string_view dir, std::string_view owner, std::string_view name)
{
    return "The folder " + std::string(dir) + " already holds the family \"" + std::string(owner) +
           "\".\n\nOpen that database as \"" + std::string(name) + "\" as well?";
}

SwitchResult switchFamily(FamilyHost& host, const std::string& name, const std::string& dirIn, bool existing)
{
    const std::string dir = withTrailingSlash(dirIn);
    // An unusable directory is refused before the current family is touched.
    if (!directoryUsable(dir)) {
        host.warn(kMsgCouldNotCreate, dir);
        return host.databaseOpen() ? SwitchResult::PreviousRestored : SwitchResult::NothingOpen;
    }
    // A known family whose tables are gone is not made again, empty,
    // without asking.
    if (existing && !host.tablesPresent(dir) && !host.confirmCreate(dir))
        return host.databaseOpen() ? SwitchResult::PreviousRestored : SwitchResult::NothingOpen;
    if (host.databaseOpen())
        host.closeFamily();
    // Stays false until the profile is saved or the previous family is open again, so the failure
    // paths need not clear it.
    host.setDatabaseOpen(false);

    // Must be read before setDbPath replaces it, as the way back depends on it.
    const std::string previous = host.dbPath();
    host.setDbPath(dir);

    // The path goes back first because openFamilyTables works in the current DBPath. The path
    // alone decides: a previous directory is opened even if its database was closed when the
    // switch began.
    auto reopenPrevious = [&] {
        host.setDbPath(previous);
        if (previous.empty())
            return SwitchResult::NothingOpen;  // none to go back to
        if (host.openFamilyTables()) {
            host.setDatabaseOpen(true);
            return SwitchResult::PreviousRestored;
        }
        // Say so rather than go on as if the tables were open.
        host.warn(kMsgCouldNotCreate, previous);
        return SwitchResult::NothingOpen;
    };

    if (!host.openFamilyTables()) {
        host.warn(kMsgCouldNotCreate, dir);
        return reopenPrevious();
    }
    // Also runs for a known family whose tables were just created with the user's consent. From
    // here on the new tables are open, so each failure closes them before going back.
    if (existing && !host.checkDataVersion()) {
        host.closeFamily();
        return reopenPrevious();
    }
    Profile& p = host.profile();
    // The switch is done only once the profile says so: the next start
    // must find the family the title names.
    const Profile::Setting settings[] = {{kSectionFamilies, name, dir},
                                         {kSectionKinfold, kKeyDbPath, dir},
                                         {kSectionKinfold, kKeyCurFamily, name}};
    // All three settings go in one call, so the family list and the current family are saved or
    // refused together.
    if (!p.writeStrings(settings)) {
        host.profileNotSaved();
        host.closeFamily();
        return reopenPrevious();
    }
    host.setTitle(windowTitle(name, true));
    host.setDatabaseOpen(true);
    return SwitchResult::Switched;
}

}  // namespace kinfold::app
