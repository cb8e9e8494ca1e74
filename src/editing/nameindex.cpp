// The name index walked in slices, with checkpoints to find any row again.
#include "editing/nameindex.h"

#include <algorithm>

#include "btree/ascii.h"
#include "genealogy/family.h"
#include "isam/isam.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;
using namespace kinfold::isam;

int compareFolded(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = asciiLower(uint8_t(a[i])), y = asciiLower(uint8_t(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool startsWithFolded(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

NameIndexWalk::~NameIndexWalk()
{
    close();
}

void NameIndexWalk::close()
{
    if (m_open && family().individuals() && !m_buf.handles.empty())
        FreeRecordBuffer(family().individuals(), m_buf);
    m_buf = RecordBuffer{};
    m_checkpoints.clear();
    m_count = 0;
    m_complete = true;
    m_open = false;
}

int NameIndexWalk::open(int firstSteps)
{
    close();
    FamilyDatabase& f = family();
    if (!f.individuals() || !f.indiviNM)
        return -1;
    if (AllocRecordBuffer(f.individuals(), m_buf) != 1)
        return -1;
    m_open = true;
    m_complete = false;
    indexMore(firstSteps);
    return 1;
}

bool NameIndexWalk::readCurrent()
{
    FamilyDatabase& f = family();
    return m_open && ReadRecordBuffer(f.individuals(), f.indiviNM, m_buf) == 1;
}

bool NameIndexWalk::seekCheckpoint(int k)
{
    if (k < 0 || size_t(k) >= m_checkpoints.size())
        return false;
    FamilyDatabase& f = family();
    std::vector<const char*> values;
    for (const std::string& v : m_checkpoints[size_t(k)].values)
        values.push_back(v.c_str());
    values.push_back(nullptr);
    return isamfindrec(f.individuals(), f.indiviNM, values.data()) == kIsamFoundEqual;
}

bool NameIndexWalk::seek(int row)
{
    if (row < 0 || row >= m_count || !seekCheckpoint(row / kStride))
        return false;
    FamilyDatabase& f = family();
    for (int step = row % kStride; step > 0; --step)
        if (isamnext(f.individuals(), f.indiviNM) != 1)
            return false;
    return true;
}

bool NameIndexWalk::indexMore(int steps)
{
    if (m_complete)
        return true;
    FamilyDatabase& f = family();
    ISAMDB* db = f.individuals();
    if (!db || !f.indiviNM) {
        m_complete = true;
        return true;
    }
    // Stand on the next entry to count: the first, or the one after the
    // checkpoint where the last slice paused.
    int r;
    if (m_count == 0) {
        r = isamfirst(db, f.indiviNM);
    } else {
        r = seekCheckpoint(int(m_checkpoints.size()) - 1) ? isamnext(db, f.indiviNM) : -1;
    }
    int walked = 0;
    while (r == 1) {
        if (m_count % kStride == 0) {
            if (ReadRecordBuffer(db, f.indiviNM, m_buf) != 1)
                break;
            Checkpoint c;
            for (int i = 0; i < m_buf.fieldCount(); ++i)
                c.values.emplace_back(m_buf.field(i));
            m_checkpoints.push_back(std::move(c));
            ++m_count;
            if (++walked >= steps)
                return false;
        } else {
            ++m_count;
            ++walked;
        }
        r = isamnext(db, f.indiviNM);
    }
    // The end of the index, or a failure: what was counted stays listed.
    m_complete = true;
    return true;
}

void NameIndexWalk::indexAll()
{
    while (!indexMore(1 << 20)) {
    }
}

int NameIndexWalk::compareCheckpoint(int k, std::string_view surname,
                                     std::optional<std::string_view> name) const
{
    const std::vector<std::string>& v = m_checkpoints[size_t(k)].values;
    int c = compareFolded(v.size() > size_t(kSurname) ? v[size_t(kSurname)] : "", surname);
    if (c != 0 || !name)
        return c;
    return compareFolded(v.size() > size_t(kName) ? v[size_t(kName)] : "", *name);
}

int NameIndexWalk::findPrefix(std::string_view prefix, bool withName, const RowKey& key)
{
    if (prefix.empty())
        return m_count > 0 || !m_complete ? 0 : -1;
    // The rows that begin with the prefix have at least its surname part;
    // with ", " in it (a row of "%s, %s"), the rest is the beginning of NAME.
    std::string_view surname = prefix;
    std::optional<std::string_view> name;
    if (size_t comma = prefix.find(", "); withName && comma != std::string_view::npos) {
        surname = prefix.substr(0, comma);
        name = prefix.substr(comma + 2);
    }
    // Count far enough that a checkpoint lies beyond the name, or to the end.
    while (!m_complete &&
           (m_checkpoints.empty() || compareCheckpoint(int(m_checkpoints.size()) - 1, surname, name) < 0))
        indexMore(16 * kStride);
    // Start at the last checkpoint before the name.
    int lo = 0, hi = int(m_checkpoints.size());
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (compareCheckpoint(mid, surname, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::string text;
    for (int row = lo > 0 ? (lo - 1) * kStride : 0;; ++row) {
        if (row >= m_count && !m_complete)
            indexMore(16 * kStride);
        if (row >= m_count)
            return -1;
        auto names = key(row);
        if (!names)
            return -1;
        auto [rowSurname, rowName] = *names;
        text.assign(rowSurname);
        if (withName) {
            text += ", ";
            text += rowName;
        }
        if (startsWithFolded(text, prefix))
            return row;
        // Past every row that could begin with the prefix.
        int c = compareFolded(rowSurname, surname);
        if (c > 0 && !startsWithFolded(rowSurname, surname))
            return -1;
        if (c == 0 && name && compareFolded(rowName, *name) > 0 && !startsWithFolded(rowName, *name))
            return -1;
    }
}

int SeekIndividual(NameIndexWalk& walk, int n)
{
    while (n >= walk.count() && !walk.complete())
        walk.indexMore(16 * NameIndexWalk::kStride);
    if (walk.count() == 0)
        return 1;
    if (n < 0 || n >= walk.count()) {
        // Run out: the index stands after its last record, so a read there
        // fails and leaves the caller's buffer as it was.
        FamilyDatabase& f = family();
        if (isamlast(f.individuals(), f.indiviNM) == 1)
            isamnext(f.individuals(), f.indiviNM);
        return 0;
    }
    return walk.seek(n) ? 1 : 0;
}

}  // namespace kinfold::editing
