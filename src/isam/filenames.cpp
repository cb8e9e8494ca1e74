// Building the data and index file names from a base name.
#include "filenames.h"

#include "btree/ascii.h"

#include "btree/fileio.h"

#include <climits>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kinfold::isam {

namespace {

// Turns a base name into a canonical pair of data and index paths, and finds such a path on a disk
// that tells upper from lower case. buildFileNames splits off the last component, makes the
// directory absolute, has normaliseDirectory resolve its dots, then checks the name and
// upper-cases it. existingFileName takes a path built that way and looks in its directory for
// another spelling.
constexpr std::size_t kMaxNameChars = 8;
constexpr std::size_t kMaxExtensionChars = 4;  // the dot and at most 3 letters
// PATH_MAX counts the terminating zero, so a path may hold one character less.
constexpr std::size_t kMaxPathChars = PATH_MAX - 1;

// `dir` (absolute, "/"-separated) with "." and ".." components resolved and
// a "/" at its end; nullopt when ".." climbs above the root.
std::optional<std::string> normaliseDirectory(std::string_view dir)
{
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < dir.size()) {
        std::size_t j = dir.find('/', i);
        if (j == std::string_view::npos)
            j = dir.size();
        std::string_view part = dir.substr(i, j - i);
        if (part == "..") {
            // "/a/../.." drops "a" at the first ".." and has nothing left to drop at the second,
            // so it fails.
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = "/";
    for (std::string_view p : parts) {
        out += p;
        out += '/';
    }
    return out;
}

}  // namespace

std::optional<DbFileNames> buildFileNames(std::string_view base)
{
    std::string s(base);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    if (s.empty())
        return std::nullopt;

    std::size_t slash = s.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    // A base name ending in "." or ".." names a directory and no file.
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;

    if (dir.empty() || dir[0] != '/') {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec)
            return std::nullopt;
        // With no directory in the base name this gives the current directory and a "/". A doubled
        // slash does no harm, since empty components are dropped next.
        dir = cwd.string() + "/" + dir;
    }
    std::optional<std::string> absDir = normaliseDirectory(dir);
    if (!absDir)
        return std::nullopt;

    std::string name = last;
    std::string extension;
    // Only the last dot splits: "a.b.c" gives the name "a.b" and the extension ".c", while ".db"
    // leaves an empty name and is refused below.
    if (std::size_t dot = last.rfind('.'); dot != std::string::npos) {
        name = last.substr(0, dot);
        extension = last.substr(dot);
        if (extension == ".")
            extension.clear();
    }
    if (name.empty() || name.size() > kMaxNameChars || extension.size() > kMaxExtensionChars)
        return std::nullopt;
    for (char& c : name)
        c = asciiUpper(c);

    DbFileNames names{*absDir + name + ".DB", *absDir + name + ".IDX"};
    // The index path is one character longer than the data path, so this check covers both.
    if (names.index.size() > kMaxPathChars)
        return std::nullopt;
    return names;
}

std::string existingFileName(const std::string& canonical)
{
    if (io::fileSystem().exists(canonical))
        return canonical;
    std::filesystem::path p(canonical);
    std::string wanted = p.filename().string();
    std::error_code ec;
    std::filesystem::directory_iterator it(p.parent_path(), ec);
    if (ec)
        return canonical;
    std::string best;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string candidate = it->path().filename().string();
        // Directory order is unspecified, so keeping the smallest match makes the choice
        // independent of it.
        if (equalNoCase(candidate, wanted) && (best.empty() || candidate < best))
            best = candidate;
    }
    if (best.empty())
        return canonical;
    return (p.parent_path() / best).string();
}

}  // namespace kinfold::isam
