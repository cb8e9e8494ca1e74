// The pick list's lines, counted in slices and read a block at a time.
#include "editing/picklist.h"

#include <algorithm>

#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "isam/isam.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;
using namespace kinfold::isam;

namespace {

unsigned char fold(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

// The order of string key parts: ASCII case ignored, bytes unsigned, the
// shorter of two equal stretches first.
int compareFolded(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool startsWithFolded(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (fold(s[i]) != fold(prefix[i]))
            return false;
    return true;
}

}  // namespace

PickList::~PickList()
{
    close();
}

void PickList::close()
{
    if (m_open && family().individuals() && !m_buf.handles.empty())
        FreeRecordBuffer(family().individuals(), m_buf);
    m_buf = RecordBuffer{};
    m_checkpoints.clear();
    m_blocks.clear();
    m_count = 0;
    m_complete = true;
    m_open = false;
}

int PickList::open(int firstSteps)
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

bool PickList::readCurrent(Line& out)
{
    FamilyDatabase& f = family();
    if (ReadRecordBuffer(f.individuals(), f.indiviNM, m_buf) != 1)
        return false;
    out.text = displayText(m_buf);
    out.id = IndividualId(ParsePosition(m_buf.field(kIndividualId)));
    out.surnameLength = m_buf.field(kSurname).size();
    return true;
}

bool PickList::seekCheckpoint(int k)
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

bool PickList::indexMore(int steps)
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

void PickList::indexAll()
{
    while (!indexMore(1 << 20)) {
    }
}

bool PickList::loadBlock(int block)
{
    FamilyDatabase& f = family();
    std::vector<Line>& lines = m_blocks[size_t(block)];
    lines.clear();
    if (!seekCheckpoint(block))
        return false;
    const int first = block * kStride;
    const int end = std::min(m_count, first + kStride);
    for (int row = first; row < end; ++row) {
        Line l;
        if (!readCurrent(l))
            break;
        lines.push_back(std::move(l));
        if (row + 1 < end && isamnext(f.individuals(), f.indiviNM) != 1)
            break;
    }
    return true;
}

const PickList::Line* PickList::lineAt(int row)
{
    if (row < 0 || row >= m_count)
        return nullptr;
    const int block = row / kStride;
    const size_t inBlock = size_t(row % kStride);
    if (m_blocks.size() <= size_t(block))
        m_blocks.resize(size_t(block) + 1);
    if (m_blocks[size_t(block)].size() <= inBlock)
        loadBlock(block);
    const std::vector<Line>& lines = m_blocks[size_t(block)];
    return inBlock < lines.size() ? &lines[inBlock] : nullptr;
}

std::optional<PickedLine> PickList::line(int row)
{
    const Line* l = lineAt(row);
    if (!l)
        return std::nullopt;
    return PickedLine{l->id, l->text};
}

int PickList::compareCheckpoint(int k, std::string_view surname, std::optional<std::string_view> name) const
{
    const std::vector<std::string>& v = m_checkpoints[size_t(k)].values;
    int c = compareFolded(v.size() > size_t(kSurname) ? v[size_t(kSurname)] : "", surname);
    if (c != 0 || !name)
        return c;
    return compareFolded(v.size() > size_t(kName) ? v[size_t(kName)] : "", *name);
}

int PickList::findPrefix(std::string_view prefix)
{
    if (prefix.empty())
        return m_count > 0 || !m_complete ? 0 : -1;
    // The lines that begin with the prefix have at least its surname part;
    // with ", " in it, the rest is the beginning of NAME.
    std::string_view surname = prefix;
    std::optional<std::string_view> name;
    if (size_t comma = prefix.find(", "); comma != std::string_view::npos) {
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
    int row = lo > 0 ? (lo - 1) * kStride : 0;
    for (;; ++row) {
        if (row >= m_count && !m_complete)
            indexMore(16 * kStride);
        if (row >= m_count)
            return -1;
        const Line* l = lineAt(row);
        if (!l)
            return -1;
        if (startsWithFolded(l->text, prefix))
            return row;
        // Past every line that could begin with the prefix.
        std::string_view text = l->text;
        std::string_view lineSurname = text.substr(0, l->surnameLength);
        int c = compareFolded(lineSurname, surname);
        if (c > 0 && !startsWithFolded(lineSurname, surname))
            return -1;
        if (c == 0 && name) {
            std::string_view lineName = text.substr(std::min(text.size(), l->surnameLength + 2));
            if (compareFolded(lineName, *name) > 0 && !startsWithFolded(lineName, *name))
                return -1;
        }
    }
}

}  // namespace kinfold::editing
