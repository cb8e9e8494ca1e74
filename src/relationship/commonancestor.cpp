// The common-ancestor search.
#include "relationship/commonancestor.h"

#include "btree/ascii.h"
#include "genealogy/exprtref.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/recordbuffer.h"
#include "genealogy/schema.h"
#include "genealogy/strings.h"
#include "relationship/relationname.h"

#include <optional>
#include <unordered_set>
#include <utility>

namespace kinfold::relationship {

using genealogy::ExprtRef;
using genealogy::findExact;
using genealogy::findKey;
using genealogy::RecordReader;
using genealogy::trimId;

namespace {

class Search {
public:
    Search(const FamilyDatabase& family, ExprtRef& work, Progress& p)
        : m_family(family), m_work(work), m_progress(p)
    {}

    // Records `id` and its ancestors.  In the second pass, stops at the
    // first individual the first pass recorded and sets the result.
    void MarkAncestors(const std::string& id, int pass);

    // The individuals from the ancestor's child down to `target`'s father
    // or mother, as ids: first the one next to `target`; nothing when the
    // line cannot be traced.  The records used are deleted from the work
    // table.
    std::optional<std::vector<std::string>> TraceLine(const std::string& ancestor, const std::string& target,
                                                      int pass);
    // Whether the ancestor's first child in the work table, by FamlyIdx and
    // else by MFamIdx, was recorded by the second pass.
    bool firstChildOnSecondPass(const std::string& ancestor);

    bool cancelled() const { return m_cancelled; }
    const std::string& found() const { return m_found; }
    uint64_t visited() const { return m_visited; }

private:
    bool checkCancel()
    {
        if (!m_cancelled && m_progress.cancelRequested())
            m_cancelled = true;
        return m_cancelled;
    }
    // Children of `parent` recorded in the work table by `pass`.
    std::vector<std::string> recordedChildren(const std::string& parent, int pass);

    const FamilyDatabase& m_family;
    ExprtRef& m_work;
    Progress& m_progress;
    RecordReader m_rec;
    bool m_cancelled = false;
    std::string m_found;
    uint64_t m_visited = 0;
    // Everyone recorded by the first pass, and by the second.
    std::unordered_set<std::string> m_pass[2];
};

void Search::MarkAncestors(const std::string& start, int pass)
{
    struct Frame {
        std::string id;
        int stage = 0;  // 0 enter, 1 father done, 2 mother done
        std::string father, mother;
    };
    std::vector<Frame> stack;
    stack.push_back({start, 0, {}, {}});
    while (!stack.empty() && m_found.empty()) {
        Frame& f = stack.back();
        if (f.stage == 0) {
            if (trimId(f.id).empty() || m_cancelled) {
                stack.pop_back();
                continue;
            }
            if (m_work.holds(f.id)) {
                // The only place the search finds its answer.
                if (pass == 2 && m_pass[0].count(f.id))
                    m_found = f.id;
                stack.pop_back();
                continue;
            }
            m_progress.recordDone(++m_visited);
            checkCancel();
            bool hasRelation = findExact(m_family.relationships(), m_family.relatiID, f.id) &&
                               m_rec.read(m_family.relationships(), m_family.relatiID) == 1;
            if (hasRelation) {
                f.father = m_rec.field(genealogy::kFatherId);
                f.mother = m_rec.field(genealogy::kMotherId);
            }
            m_work.add(f.id, f.father, f.mother);
            m_pass[pass - 1].insert(f.id);
            if (!hasRelation) {
                stack.pop_back();
                continue;
            }
            f.stage = 1;
            if (!m_cancelled) {
                Frame next{f.father, 0, {}, {}};
                stack.push_back(std::move(next));
            }
            continue;
        }
        if (f.stage == 1) {
            f.stage = 2;
            if (!m_cancelled) {
                Frame next{f.mother, 0, {}, {}};
                stack.push_back(std::move(next));
            }
            continue;
        }
        stack.pop_back();
    }
}

std::vector<std::string> Search::recordedChildren(const std::string& parent, int pass)
{
    std::vector<std::string> children;
    for (int side = 0; side < 2; ++side) {
        isam::ISAMINDEX* ix = side == 0 ? m_work.famlyIdx : m_work.mfamIdx;
        int lead = side == 0 ? ExprtRef::kFatherRef : ExprtRef::kMotherRef;
        if (findKey(m_work.db, ix, parent) < 0)
            continue;
        while (m_rec.read(m_work.db, ix) == 1 && equalNoCase(m_rec.field(lead), parent)) {
            std::string child(m_rec.field(ExprtRef::kExportRef));
            if (!child.empty() && m_pass[pass - 1].count(child))
                children.push_back(std::move(child));
            if (isam::isamnext(m_work.db, ix) != 1)
                break;
        }
    }
    return children;
}

bool Search::firstChildOnSecondPass(const std::string& ancestor)
{
    for (int side = 0; side < 2; ++side) {
        isam::ISAMINDEX* ix = side == 0 ? m_work.famlyIdx : m_work.mfamIdx;
        int lead = side == 0 ? ExprtRef::kFatherRef : ExprtRef::kMotherRef;
        if (findKey(m_work.db, ix, ancestor) < 0 || m_rec.read(m_work.db, ix) != 1 ||
            !equalNoCase(m_rec.field(lead), ancestor))
            continue;
        return m_pass[1].count(std::string(m_rec.field(ExprtRef::kExportRef))) != 0;
    }
    return false;
}

std::optional<std::vector<std::string>> Search::TraceLine(const std::string& ancestor,
                                                          const std::string& target, int pass)
{
    // Depth first from the ancestor down to the target; `path` holds the
    // individuals from the ancestor's child to the one being tried.
    struct Step {
        std::vector<std::string> children;
        size_t next = 0;
    };
    std::vector<std::string> path;
    std::vector<Step> steps;
    std::unordered_set<std::string> seen{ancestor};
    bool reached = equalNoCase(ancestor, target);
    if (!reached)
        steps.push_back({recordedChildren(ancestor, pass), 0});
    while (!reached && !steps.empty()) {
        Step& s = steps.back();
        if (s.next == s.children.size()) {
            steps.pop_back();
            if (!path.empty())
                path.pop_back();
            continue;
        }
        std::string child = s.children[s.next++];
        if (!seen.insert(child).second)
            continue;
        path.push_back(child);
        if (equalNoCase(child, target)) {
            reached = true;
            break;
        }
        steps.push_back({recordedChildren(child, pass), 0});
    }
    if (!reached)
        return std::nullopt;
    // The steps taken are removed, so that the other line cannot take them.
    for (const std::string& id : path)
        m_work.remove(id);
    if (!path.empty())
        path.pop_back();  // the target itself is not in its own line
    return std::vector<std::string>(path.rbegin(), path.rend());
}

// The sex the SEX field of `id` records.
Sex sexOf(const FamilyDatabase& family, const std::string& id)
{
    RecordReader rec;
    if (findExact(family.individuals(), family.indiviID, id) &&
        rec.read(family.individuals(), family.indiviID) == 1)
        return SexFromField(rec.field(genealogy::kSex));
    return Sex::Unknown;
}

// Whether the siblings `a` and `b` share exactly one parent: their father
// and mother fields do not both agree, an unrecorded parent agreeing only
// with an unrecorded one, as an export groups children into families.
bool halfSiblings(const FamilyDatabase& family, const std::string& a, const std::string& b)
{
    RecordReader rec;
    auto parents = [&](const std::string& id) {
        std::pair<std::string, std::string> p;
        if (findExact(family.relationships(), family.relatiID, id) &&
            rec.read(family.relationships(), family.relatiID) == 1)
            p = {std::string(trimId(rec.field(genealogy::kFatherId))),
                 std::string(trimId(rec.field(genealogy::kMotherId)))};
        return p;
    };
    auto pa = parents(a), pb = parents(b);
    return !(equalNoCase(pa.first, pb.first) && equalNoCase(pa.second, pb.second));
}

}  // namespace

CommonAncestorResult FindCommonAncestor(const FamilyDatabase& family, const std::string& a,
                                        const std::string& b, Progress& progress)
{
    CommonAncestorResult res;
    if (trimId(a).empty() || trimId(b).empty() || !family.hasExchangeIndexes())
        return res;
    ExprtRef work;
    if (!work.create(family.dbPath))
        return res;
    Search s(family, work, progress);
    s.MarkAncestors(a, 1);
    s.MarkAncestors(b, 2);
    res.cancelled = s.cancelled();
    res.visited = s.visited();
    if (s.found().empty()) {
        res.message = genealogy::kMsgNoCommonAncestor;
        return res;
    }
    res.result = 1;
    res.ancestorId = genealogy::ParseIndividualId(s.found()).value_or(genealogy::kNoIndividual);
    res.ancestor = s.found();
    if (!findExact(family.individuals(), family.indiviID, res.ancestor))
        return res;
    res.ancestorExists = true;
    res.lineBTracedFirst = s.firstChildOnSecondPass(s.found());
    std::optional<std::vector<std::string>> lineA = s.TraceLine(s.found(), a, 1);
    std::optional<std::vector<std::string>> lineB = s.TraceLine(s.found(), b, 2);
    if (!lineA || !lineB)
        return res;
    // A line is empty both when its individual is the ancestor and when it
    // is the ancestor's child.
    res.generationsA = equalNoCase(s.found(), a) ? 0 : int(lineA->size()) + 1;
    res.generationsB = equalNoCase(s.found(), b) ? 0 : int(lineB->size()) + 1;
    res.lineA = std::move(*lineA);
    res.lineB = std::move(*lineB);
    bool half = res.generationsA == 1 && res.generationsB == 1 && halfSiblings(family, a, b);
    res.relation = RelationName(res.generationsA, res.generationsB, sexOf(family, b), half);
    return res;
}

}  // namespace kinfold::relationship
