// The ISAM level: its module state and the entry checks of its operations,
// databases (create, open, close, erase, flush, new index file) and their
// field lists.
#include "isamdb.h"

#include "btree/fileio.h"
#include "isam/filenames.h"
#include "pagecache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace kinfold::isam {

using namespace btree;

namespace detail {

std::vector<std::unique_ptr<ISAMDB>>& openDatabases()
{
    static std::vector<std::unique_ptr<ISAMDB>> list;
    return list;
}

ISAMDB*& currentDatabase()
{
    static ISAMDB* current = nullptr;
    return current;
}

int compareRoutine(const uint8_t* x, uint16_t xLength, const uint8_t* y, uint16_t yLength)
{
    ISAMDB* db = currentDatabase();
    return compareEntries(x, xLength, y, yLength, db ? &db->order : nullptr);
}

bool isOpen(const ISAMDB* db)
{
    if (!db)
        return false;
    for (const auto& d : openDatabases())
        if (d.get() == db)
            return true;
    return false;
}

bool hasIndex(const ISAMDB* db, const ISAMINDEX* index)
{
    if (!index)
        return false;
    for (const auto& i : db->indexes)
        if (i.get() == index)
            return true;
    return false;
}

bool enterDatabase(ISAMDB* db)
{
    isamerrno = kIsamOk;
    if (!isOpen(db)) {
        isamfail(kIsamBadDatabase);
        return false;
    }
    currentDatabase() = db;
    return true;
}

bool enterIndex(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterDatabase(db))
        return false;
    if (!hasIndex(db, index)) {
        isamfail(kIsamBadIndex);
        return false;
    }
    // An index whose keys wait for the end of bulk mode would answer from
    // keys that are not all there.
    if (db->isWaiting(*index)) {
        isamfail(kIsamNotAllowed);
        return false;
    }
    return true;
}

void rebuildOrder(ISAMDB& db)
{
    db.order.fields = &db.data.fields;
    db.order.byNumber.fill(nullptr);
    for (const auto& i : db.indexes)
        if (i->def.number > 0 && i->def.number <= kMaxIndexNumber)
            db.order.byNumber[std::size_t(i->def.number)] = &i->def;
}

std::vector<uint8_t>& keyBuffer()
{
    static std::vector<uint8_t> buf;
    return buf;
}

std::vector<uint8_t>& keyBuffer2()
{
    static std::vector<uint8_t> buf;
    return buf;
}

Record& scratchRecord()
{
    static Record r;
    return r;
}

int recordKey(const ISAMDB& db, const ISAMINDEX& index, const char* const* values,
              std::vector<uint8_t>& buf)
{
    return buildKey(index.def, db.data.fields, values, true, buf.data(), buf.size());
}

int stateFromCursor(ISAMINDEX& index)
{
    int32_t rp = 0;
    int rc = cbtcurrent(index.tree, &rp);
    if (rc == kCbtBeforeFirst || rc == kCbtAfterLast) {
        index.state = int16_t(rc);
        return rc;
    }
    uint8_t first = 0;
    if (rc != 1 || cbtreadkey(index.tree, &first, 1) != 1)
        return isamfail(kIsamCbtError);
    index.state = first == uint8_t(index.def.number) ? kIsamOnRecord : kIsamAfterLast;
    return index.state;
}

}  // namespace detail

using namespace detail;

namespace {

bool g_exitRegistered = false;

// The scratch arrays that isamindexnames and isamkeydefs hand out.
std::vector<std::string>& scratchStrings()
{
    static std::vector<std::string> v;
    return v;
}
std::vector<const char*>& scratchPointers()
{
    static std::vector<const char*> v;
    return v;
}

// At program exit there is nobody left to tell of a failure.
void exitAtProgramEnd() { (void)isamexit(); }

// Arranges for isamexit to run at program exit.  Called once an index file
// is open: exit routines and static objects are undone in the reverse order
// of their making, so the routine must be registered after the cbt level and
// the block layer have made their lists, or it would run after those lists
// are gone.  Until an index file has been opened there is nothing the routine
// would have to write back.
void registerExitRoutine()
{
    if (g_exitRegistered)
        return;
    (void)openDatabases();
    (void)currentDatabase();
    (void)keyBuffer();
    (void)keyBuffer2();
    (void)scratchRecord();
    (void)scratchStrings();
    (void)scratchPointers();
    g_exitRegistered = true;
    std::atexit(exitAtProgramEnd);
}

// The buffers of the pool sized to memory (see kIsamPoolSizedToMemory).
int buffersForMemory(int blockSize)
{
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    int64_t share = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize / kIsamPoolMemoryShare : 0;
    int64_t n = std::min(share, kIsamPoolMemoryMax) / std::max(blockSize, 1);
    return int(std::max<int64_t>(n, kIsamDefaultPoolBuffers));
}

// The pool sized to memory grows with the index files opened: its ceiling is
// kIsamDefaultPoolBuffers plus the blocks of every index file opened so far,
// at most g_poolLimit.  0 when the pool was given its size.
int64_t g_poolLimit = 0;
int64_t g_poolCeiling = 0;

[[nodiscard]] int initPool(int buffers, int blockSize)
{
    if (blockSize < 0 || blockSize > 0xFFFF)
        return isamfail(kIsamCbtError);
    g_poolLimit = 0;
    if (buffers == kIsamPoolSizedToMemory) {
        g_poolLimit = buffersForMemory(blockSize == 0 ? kIsamDefaultBlockSize : blockSize);
        buffers = kIsamDefaultPoolBuffers;
    }
    g_poolCeiling = buffers;
    // A large pool is made as its blocks are needed: making every buffer at
    // once would cost a large family's opening more than its first reads.
    int start = std::min(buffers, std::max(kIsamPoolStartBuffers, 0));
    if (cbtinitpool(start, uint16_t(blockSize)) != 1)
        return isamfail(kIsamCbtError);
    if (buffers > start && cbtpoolceiling(buffers) != 1)
        return isamfail(kIsamCbtError);
    return 1;
}

// Lets the pool sized to memory hold the blocks of an index file just opened
// besides what it holds already.  A file that grows after it was opened (an
// import into a new family) does not raise it: a pool larger than the
// blocks in use at once only costs memory and processor time.
void poolServes(BTREE* tree)
{
    CbtHeader h{};
    if (g_poolLimit <= 0 || !cbtheader(tree, h))
        return;
    int64_t want = std::min(g_poolLimit, g_poolCeiling + int64_t(h.lastBlock) + 1);
    if (want > g_poolCeiling && cbtpoolceiling(int(want)) == 1)
        g_poolCeiling = want;
}

// The pool the level needs before its first create or open.
[[nodiscard]] int ensurePool()
{
    if (cbtpoolblocksize() != 0)
        return 1;
    return initPool(kIsamMinimalPoolBuffers, kIsamDefaultBlockSize);
}

// The key buffers take one pool block each; made by the first open.
void ensureKeyBuffers()
{
    std::size_t size = std::size_t(cbtpoolblocksize());
    if (keyBuffer().size() != size) {
        keyBuffer().assign(size, 0);
        keyBuffer2().assign(size, 0);
    }
}

bool inUse(const std::string& dataName)
{
    for (const auto& d : openDatabases())
        if (d->dataName == dataName)
            return true;
    return false;
}

// The file names of the database `base` when it is not open; nothing with
// error kIsamBadFileName for a name that makes no file names, kIsamInUse when
// it is open.
[[nodiscard]] std::optional<DbFileNames> namesOfClosedDatabase(const char* base)
{
    auto names = buildFileNames(base ? base : "");
    if (!names) {
        isamfail(kIsamBadFileName);
        return std::nullopt;
    }
    if (inUse(names->data)) {
        isamfail(kIsamInUse);
        return std::nullopt;
    }
    return names;
}

// The catalogue entry of the "Physical Index".
std::vector<uint8_t> physicalCatalogueEntry()
{
    auto e = buildCatalogueEntry(kPhysicalIndexName, {}, 64);
    return *e;
}

// Creates the index file at `path` holding only the "Physical Index".
// kIsamBlockTooBig when the block size exceeds the pool's, else kIsamCbtError;
// a file whose catalogue entry cannot be written is removed again.
[[nodiscard]] int createIndexFile(const std::string& path, int blockSize)
{
    if (blockSize < 0 || blockSize > 0xFFFF)
        return isamfail(kIsamBlockTooBig);
    BTREE* bt = cbtcreate(path, compareRoutine, uint16_t(blockSize));
    if (!bt)
        return isamfail(cbterror == kCbtErrBlockSize ? kIsamBlockTooBig : kIsamCbtError);
    std::vector<uint8_t> entry = physicalCatalogueEntry();
    bool ok = cbtinsert(bt, entry.data(), uint16_t(entry.size()), 0, false) == 1;
    ok = cbtclose(bt) == 1 && ok;
    if (!ok) {
        (void)io::fileSystem().remove(path);
        return isamfail(kIsamCbtError);
    }
    return 1;
}

std::unique_ptr<ISAMINDEX> physicalIndex(ISAMDB& db)
{
    auto index = std::make_unique<ISAMINDEX>();
    index->db = &db;
    index->def = *defineIndex(0, CatalogueText{kPhysicalIndexName, {}}, db.data.fields);
    return index;
}

// Closes everything of the index file that is open and releases every index.
// 1, or -1 with kIsamCbtError when a close failed.
[[nodiscard]] int closeIndexFile(ISAMDB& db)
{
    bool ok = true;
    for (auto& i : db.indexes)
        if (i->tree && cbtclose(i->tree) != 1)
            ok = false;
    db.indexes.clear();
    if (db.catalogue && cbtclose(db.catalogue) != 1)
        ok = false;
    if (db.freeSpaceTree && cbtclose(db.freeSpaceTree) != 1)
        ok = false;
    db.catalogue = nullptr;
    db.freeSpaceTree = nullptr;
    db.freeSpaceMap.reset();
    db.data.freeSpace = nullptr;
    db.indexOpen = false;
    rebuildOrder(db);
    return ok ? 1 : isamfail(kIsamCbtError);
}

// The mode every handle on the database's index file is opened with.
io::OpenMode treeMode(const ISAMDB& db)
{
    return db.readOnly ? io::OpenMode::ReadOnly : io::OpenMode::ReadWrite;
}

// Sets up an index from the catalogue entry in the key buffer.
// kIsamIndexCorrupt when it names no field, kIsamCbtError when its tree cannot
// be opened.
[[nodiscard]] int setUpIndex(ISAMDB& db, int number, const uint8_t* key, std::size_t length,
                             std::unique_ptr<ISAMINDEX>& out)
{
    auto text = parseCatalogueEntry(key, length);
    if (!text)
        return isamfail(kIsamIndexCorrupt);
    auto def = defineIndex(number, *text, db.data.fields);
    if (!def)
        return isamfail(kIsamIndexCorrupt);
    auto index = std::make_unique<ISAMINDEX>();
    index->db = &db;
    index->def = std::move(*def);
    if (number != 0) {
        index->tree = cbtopen(db.indexPath, compareRoutine, treeMode(db));
        if (!index->tree)
            return isamfail(kIsamCbtError);
    }
    out = std::move(index);
    return 1;
}

// Closes what a failed open of the index file had opened and fails with `e`.
// The open's failure is what the caller learns, so a close that fails as
// well is not reported.
int abandonIndexFile(ISAMDB& db, IsamError e)
{
    (void)closeIndexFile(db);
    return isamfail(e);
}

// Opens the index file of `db` and reads its catalogue.  On failure closes
// what was opened; isamerrno says why.
[[nodiscard]] int openIndexFile(ISAMDB& db)
{
    db.catalogue = cbtopen(db.indexPath, compareRoutine, treeMode(db));
    if (!db.catalogue)
        return isamfail(kIsamIndexCorrupt);
    db.freeSpaceTree = cbtopen(db.indexPath, compareRoutine, treeMode(db));
    if (!db.freeSpaceTree)
        return abandonIndexFile(db, kIsamIndexCorrupt);
    db.indexOpen = true;
    poolServes(db.catalogue);
    std::vector<uint8_t>& key = keyBuffer();
    bool numbers[256] = {};
    bool physical = false;
    for (;;) {
        int32_t rp = 0;
        int rc = cbtnext(db.catalogue, &rp);
        if (rc == kCbtAfterLast)
            break;
        uint16_t length = 0;
        if (rc != 1 || cbtkeylength(db.catalogue, &length) != 1 || length == 0)
            return abandonIndexFile(db, kIsamCbtError);
        if (cbtreadkey(db.catalogue, key.data(), uint16_t(std::min<std::size_t>(key.size(), length))) != 1)
            return abandonIndexFile(db, kIsamCbtError);
        if (key[0] != kCatalogueByte)
            break;
        // A catalogue entry longer than a key buffer, an index number out of
        // range or given twice: the file was not written by this level.
        if (length > key.size() || rp < 0 || rp > kMaxIndexNumber || numbers[rp])
            return abandonIndexFile(db, kIsamIndexCorrupt);
        std::unique_ptr<ISAMINDEX> index;
        if (setUpIndex(db, rp, key.data(), length, index) != 1)
            return abandonIndexFile(db, IsamError(isamerrno));
        numbers[rp] = true;
        physical = physical || rp == 0;
        db.indexes.insert(db.indexes.begin(), std::move(index));
    }
    if (!physical)
        return abandonIndexFile(db, kIsamIndexCorrupt);
    db.freeSpaceMap = std::make_unique<TreeFreeSpaceMap>(db.freeSpaceTree);
    db.data.freeSpace = db.freeSpaceMap.get();
    rebuildOrder(db);
    registerExitRoutine();
    return 1;
}

// The database without its index file: the "Physical Index" alone.
void fallBackToPhysical(ISAMDB& db)
{
    db.indexes.clear();
    db.indexes.push_back(physicalIndex(db));
    rebuildOrder(db);
}

void removeDatabase(ISAMDB* db)
{
    auto& list = openDatabases();
    if (currentDatabase() == db)
        currentDatabase() = nullptr;
    std::erase_if(list, [db](const std::unique_ptr<ISAMDB>& d) { return d.get() == db; });
}

std::vector<std::string_view> definitionList(const char* const* fields)
{
    std::vector<std::string_view> defs;
    if (fields)
        for (const char* const* f = fields; *f; ++f)
            defs.emplace_back(*f);
    return defs;
}

}  // namespace

// ---- Level -------------------------------------------------------------------

int isaminit(int buffers, int blockSize)
{
    isamerrno = kIsamOk;
    if (cbtpoolblocksize() != 0)
        return isamfail(kIsamAlreadyInit);
    return initPool(buffers, blockSize);
}

int isamexit()
{
    isamerrno = kIsamOk;
    int16_t firstError = kIsamOk;
    while (!openDatabases().empty()) {
        if (isamclose(openDatabases().front().get()) != 1 && firstError == kIsamOk)
            firstError = isamerrno;
    }
    if (cbtpoolblocksize() != 0 && cbtshutdown() != 1 && firstError == kIsamOk)
        firstError = kIsamCbtError;
    keyBuffer().clear();
    keyBuffer().shrink_to_fit();
    keyBuffer2().clear();
    keyBuffer2().shrink_to_fit();
    scratchStrings().clear();
    scratchPointers().clear();
    scratchRecord() = Record{};
    isamerrno = firstError;
    return firstError == kIsamOk ? 1 : -1;
}

// ---- Databases -----------------------------------------------------------------

ISAMDB* isamcreate(const char* base, int blockSize, const char* const* fields)
{
    isamerrno = kIsamOk;
    if (ensurePool() != 1)
        return nullptr;
    auto names = namesOfClosedDatabase(base);
    if (!names)
        return nullptr;
    std::string dataPath = existingFileName(names->data);
    std::string indexPath = existingFileName(names->index);
    std::vector<std::string_view> defs = definitionList(fields);
    if (auto r = createDataFile(dataPath, defs); !r) {
        isamfail(r.error());
        return nullptr;
    }
    currentDatabase() = nullptr;
    if (createIndexFile(indexPath, blockSize) != 1) {
        int16_t e = isamerrno;
        (void)io::fileSystem().remove(dataPath);
        isamfail(IsamError(e));
        return nullptr;
    }
    return isamopen(base);
}

ISAMDB* isamopen(const char* base, IsamMode mode)
{
    isamerrno = kIsamOk;
    if (ensurePool() != 1)
        return nullptr;
    auto names = namesOfClosedDatabase(base);
    if (!names)
        return nullptr;
    ensureKeyBuffers();

    auto owned = std::make_unique<ISAMDB>();
    ISAMDB* db = owned.get();
    db->dataName = names->data;
    db->indexName = names->index;
    db->readOnly = mode == IsamMode::ReadOnly;
    auto data = openDataFile(existingFileName(names->data),
                             db->readOnly ? io::OpenMode::ReadOnly : io::OpenMode::ReadWrite);
    if (!data) {
        isamfail(data.error());
        return nullptr;
    }
    db->data = std::move(*data);
    db->indexPath = existingFileName(names->index);
    openDatabases().insert(openDatabases().begin(), std::move(owned));
    currentDatabase() = db;
    rebuildOrder(*db);

    if (openIndexFile(*db) != 1) {
        // The records stay readable in storage order; isamerrno keeps why the
        // index file could not be used.
        int16_t e = isamerrno;
        fallBackToPhysical(*db);
        isamerrno = e;
    }
    return db;
}

int isamclose(ISAMDB* db)
{
    if (!enterDatabase(db))
        return -1;
    int16_t firstError = kIsamOk;
    if (db->bulk && isamendbulk(db) != 1)
        firstError = isamerrno;
    if (isamflush(db) != 1 && firstError == kIsamOk)
        firstError = isamerrno;
    if (closeIndexFile(*db) != 1 && firstError == kIsamOk)
        firstError = isamerrno;
    if (auto r = closeDataFile(db->data); !r && firstError == kIsamOk)
        firstError = r.error();
    removeDatabase(db);
    isamerrno = firstError;
    return firstError == kIsamOk ? 1 : -1;
}

int isamerase(const char* base)
{
    isamerrno = kIsamOk;
    auto names = namesOfClosedDatabase(base);
    if (!names)
        return -1;
    bool ok = io::fileSystem().remove(existingFileName(names->data));
    ok = io::fileSystem().remove(existingFileName(names->index)) && ok;
    return ok ? 1 : isamfail(kIsamFileNotFound);
}

bool isamreadonly(ISAMDB* db)
{
    return enterDatabase(db) && db->readOnly;
}

int isamflush(ISAMDB* db)
{
    if (!enterDatabase(db))
        return -1;
    if (db->readOnly)
        return 1;
    int16_t firstError = kIsamOk;
    // Every handle shares the one file: a flush through one writes all of its
    // blocks and its header.
    if (db->indexOpen && cbtflush(db->catalogue) != 1)
        firstError = kIsamCbtError;
    // Records copied into a mapped window of the data file's end are in the
    // system's page cache; ending the window and cutting off the space
    // reserved behind the data leaves the file as writeAt would have, and
    // fsync then puts those pages on the disk like any written ones (a sync
    // writes back every dirty page of the file, mapped or not).
    if (!settleDataFile(db->data) && firstError == kIsamOk)
        firstError = kIsamFileError;
    if (!io::fileSystem().sync(db->data.handle) && firstError == kIsamOk)
        firstError = kIsamFileError;
    isamerrno = firstError;
    return firstError == kIsamOk ? 1 : -1;
}

int isamnewindexfile(ISAMDB* db, int blockSize, int overwrite)
{
    if (!enterDatabase(db) || !writable(*db) || !notInBulk(*db))
        return -1;
    // Refused before anything is closed, so a refusal leaves the database as
    // it was.
    std::string path = existingFileName(db->indexName);
    if (overwrite != 1 && io::fileSystem().exists(path))
        return isamfail(kIsamIndexFileExists);
    int rc = closeIndexFile(*db);
    int16_t e = isamerrno;
    db->indexPath = path;
    if (createIndexFile(path, blockSize) != 1 || openIndexFile(*db) != 1) {
        e = isamerrno;
        rc = -1;
    }
    if (!db->indexOpen)
        fallBackToPhysical(*db);
    isamerrno = e;
    return rc == 1 ? 1 : -1;
}

// ---- Fields ---------------------------------------------------------------------

int isamfieldcount(ISAMDB* db)
{
    if (!enterDatabase(db))
        return -1;
    return db->data.fields.fieldCount();
}

const char* const* isamfieldnames(ISAMDB* db)
{
    if (!enterDatabase(db))
        return nullptr;
    return db->data.fields.names.data();
}

int isamfieldtype(ISAMDB* db, int field)
{
    if (!enterDatabase(db))
        return -1;
    if (field < 0 || field >= db->data.fields.fieldCount())
        return isamfail(kIsamBadFieldNumber);
    return int(db->data.fields.types[std::size_t(field)]);
}

int isamfieldsize(ISAMDB* db, int field)
{
    if (!enterDatabase(db))
        return -1;
    if (field < 0 || field >= db->data.fields.fieldCount())
        return isamfail(kIsamBadFieldNumber);
    if (db->data.fields.types[std::size_t(field)] != FieldType::Binary)
        return 0;
    return fixedFieldSize(db->data.fields, field);
}

// ---- Scratch arrays (used by the index accessors) ----------------------------

namespace detail {

const char* const* scratchArray(std::vector<std::string> strings)
{
    scratchStrings() = std::move(strings);
    scratchPointers().clear();
    for (const std::string& s : scratchStrings())
        scratchPointers().push_back(s.c_str());
    scratchPointers().push_back(nullptr);
    return scratchPointers().data();
}

}  // namespace detail

}  // namespace kinfold::isam
