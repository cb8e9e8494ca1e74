// The common-ancestor search: an ancestor shared by two individuals A and B,
// and the line of descent from it to each of them.
//
// The first pass records A and all its ancestors in the ExprtRef work table;
// the second walks B and B's ancestors depth first, the father's line before
// the mother's, and stops at the first individual the first pass recorded
// (A or an ancestor of A).  An ancestor that the second pass meets twice
// (B's father's and mother's lines joining) is not walked again and is no
// answer.  Of several common ancestors the first one met in this order is
// reported, not necessarily the nearest.  The walk keeps its own stack and
// every individual is visited once, so deep trees and loops in the data
// (someone recorded as their own ancestor) end.
//
// The lines are traced down the recorded father and mother links, each to
// its own individual: the line to A only through individuals recorded by
// the first pass, the line to B through those of the second, so each list
// really leads to its individual even where lines of descent cross.
//
// The relationship of B to A is named in words from the two lines (see
// relationname.h): the generations each lies below the ancestor, B's sex,
// and for siblings whether they share both parents.
#pragma once

#include "genealogy/family.h"
#include "genealogy/progress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kinfold::relationship {

using genealogy::FamilyDatabase;

struct CommonAncestorResult {
    // 1 when a common ancestor was found.
    int result = 0;
    // string 350 when none was found (also after a cancel), else 0.
    int message = 0;
    bool cancelled = false;
    // The ancestor ("%8ld"), empty when none; -1 as a number.
    std::string ancestor;
    int32_t ancestorId = -1;
    // False when the ancestor's id has no individual (then the lines are
    // empty, as nothing can be shown).
    bool ancestorExists = false;
    // Ids of each line of descent, from the individual's own father or
    // mother (first) down to the ancestor's child (last); empty when the
    // individual is the ancestor itself or one of its children.
    std::vector<std::string> lineA, lineB;
    // The trace from the ancestor meets B's line first: the ancestor's first
    // child in the work table (by father, then by mother, in id order) was
    // recorded on B's side.  A window that shows the lines in the order they
    // are traced exchanges them, so each stands under its own individual.
    bool lineBTracedFirst = false;
    // Generations from A and from B up to the ancestor (0: that individual
    // is the ancestor); -1 when a line could not be traced.
    int generationsA = -1, generationsB = -1;
    // What B is to A in words ("grandmother", "first cousin once removed");
    // empty when nothing was found or a line could not be traced.
    std::string relation;
    uint64_t visited = 0;  // individuals recorded by both passes
};

// Searches a common ancestor of `a` and `b` (stored ids, "%8ld") in the open
// family.  Nothing is found (result 0, message 0) when either id is empty,
// the family lacks a table or index (hasExchangeIndexes) or the work table
// cannot be created.  The family database is only read.
CommonAncestorResult FindCommonAncestor(const FamilyDatabase& family, const std::string& a,
                                        const std::string& b, Progress& progress);

}  // namespace kinfold::relationship
