// The stamp of a family that passed the check at open: kept outside the
// family's folder, in the user's cache folder, so the next open of the same,
// unchanged files can go without reading them again.
//
// A stamp lists, for each table's data and index file, the name it was found
// under and what the system says of the file: device, inode, size, and the
// modification and status-change times in nanoseconds.  Any write to a file,
// by this program or any other, moves its status-change time; replacing a
// file gives it another inode.  So a stamp that still matches every file
// means the files are the ones that passed.
//
// The rules that keep the stamp from hiding damage:
//  - A stamp is taken only when every file's times lie before the system's
//    coarse clock read just before the files were looked at, by at least
//    the file system's step between times: a write that comes after can then
//    never leave the times as they were (the system stamps a write with that
//    clock, which only goes on).  A file written in the same tick is waited
//    for, a few milliseconds at most.
//  - After a check, the stamp is written only when the files did not change
//    while they were read (the stamp taken before equals the one after).
//  - The stamp file carries its folder's path and a checksum; one that cannot
//    be read, is cut short, or names other files only means the check runs.
//  - A family opened for writing loses its stamp before anything is written,
//    so a program stopped in the middle (or a machine that lost power) leaves
//    none behind; a stamp is written again only after the writes were flushed.
//  - No cache folder, or one that cannot be written, means the check runs
//    every time.  Nothing is ever written into the family's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kinfold::genealogy {

struct FileStamp {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSec = 0;
    int64_t modifiedNsec = 0;
    int64_t changedSec = 0;
    int64_t changedNsec = 0;

    bool operator==(const FileStamp&) const = default;
};

struct FamilyStamp {
    std::string dir;  // the family's folder, its real path
    std::vector<FileStamp> files;

    bool operator==(const FamilyStamp&) const = default;
};

// The folder the stamps are kept in: $XDG_CACHE_HOME/kinfold (an absolute
// XDG_CACHE_HOME only), else $HOME/.cache/kinfold; empty when neither is set.
std::string FamilyStampFolder();

// The stamp file of the family in `dir` (any spelling of the folder names the
// same file); empty when there is no cache folder or the folder is unknown.
std::string FamilyStampFile(const std::string& dir);

// The stamp of the family in `dir` as its files stand now, or nullopt when a
// file is missing, cannot be looked at, or was written so recently that a
// stamp of it could miss a later write (waits up to a few milliseconds for
// that to pass).
std::optional<FamilyStamp> TakeFamilyStamp(const std::string& dir);

// True when the stamp file of the family holds exactly `now`.
bool FamilyStampMatches(const FamilyStamp& now);

// Writes `stamp` as the family's stamp file (through a new file renamed over
// the old one).  False when it could not be written; the check then runs.
bool WriteFamilyStamp(const FamilyStamp& stamp);

// Removes the stamp file of the family in `dir`, durably (the cache folder is
// synced) when there was one.  False when a stamp may still be there.
bool RemoveFamilyStamp(const std::string& dir);

}  // namespace kinfold::genealogy
