// kinfold-cli idx-dump FILE.IDX: the header fields of an index file and every
// entry in tree order, walked along the leaves (no compare routine needed).
#include "command.h"

#include "btree/cbt.h"
#include "btree/coding.h"
#include "btree/fileio.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace kinfold::cli {

namespace {

using namespace kinfold::btree;

// Prints an index file's header values, then its entries with the key in hex. The buffer pool has
// to exist before cbtopen and must hold the file's blocks, so runIdxDump first reads the block
// size straight from the file. cbtwalkleaves then calls printEntry for the entries, and failed
// reports what went wrong. Once the pool is made, each way out goes through cbtshutdown.
const char* openFailure(int error)
{
    switch (error) {
    case kCbtErrOpen: return "cannot be opened";
    case kCbtErrRead: return "its header block cannot be read";
    case kCbtErrCheckWord: return "its header's check word does not match (damaged header)";
    case kCbtErrBlockSize: return "its block size is too large";
    case kCbtErrDamaged: return "its header holds impossible values (damaged header)";
    default: return "cannot be opened as an index file";
    }
}

void printEntry(void*, const uint8_t* key, uint16_t length, int32_t recptr)
{
    static const char* digits = "0123456789abcdef";
    std::string line;
    line.reserve(size_t(length) * 2 + 16);
    for (uint16_t i = 0; i < length; ++i) {
        // High half first: the byte 0x4A becomes "4a", so the hex text sorts as the key bytes do.
        line += digits[key[i] >> 4];
        line += digits[key[i] & 15];
    }
    std::printf("%s\t%" PRId32 "\n", line.c_str(), recptr);
}

int failed(const std::string& path, const char* what)
{
    // Entries printed before damage was met stay ahead of the message about it.
    std::fflush(stdout);
    std::fprintf(stderr, "kinfold-cli: %s: %s\n", path.c_str(), what);
    return kExitFailed;
}

int runIdxDump(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("idx-dump");
    const std::string& path = args[0];

    // The pool must take the file's blocks: read their size first.
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(path, io::OpenMode::ReadOnly);
    if (h < 0)
        return failed(path, "cannot be opened");
    uint8_t head[2];
    bool read = fs.readAt(h, 0, head, 2) == 2;
    fs.close(h);
    if (!read)
        return failed(path, "is too short to be an index file");
    // The file starts with its block size, low byte first: the bytes 00 04 give 1024.
    uint16_t blockSize = getU16le(head);
    if (blockSize < 33)
        return failed(path, "names a block size below 33 bytes (damaged header)");

    // Smaller block sizes are raised to 512 for the pool, while 1024 stays 1024.
    if (cbtinitpool(8, std::max<uint16_t>(blockSize, 512)) != 1)
        return failed(path, "no memory for the buffer pool");
    BTREE* bt = cbtopen(path, nullptr, io::OpenMode::ReadOnly);
    if (!bt) {
        // Copied before the shutdown, which might change cbterror.
        int error = cbterror;
        cbtshutdown();
        return failed(path, openFailure(error));
    }
    CbtHeader hd{};
    cbtheader(bt, hd);
    std::printf("block size %u\nroot %" PRIu32 "\nlast block %" PRIu32 "\nfirst leaf %" PRIu32
                "\nlast leaf %" PRIu32 "\nfree chain %" PRIu32 "\nheight %u\n",
                unsigned(hd.blockSize), hd.root, hd.lastBlock, hd.firstLeaf, hd.lastLeaf, hd.freeChain,
                unsigned(hd.height));
    // An empty text means the walk met no damage. Otherwise the entries before the damage are
    // already printed, and the text is kept to be reported after the shutdown.
    std::string damage = cbtwalkleaves(bt, printEntry, nullptr);
    // Opened read-only: closing writes nothing.
    cbtshutdown();
    if (!damage.empty())
        return failed(path, damage.c_str());
    return kExitOk;
}

const CommandRegistration kIdxDump{{
    .name = "idx-dump",
    .usage = "FILE.IDX",
    .summary = "print an index file's header and every entry (key in hex, record pointer)",
    .order = 40,
    .run = runIdxDump,
}};

}  // namespace

}  // namespace kinfold::cli
