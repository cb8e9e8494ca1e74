// Catalogue rules and the family switch.
#include "app/catalogue.h"

#include <filesystem>
#include <unistd.h>

namespace kinfold::app {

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
    if (dir.empty() || !fs::is_directory(dir, ec))
        return false;
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

SwitchResult switchFamily(FamilyHost& host, const std::string& name, const std::string& dirIn, bool existing)
{
    const std::string dir = withTrailingSlash(dirIn);
    // An unusable directory is refused before the current family is touched.
    if (!directoryUsable(dir)) {
        host.warn(kMsgCouldNotCreate);
        return SwitchResult::PreviousRestored;
    }
    if (host.databaseOpen())
        host.closeFamily();
    host.setDatabaseOpen(false);

    const std::string previous = host.dbPath();
    host.setDbPath(dir);

    auto reopenPrevious = [&] {
        host.setDbPath(previous);
        if (previous.empty())
            return SwitchResult::NothingOpen;  // none to go back to
        if (host.openFamilyTables()) {
            host.setDatabaseOpen(true);
            return SwitchResult::PreviousRestored;
        }
        // Say so rather than go on as if the tables were open.
        host.warn(kMsgCouldNotCreate);
        return SwitchResult::NothingOpen;
    };

    if (!host.openFamilyTables()) {
        host.warn(kMsgCouldNotCreate);
        return reopenPrevious();
    }
    if (existing && !host.checkDataVersion()) {
        host.closeFamily();
        return reopenPrevious();
    }
    Profile& p = host.profile();
    p.writeString(kSectionFamilies, name, dir);
    p.writeString(kSectionKinfold, kKeyDbPath, dir);
    p.writeString(kSectionKinfold, kKeyCurFamily, name);
    host.setTitle(windowTitle(name, true));
    host.setDatabaseOpen(true);
    return SwitchResult::Switched;
}

}  // namespace kinfold::app
