// Record reading and id helpers shared by export, import and the
// common-ancestor search.
#include "gedcom/family.h"

#include "genealogy/family.h"

namespace kinfold::gedcom {

int RecordReader::read(ISAMDB* db, ISAMINDEX* index)
{
    int16_t length = 0;
    int r = isam::isamreclen(db, index, &length);
    if (r != 1)
        return r;
    int n = isam::isamfieldcount(db);
    if (n < 0)
        return -1;
    // The length goes through uint16_t so that one above 32767, negative as int16_t, keeps its
    // size: -25536 counts as 40000. The buffer only grows, so later shorter records reuse it.
    size_t need = size_t(uint16_t(length)) + 2;
    if (m_buffer.size() < need)
        m_buffer.resize(need);
    // The slot beyond the last field stays null, and clearing the rest drops pointers into a
    // buffer that may have moved.
    m_fields.assign(size_t(n) + 1, nullptr);
    r = isam::isamread(db, index, m_fields.data(), m_buffer.data(), int(m_buffer.size()));
    // After a failed read every field() is empty.
    if (r != 1)
        m_fields.assign(size_t(n) + 1, nullptr);
    return r;
}

FamilyTables familyTables()
{
    // Copies the pointers as they are now; a table reopened later needs a new call.
    genealogy::FamilyDatabase& f = genealogy::family();
    FamilyTables t;
    t.dbPath = f.dbPath;
    t.individuals = f.individuals();
    t.relationships = f.relationships();
    t.spouses = f.spouses();
    t.events = f.events();
    t.indiviId = f.indiviID;
    t.indiviNm = f.indiviNM;
    t.relatiId = f.relatiID;
    t.fathrIdv = f.fathrIdv;
    t.mothrIdv = f.mothrIdv;
    t.idvSpous = f.idvSpous;
    t.idvMd = f.idvMD;
    return t;
}

std::string_view trimId(std::string_view stored)
{
    size_t i = stored.find_first_not_of(' ');
    // "      42" gives "42", and an all-blank id gives an empty view. The view points into the
    // caller's text.
    return i == std::string_view::npos ? std::string_view{} : stored.substr(i);
}

bool findExact(ISAMDB* db, ISAMINDEX* index, const std::string& key)
{
    const char* values[] = {key.c_str(), nullptr};
    // Any other result, errors included, counts as not found.
    return isam::isamfind(db, index, values) == isam::kIsamFoundEqual;
}

int findFrom(ISAMDB* db, ISAMINDEX* index, const std::string& key)
{
    const char* values[] = {key.c_str(), nullptr};
    return isam::isamfind(db, index, values);
}

}  // namespace kinfold::gedcom
