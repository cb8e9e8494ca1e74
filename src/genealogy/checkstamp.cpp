// The stamps of families that passed the check at open (see checkstamp.h).
#include "checkstamp.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "family.h"
#include "isam/filenames.h"
#include "schema.h"

namespace kinfold::genealogy {

namespace {

// The first line of every stamp file; a stamp of another layout never
// matches.
constexpr const char* kStampHeader = "kinfold family stamp 1\n";

// How long TakeFamilyStamp waits for the clock to pass a file written in the
// current tick, in steps of one millisecond.
constexpr int kSettleSteps = 30;

// The largest stamp file read; a longer one is not a stamp.
constexpr size_t kLargestStamp = 64 * 1024;

std::string withSlash(std::string dir)
{
    if (dir.empty())
        dir = ".";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::optional<std::string> realFolder(const std::string& dir)
{
    char buf[PATH_MAX];
    if (!::realpath(withSlash(dir).c_str(), buf))
        return std::nullopt;
    return std::string(buf);
}

uint64_t fnv1a(std::string_view s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string stampFileFor(const std::string& realDir)
{
    std::string folder = FamilyStampFolder();
    if (folder.empty())
        return {};
    char name[40];
    std::snprintf(name, sizeof name, "/family-%016llx", static_cast<unsigned long long>(fnv1a(realDir)));
    return folder + name;
}

// The text of a stamp file holding `stamp`; nullopt when a path cannot be
// written on one line.
std::optional<std::string> stampText(const FamilyStamp& stamp)
{
    std::string text = kStampHeader;
    auto line = [](std::string_view s) { return s.find('\n') == std::string_view::npos; };
    if (!line(stamp.dir))
        return std::nullopt;
    text += "dir " + stamp.dir + "\n";
    for (const FileStamp& f : stamp.files) {
        if (!line(f.path))
            return std::nullopt;
        char head[200];
        std::snprintf(head, sizeof head, "file %llu %llu %lld %lld %lld %lld %lld ",
                      static_cast<unsigned long long>(f.device), static_cast<unsigned long long>(f.inode),
                      static_cast<long long>(f.size), static_cast<long long>(f.modifiedSec),
                      static_cast<long long>(f.modifiedNsec), static_cast<long long>(f.changedSec),
                      static_cast<long long>(f.changedNsec));
        text += head;
        text += f.path;
        text += '\n';
    }
    text += "end\n";
    return text;
}

// True when a write after `clock` cannot leave the time (sec, nsec) as it
// is, whatever the file system's step between times: the time plus its step
// lies at or before the clock.  The step is read from the time itself:
// nanoseconds that end in zeros are taken as a coarser step, none at all as
// the two seconds of the coarsest file systems.
bool before(int64_t sec, int64_t nsec, const timespec& clock)
{
    constexpr int64_t kSecond = 1000000000;
    int64_t step = 1;
    if (nsec == 0)
        step = 2 * kSecond;
    else
        while (step < kSecond && nsec % (step * 10) == 0)
            step *= 10;
    return sec * kSecond + nsec + step <= int64_t(clock.tv_sec) * kSecond + int64_t(clock.tv_nsec);
}

// The stamp of the files as they stand, and whether each was last changed
// before `clock`.
std::optional<FamilyStamp> lookAtFiles(const std::string& realDir, const timespec& clock, bool& settled)
{
    FamilyStamp stamp;
    stamp.dir = realDir;
    settled = true;
    for (int t = kFirstTable; t <= kLastTable; ++t) {
        std::string base = realDir + familyTable(t).name;
        auto names = isam::buildFileNames(base);
        if (!names)
            return std::nullopt;
        for (const std::string* written : {&names->data, &names->index}) {
            // The name the program writes is the name a search in any letter
            // case gives whenever it exists, so one look at it settles both;
            // only another spelling costs a read of the directory.
            struct stat st {};
            std::string path = *written;
            if (::stat(path.c_str(), &st) != 0) {
                path = written == &names->data ? ExistingDataFile(base) : ExistingIndexFile(base);
                if (path.empty() || ::stat(path.c_str(), &st) != 0)
                    return std::nullopt;
            }
            if (!S_ISREG(st.st_mode))
                return std::nullopt;
            FileStamp f;
            f.path = path;
            f.device = uint64_t(st.st_dev);
            f.inode = uint64_t(st.st_ino);
            f.size = int64_t(st.st_size);
            f.modifiedSec = int64_t(st.st_mtim.tv_sec);
            f.modifiedNsec = int64_t(st.st_mtim.tv_nsec);
            f.changedSec = int64_t(st.st_ctim.tv_sec);
            f.changedNsec = int64_t(st.st_ctim.tv_nsec);
            settled = settled && before(f.modifiedSec, f.modifiedNsec, clock) &&
                      before(f.changedSec, f.changedNsec, clock);
            stamp.files.push_back(std::move(f));
        }
    }
    return stamp;
}

bool syncFolder(const std::string& folder)
{
    int h = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (h < 0)
        return false;
    bool ok = ::fsync(h) == 0;
    ::close(h);
    return ok;
}

bool makeFolders(const std::string& folder)
{
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FamilyStampFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/kinfold";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/kinfold";
    return {};
}

std::string FamilyStampFile(const std::string& dir)
{
    auto real = realFolder(dir);
    return real ? stampFileFor(withSlash(*real)) : std::string();
}

std::optional<FamilyStamp> TakeFamilyStamp(const std::string& dir)
{
    auto real = realFolder(dir);
    if (!real)
        return std::nullopt;
    std::string realDir = withSlash(*real);
    for (int step = 0;; ++step) {
        // The clock is read before the files are looked at: a write that
        // comes after the look gets a time at or after this clock.
        timespec clock{};
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &clock) != 0)
            return std::nullopt;
        bool settled = false;
        std::optional<FamilyStamp> stamp = lookAtFiles(realDir, clock, settled);
        if (!stamp || settled)
            return stamp;
        if (step == kSettleSteps)
            return std::nullopt;
        timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

bool FamilyStampMatches(const FamilyStamp& now)
{
    std::string file = stampFileFor(now.dir);
    auto want = stampText(now);
    if (file.empty() || !want)
        return false;
    int h = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (h < 0)
        return false;
    std::string got(want->size() + 1, '\0');
    size_t have = 0;
    while (have < got.size()) {
        ssize_t n = ::read(h, got.data() + have, got.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += size_t(n);
    }
    ::close(h);
    // One byte more than the stamp was asked for: a longer file is no match.
    return have == want->size() && got.compare(0, have, *want) == 0;
}

bool WriteFamilyStamp(const FamilyStamp& stamp)
{
    std::string file = stampFileFor(stamp.dir);
    auto text = stampText(stamp);
    if (file.empty() || !text || text->size() > kLargestStamp)
        return false;
    std::string folder = FamilyStampFolder();
    if (!makeFolders(folder))
        return false;
    std::string temp = file + ".new-" + std::to_string(::getpid());
    int h = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (h < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text->size()) {
        ssize_t n = ::write(h, text->data() + done, text->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    ok = ::close(h) == 0 && ok;
    // A stamp lost or cut short by a crash only means a check; so it is not
    // synced.
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool RemoveFamilyStamp(const std::string& dir)
{
    std::string file = FamilyStampFile(dir);
    if (file.empty())
        return true;
    if (::unlink(file.c_str()) != 0)
        return errno == ENOENT;
    return syncFolder(FamilyStampFolder());
}

}  // namespace kinfold::genealogy
