// The ExprtRef work table.
#include "exprtref.h"

#include <stdlib.h>
#include <unistd.h>

#include "family.h"
#include "queries.h"
#include "schema.h"

namespace kinfold::genealogy {

namespace {

// A new folder only this program uses, under $TMPDIR or /tmp; empty when
// none can be made.
std::string makePrivateDirectory()
{
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kinfold-work-XXXXXX";
    // mkdtemp replaces the X's inside pattern's own buffer, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

}  // namespace

bool ExprtRef::create(const std::string& dbPath, bool indexesLater)
{
    // Lets create be called again on the same object: an earlier table, its index pointers and its
    // ids go first.
    closeAndErase();
    std::string dir = dbPath;
    // A family open read-only gets no work files in its own folder; any other dbPath is used as it
    // is.
    if (family().readOnly && dbPath == family().dbPath) {
        m_privateDir = makePrivateDirectory();
        if (m_privateDir.empty())
            return false;
        // The table name is appended directly, so dir must end in a slash; a caller's dbPath has
        // to bring its own.
        dir = m_privateDir + "/";
    }
    m_base = dir + "ExprtRef";
    isam::isamerase(m_base.c_str());  // files of an earlier run; none is fine
    static const char* const kFields[] = {"EXPORTREF", "FATHERREF", "MOTHERREF", nullptr};
    db = isam::isamcreate(m_base.c_str(), kFamilyBlockSize, kFields);
    if (!db) {
        // db is null here, but m_base and perhaps the private folder are already set and need
        // clearing.
        closeAndErase();
        return false;
    }
    // With indexesLater the caller must run addIndexes before remove, which searches through
    // exprtIdx.
    if (!indexesLater && !addIndexes()) {
        closeAndErase();
        return false;
    }
    return true;
}

bool ExprtRef::addIndexes()
{
    static const char* const kExprt[] = {"EXPORTREF", nullptr};
    static const char* const kFamly[] = {"FATHERREF", "MOTHERREF", "EXPORTREF", nullptr};
    static const char* const kMFam[] = {"MOTHERREF", "FATHERREF", "EXPORTREF", nullptr};
    if (!db || isam::isamaddindex(db, "ExprtIdx", kExprt) != 1 ||
        isam::isamaddindex(db, "FamlyIdx,U", kFamly) != 1 || isam::isamaddindex(db, "MFamIdx,U", kMFam) != 1)
        return false;
    exprtIdx = isam::isamindex(db, "ExprtIdx");
    famlyIdx = isam::isamindex(db, "FamlyIdx,U");
    mfamIdx = isam::isamindex(db, "MFamIdx,U");
    return exprtIdx && famlyIdx && mfamIdx;
}

// The order matters: the table is closed before its files are erased, and rmdir comes last because
// it only removes an empty folder. Each part is skipped when unset, so repeated calls do nothing
// more.
void ExprtRef::closeAndErase()
{
    if (db) {
        isam::isamclose(db);
        db = nullptr;
    }
    exprtIdx = famlyIdx = mfamIdx = nullptr;
    m_individuals.clear();
    if (!m_base.empty()) {
        isam::isamerase(m_base.c_str());
        m_base.clear();
    }
    if (!m_privateDir.empty()) {
        ::rmdir(m_privateDir.c_str());
        m_privateDir.clear();
    }
}

bool ExprtRef::add(const std::string& exportRef, const std::string& fatherRef, const std::string& motherRef)
{
    const char* values[] = {exportRef.c_str(), fatherRef.c_str(), motherRef.c_str(), nullptr};
    if (isam::isamadd(db, nullptr, values) != 1)
        return false;
    // A record with an empty exportRef is stored in the table but not noted in m_individuals.
    if (!exportRef.empty())
        m_individuals.insert(exportRef);
    return true;
}

bool ExprtRef::remove(const std::string& id)
{
    // findExact makes the match the current record of exprtIdx, which isamdelete then deletes.
    if (!findExact(db, exprtIdx, id) || isam::isamdelete(db, exprtIdx) != 1)
        return false;
    m_individuals.erase(id);
    return true;
}

}  // namespace kinfold::genealogy
