// kinfold-cli relationship: the common ancestor of two individuals and the
// two lines of descent from it.
#include "command.h"
#include "familysession.h"
#include "progressline.h"

#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"
#include "genealogy/textout.h"
#include "relationship/commonancestor.h"

#include <cstdio>
#include <string>

namespace kinfold::cli {

namespace {

using namespace kinfold::genealogy;

// "ID SURNAME, NAME" of a stored id, or nothing when there is no such
// individual.
std::optional<std::string> describe(const std::string& stored)
{
    // This is the family's shared lookup buffer, so each call replaces the record read by the one
    // before; the text is returned as a string of its own and outlives that.
    RecordBuffer& b = family().lookupIndividual;
    if (FindIndividual(stored, b) != 2)
        return std::nullopt;
    std::string id(trimId(stored));
    return id + " " + DisplayText(b.field(kSurname)) + ", " + DisplayText(b.field(kName));
}

int runRelationship(std::span<const std::string> args)
{
    if (args.size() != 3)
        return usageError("relationship");
    std::optional<IndividualId> a = ParseIdArgument(args[1]), b = ParseIdArgument(args[2]);
    if (!a || !b)
        return usageError("relationship");
    FamilySession session(args[0]);
    if (!session.open(FamilyAccess::Read))
        return kExitFailed;
    session.warnDamaged();
    // The search and describe() both take ids in stored form, so the parsed numbers are formatted
    // back before use; trimId is applied just for printing.
    std::string idA = FormatIndividualId(*a), idB = FormatIndividualId(*b);
    // Both people are looked up before the search starts, so an unknown id is reported by itself
    // and not as a missing common ancestor. The first one missing ends the command.
    for (const std::string* id : {&idA, &idB}) {
        if (!describe(*id)) {
            std::fprintf(stderr, "no individual with id %s\n", std::string(trimId(*id)).c_str());
            return kExitFailed;
        }
    }
    relationship::CommonAncestorResult r;
    {
        // The inner block ends the progress line's lifetime before any result or message is
        // printed.
        ProgressLine progress("relationship");
        r = relationship::FindCommonAncestor(family(), idA, idB, progress);
    }
    if (r.result != 1) {
        // The text is a string_view, which need not end in a zero byte, so its length is passed as
        // the precision.
        std::string_view text = LoadString(kMsgNoCommonAncestor);
        std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
        return kExitFailed;
    }
    std::optional<std::string> ancestor = describe(r.ancestor);
    // When the ancestor's own record can't be read, the bare id is printed instead.
    std::printf("ancestor %s\n", ancestor ? ancestor->c_str() : std::string(trimId(r.ancestor)).c_str());
    // The pairs hold pointers, so neither line of descent is copied. An id without a record is
    // left out of the listing.
    for (const auto& [label, line] : {std::pair{"A", &r.lineA}, std::pair{"B", &r.lineB}})
        for (const std::string& id : *line)
            if (std::optional<std::string> d = describe(id))
                std::printf("%s %s\n", label, d->c_str());
    // What B is to A, when both lines could be traced.
    if (!r.relation.empty())
        std::printf("relation %s\n", r.relation.c_str());
    return kExitOk;
}

CommandRegistration relationshipCmd(
    {"relationship", "DIR ID_A ID_B",
     "print the common ancestor of A and B, the lines of descent, what B is to A", 62, runRelationship});

}  // namespace

}  // namespace kinfold::cli
