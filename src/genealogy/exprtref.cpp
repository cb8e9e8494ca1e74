// The ExprtRef work table.
#include "exprtref.h"

#include "queries.h"
#include "schema.h"

namespace kinfold::genealogy {

bool ExprtRef::create(const std::string& dbPath)
{
    closeAndErase();
    m_base = dbPath + "ExprtRef";
    isam::isamerase(m_base.c_str());  // files of an earlier run; none is fine
    static const char* const kFields[] = {"EXPORTREF", "FATHERREF", "MOTHERREF", nullptr};
    db = isam::isamcreate(m_base.c_str(), kFamilyBlockSize, kFields);
    if (!db)
        return false;
    static const char* const kExprt[] = {"EXPORTREF", nullptr};
    static const char* const kFamly[] = {"FATHERREF", "MOTHERREF", "EXPORTREF", nullptr};
    static const char* const kMFam[] = {"MOTHERREF", "FATHERREF", "EXPORTREF", nullptr};
    if (isam::isamaddindex(db, "ExprtIdx", kExprt) != 1 ||
        isam::isamaddindex(db, "FamlyIdx,U", kFamly) != 1 ||
        isam::isamaddindex(db, "MFamIdx,U", kMFam) != 1) {
        closeAndErase();
        return false;
    }
    exprtIdx = isam::isamindex(db, "ExprtIdx");
    famlyIdx = isam::isamindex(db, "FamlyIdx,U");
    mfamIdx = isam::isamindex(db, "MFamIdx,U");
    if (!exprtIdx || !famlyIdx || !mfamIdx) {
        closeAndErase();
        return false;
    }
    return true;
}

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
}

bool ExprtRef::add(const std::string& exportRef, const std::string& fatherRef, const std::string& motherRef)
{
    const char* values[] = {exportRef.c_str(), fatherRef.c_str(), motherRef.c_str(), nullptr};
    if (isam::isamadd(db, nullptr, values) != 1)
        return false;
    if (!exportRef.empty())
        m_individuals.insert(exportRef);
    return true;
}

bool ExprtRef::remove(const std::string& id)
{
    if (!findExact(db, exprtIdx, id) || isam::isamdelete(db, exprtIdx) != 1)
        return false;
    m_individuals.erase(id);
    return true;
}

}  // namespace kinfold::genealogy
