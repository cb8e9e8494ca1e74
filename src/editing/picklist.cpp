// The pick list's lines, counted in slices and read a block at a time.
#include "editing/picklist.h"

#include <algorithm>

#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "isam/isam.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;
using namespace kinfold::isam;

PickList::~PickList()
{
    close();
}

void PickList::close()
{
    m_walk.close();
    m_blocks.clear();
}

int PickList::open(int firstSteps)
{
    // Reopening the walk resets only the walk itself, so the cached blocks must go here; otherwise
    // lineAt would keep serving rows of the earlier index.
    close();
    return m_walk.open(firstSteps);
}

bool PickList::indexMore(int steps)
{
    return m_walk.indexMore(steps);
}

void PickList::indexAll()
{
    m_walk.indexAll();
}

bool PickList::loadBlock(int block)
{
    FamilyDatabase& f = family();
    std::vector<Line>& lines = m_blocks[size_t(block)];
    lines.clear();
    const int first = block * kStride;
    if (!m_walk.seek(first))
        return false;
    // A block may be read while the count is still growing: with 129 entries counted, block 1 ends
    // at 129 and holds a single line.
    const int end = std::min(count(), first + kStride);
    for (int row = first; row < end; ++row) {
        if (!m_walk.readCurrent())
            break;
        const RecordBuffer& r = m_walk.record();
        lines.push_back(
            {displayText(r), IndividualId(ParsePosition(r.field(kIndividualId))), r.field(kSurname).size()});
        // The index is not stepped past the block's last row. A failed read or step just leaves
        // the block short.
        if (row + 1 < end && isamnext(f.individuals(), f.indiviNM) != 1)
            break;
    }
    return true;
}

const PickList::Line* PickList::lineAt(int row)
{
    if (row < 0 || row >= count())
        return nullptr;
    const int block = row / kStride;
    const size_t inBlock = size_t(row % kStride);
    if (m_blocks.size() <= size_t(block))
        m_blocks.resize(size_t(block) + 1);
    // The length is tested, so a block cached short is read again when a later row is wanted: row
    // 200 needs position 72 of block 1. Reloading clears the vector, so pointers lineAt gave into
    // that block earlier stop being valid.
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

int PickList::findPrefix(std::string_view prefix)
{
    return m_walk.findPrefix(prefix, true,
                             [this](int row) -> std::optional<std::pair<std::string_view, std::string_view>> {
                                 const Line* l = lineAt(row);
                                 if (!l)
                                     return std::nullopt;
                                 std::string_view text = l->text;
                                 // Splitting by the stored length keeps a surname that contains a
                                 // comma whole. "Smith, Ann" with length 5 gives "Smith" and, from
                                 // position 7, "Ann"; the min keeps substr from throwing on a
                                 // shorter text.
                                 return std::pair{text.substr(0, l->surnameLength),
                                                  text.substr(std::min(text.size(), l->surnameLength + 2))};
                             });
}

}  // namespace kinfold::editing
