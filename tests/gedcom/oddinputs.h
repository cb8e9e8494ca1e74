// Odd GEDCOM inputs, each a few lines in the style some program writes,
// with the tables an import into an empty family must give.  The import
// test checks every case; the mutation test starts from them.
#pragma once

#include "genealogy/schema.h"

#include <map>
#include <string>
#include <vector>

namespace kinfold::test {

// An individual's row without its id: SURNAME to SEX, joined by "|".
inline std::string indi(const std::string& surname, const std::string& name, const std::string& sex = "",
                        const std::map<int, std::string>& more = {})
{
    // The row starts with the surname, not the id, so an expected row stays valid whatever ids the
    // import hands out; the order of the rows in a case stands for the ids instead.
    std::string row;
    // Both ends are included, and the loop counts through the column numbers, so it needs kSurname
    // to come before kSex with the other columns of the row between them. A key in `more` outside
    // that range is never looked up and vanishes without a message.
    for (int f = genealogy::kSurname; f <= genealogy::kSex; ++f) {
        // The bar goes before each field but the first, even when the field is empty, so a value
        // keeps its column and the row has no extra bar at its start. A "|" inside a value is not
        // escaped and would read as one more column.
        if (f > genealogy::kSurname)
            row += '|';
        // Surname, name and sex come from their own parameters and are tested first, so an entry
        // for one of them in `more` has no effect. A column that is neither a parameter nor in
        // `more` adds nothing but its bar.
        if (f == genealogy::kSurname)
            row += surname;
        else if (f == genealogy::kName)
            row += name;
        else if (f == genealogy::kSex)
            row += sex;
        else if (auto it = more.find(f); it != more.end())
            row += it->second;
    }
    // With the twelve columns from surname to sex, indi("Byron", "Ada", "F") gives
    // "Byron|Ada||||||||||F": eleven bars, ten of them between the name and the sex because the
    // nine columns there are empty. Without a sex the row ends in those ten bars.
    return row;
}

// The cases fill this struct by position, and the last five members have the same type. Swapping
// two of the lists in a case, or two members here, still compiles and only changes what is
// expected. An empty list means that the import must give nothing of that kind, not that the kind
// goes unchecked.
struct OddInput {
    // States the rule the case stands for, so that a failure can be told by the rule it breaks. It
    // is a bare pointer and does not own its text; the string literals used here last as long as
    // the program.
    const char* name;
    // The whole file as bytes, with line ends written out because they are part of what is tested.
    // The mutation test takes only this member. A \x escape swallows every hex digit after it, so
    // a literal must be split where a letter from a to f or a digit follows one. A zero byte would
    // end the text early, since the string is built from a plain literal.
    std::string file;
    // New ids follow the order of the INDI records, even where families come first in the file. A
    // second record with an id already seen adds no row: "Ida /Again/" leaves only the Holm row.
    std::vector<std::string> individuals;  // indi() rows, in the order of their new ids
    // A child in several families still has one line. Eli is adopted in @F1@ and has no PEDI in
    // @F2@, so the line is "Eli <- Cid + Dot" and the other family is counted in the summary. Fay
    // has only a foster family, so that one is used.
    std::vector<std::string> links;        // "child <- father + mother" by given name, "-" for none
    // One line per couple, though the spouses table gains two rows for a marriage. The lower id
    // comes first whatever the FAM record says: @F1@ names Bo before Ann, which gives "Ann +
    // Bo|2015|" here but "Cy <- Bo + Ann" in the links. A couple without a MARR line counts as
    // well, as in "Dan + Eli||".
    std::vector<std::string> marriages;    // "a + b|date|place", a the lower id
    // Tags fill four characters, so DIV keeps a blank before the bar: "Tom DIV |1960|Oslo". Birth,
    // christening, death and burial belong in the individual's row, not here. A value on the
    // event's own line lands in the date field, as "1 GRAD Oxford" gives "Jan GRAD|Oxford|", while
    // a plain Y leaves it empty.
    std::vector<std::string> events;       // "who TAG|date|place", in id and tag order
    // Counts are grouped by tag, with the parent tag in front for a deeper line: two OCCU lines
    // give "OCCU 2" and a source under a birth gives "BIRT.SOUR 1". The tag keeps the file's
    // spelling, as in "bapm 1".
    std::vector<std::string> summary;      // ImportSummary::lines()
};

// Test files that include this header share one table, since the function is inline and its static
// is a single object. The order of the cases matters to the mutation test: it picks its input by
// step modulo the number of seeds, so adding, removing or moving a case changes what a given seed
// and step produce.
inline const std::vector<OddInput>& oddInputs()
{
    using namespace genealogy;
    // Built on the first call and kept. Some cases come in pairs that differ mainly in the header.
    // Without a GEDC line the program's own file joins CONT: "2 CONT  No. 4" loses one blank to
    // the parser, and the other separates "at" from "No. 4"; "a@@b" and the blank after "Mary"
    // stay. With a GEDC line CONT becomes a line break, "a@@b" becomes "a@b" and the name is
    // trimmed. Change one of a pair only with the other in view.
    static const std::vector<OddInput> cases = {
        {"blank lines and CR CR LF line ends",
         "0 HEAD\r\r\n1 SOUR X\r\r\n1 GEDC\r\r\n2 VERS 5.5.1\r\r\n\r\r\n"
         "0 @I1@ INDI\r\r\n1 NAME Ada /Byron/\r\r\n1 SEX F\r\r\n   \r\r\n"
         "0 @I2@ INDI\r\r\n1 NAME Tom /Byron/\r\r\n1 SEX M\r\r\n1 FAMC @F1@\r\r\n\r\r\n"
         "0 @F1@ FAM\r\r\n1 WIFE @I1@\r\r\n1 CHIL @I2@\r\r\n"
         "0 TRLR\r\r\n",
         {indi("Byron", "Ada", "F"), indi("Byron", "Tom", "M")},
         {"Tom <- - + Ada"},
         {},
         {},
         {}},
        {"a file without its header",
         "0 @I1@ INDI\n1 NAME Eve /Stone/\n0 @I2@ INDI\n1 NAME Cain /Stone/\n"
         "0 @F1@ FAM\n1 WIFE @I1@\n1 CHIL @I2@\n0 TRLR\n",
         {indi("Stone", "Eve"), indi("Stone", "Cain")},
         {"Cain <- - + Eve"},
         {},
         {},
         {"The file has no header; it was read from its first record on."}},
        {"CONT is a line break and CONC joins, under any value",
         "0 HEAD\n1 SOUR OTHERPROG\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n"
         "0 @I1@ INDI\n1 NAME Anna Maria /Lo\n2 CONC ng/\n"
         "1 BIRT\n2 DATE 12 MAR\n3 CONC  1850\n2 PLAC St. John's,\n3 CONT Newfoundland\n"
         "1 NOTE First line\n2 CONC  goes on\n2 CONT Second line\n2 CONT\n2 CONT Fourth line\n"
         "0 TRLR\n",
         {indi("Long", "Anna Maria", "",
               {{kDateBorn, "12 MAR 1850"},
                {kPlaceBorn, "St. John's,\r\nNewfoundland"},
                {kNotes, "First line goes on\r\nSecond line\r\n\r\nFourth line"}})},
         {},
         {},
         {},
         {}},
        {"the program's own older file stays as it always read: CONT joins, values as written",
         "0 HEAD\r\n1 SOUR KINFOLD3.0\r\n1 DEST ANSTFILE\r\n1 CHAR UTF-8\r\n"
         "0 @0@ INDI\r\n1 NAME Mary /Jones/\r\n1 SEX F\r\n1 NOTE Kept the shop at\r\n2 CONT  No. 4; mail "
         "a@@b\r\n"
         "0 TRLR\r\n",
         {indi("Jones", "Mary ", "F", {{kNotes, "Kept the shop at No. 4; mail a@@b"}})},
         {},
         {},
         {},
         {}},
        {"the program's own file with a GEDC line: CONT is a line break",
         "0 HEAD\r\n1 SOUR KINFOLD3.0\r\n1 DEST ANSTFILE\r\n1 SUBM @SUBM@\r\n1 GEDC\r\n2 VERS 5.5.1\r\n"
         "2 FORM LINEAGE-LINKED\r\n1 CHAR UTF-8\r\n0 @SUBM@ SUBM\r\n1 NAME Jones\r\n"
         "0 @0@ INDI\r\n1 NAME Mary /Jones/\r\n1 NOTE Kept the shop\r\n2 CONT at No. 4; mail a@@b\r\n"
         "0 TRLR\r\n",
         {indi("Jones", "Mary", "", {{kNotes, "Kept the shop\r\nat No. 4; mail a@b"}})},
         {},
         {},
         {},
         {}},
        {"GEDCOM 5.5.1: every @@ is an @, and a value that begins with @@ is text",
         "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 BIRT\n2 DATE @#DJULIAN@ 1 MAR 1700\n2 PLAC @@home\n"
         "1 NOTE @@mention@@ and a@@b\n0 TRLR\n",
         {indi("Lee", "Ann", "",
               {{kDateBorn, "@#DJULIAN@ 1 MAR 1700"}, {kPlaceBorn, "@home"}, {kNotes, "@mention@ and a@b"}})},
         {},
         {},
         {},
         {}},
        {"GEDCOM 7.0: only a leading @@ is an @; SNOTE points at a shared note",
         "0 HEAD\n1 GEDC\n2 VERS 7.0\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 NOTE @@home and a@@b\n2 CONT @@work\n"
         "1 SNOTE @N1@\n0 @N1@ SNOTE Shared\n1 CONT @@note\n0 TRLR\n",
         {indi("Lee", "Ann", "", {{kNotes, "@home and a@@b\r\n@work\r\nShared\r\n@note"}})},
         {},
         {},
         {},
         {}},
        {"note records before and after their pointers; further notes go on after a line break",
         "0 HEAD\n1 SOUR OTHER\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @N1@ NOTE Born in the old house\n1 CONT by the mill.\n"
         "0 @I1@ INDI\n1 NAME Ole /Dahl/\n1 NOTE @N1@\n1 NOTE @N2@\n1 NOTE Inline note\n1 NOTE @N9@\n"
         "0 @N2@ NOTE Emigrated\n1 CONC  in 1880.\n"
         "0 @N3@ NOTE Nobody points here\n"
         "0 TRLR\n",
         {indi("Dahl", "Ole", "",
               {{kNotes, "Born in the old house\r\nby the mill.\r\nEmigrated in 1880.\r\nInline note"}})},
         {},
         {},
         {},
         {"Records not read: NOTE 1", "Pointers to records not in the file: 1"}},
        {"names: text after the surname, the first NAME, GIVN and SURN, blanks",
         "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @I1@ INDI\n1 NAME /Kovacs/ Janos\n1 SEX M\n"
         "0 @I2@ INDI\n1 NAME John /Smith/ Jr.\n1 NAME Jack /Smith/\n2 TYPE aka\n"
         "0 @I3@ INDI\n1 NAME /Brown/\n2 GIVN Mary Ann\n2 SURN Brown\n"
         "0 @I4@ INDI\n1 NAME\n2 GIVN Ole\n2 SURN Dahl\n2 NICK Olly\n"
         "0 @I5@ INDI\n1 NAME   Eve   /  Hall  /  \n1 SEX  F \n"
         "0 TRLR\n",
         {indi("Kovacs", "Janos", "M"), indi("Smith", "John Jr."), indi("Brown", "Mary Ann"),
          indi("Dahl", "Ole"), indi("Hall", "Eve", "F")},
         {},
         {},
         {},
         {"Not stored: NAME 1, NAME.NICK 1"}},
        {"event values: Y says the event happened, DATE and PLAC are read",
         "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @I1@ INDI\n1 NAME Jan /Berg/\n1 DEAT Y\n1 BURI Y\n2 DATE 3 MAY 1901\n2 PLAC Bergen\n"
         "1 NATU Y\n2 DATE 1880\n1 EMIG Y\n1 RETI Y\n1 GRAD Oxford\n1 CONF  1850 \n2 PLAC Lund\n"
         "0 TRLR\n",
         {indi("Berg", "Jan", "", {{kDateBuried, "3 MAY 1901"}, {kPlaceBuried, "Bergen"}})},
         {},
         {},
         {"Jan CONF|1850|Lund", "Jan GRAD|Oxford|", "Jan NATU|1880|", "Jan RETI||"},
         {"Not stored: DEAT Y 1, EMIG 1"}},
        {"a divorce in a family is the divorce of each partner in the file",
         "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @I1@ INDI\n1 NAME Tom /Ray/\n1 SEX M\n0 @I2@ INDI\n1 NAME Liv /Ray/\n1 SEX F\n"
         "0 @I3@ INDI\n1 NAME Kim /Ode/\n1 SEX F\n"
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 DATE 1950\n1 DIV\n2 DATE 1960\n2 PLAC Oslo\n"
         "0 @F2@ FAM\n1 WIFE @I3@\n1 HUSB @I9@\n1 DIV Y\n"
         "0 TRLR\n",
         {indi("Ray", "Tom", "M"), indi("Ray", "Liv", "F"), indi("Ode", "Kim", "F")},
         {},
         {"Tom + Liv|1950|"},
         {"Tom DIV |1960|Oslo", "Liv DIV |1960|Oslo", "Kim DIV ||"},
         {"Pointers to records not in the file: 1"}},
        {"the family by birth gives father and mother, whatever the order of the families",
         "0 HEAD\n1 SOUR OTHER\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @I1@ INDI\n1 NAME Al /Foster/\n1 SEX M\n0 @I2@ INDI\n1 NAME Bea /Foster/\n1 SEX F\n"
         "0 @I3@ INDI\n1 NAME Cid /Birth/\n1 SEX M\n0 @I4@ INDI\n1 NAME Dot /Birth/\n1 SEX F\n"
         "0 @I5@ INDI\n1 NAME Eli /Birth/\n1 FAMC @F1@\n2 PEDI adopted\n1 FAMC @F2@\n"
         "0 @I6@ INDI\n1 NAME Fay /Foster/\n1 FAMC @F1@\n2 PEDI foster\n"
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I5@\n1 CHIL @I6@\n"
         "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n1 CHIL @I5@\n"
         "0 TRLR\n",
         {indi("Foster", "Al", "M"), indi("Foster", "Bea", "F"), indi("Birth", "Cid", "M"),
          indi("Birth", "Dot", "F"), indi("Birth", "Eli"), indi("Foster", "Fay")},
         {"Eli <- Cid + Dot", "Fay <- Al + Bea"},
         {"Al + Bea||", "Cid + Dot||"},
         {},
         {"Links not made (a child's further families): 1"}},
        {"a step family named on the CHIL line gives way to the family by birth",
         "0 HEAD\n1 SOUR OTHER\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n2 _FREL Stepchild\n2 _MREL Birth\n"
         "0 @F2@ FAM\n1 HUSB @I4@\n1 CHIL @I3@\n"
         "0 @I1@ INDI\n1 NAME Sam /Step/\n1 SEX M\n0 @I2@ INDI\n1 NAME Una /Cole/\n1 SEX F\n"
         "0 @I3@ INDI\n1 NAME Val /Cole/\n0 @I4@ INDI\n1 NAME Wes /Cole/\n1 SEX M\n"
         "0 TRLR\n",
         {indi("Step", "Sam", "M"), indi("Cole", "Una", "F"), indi("Cole", "Val"), indi("Cole", "Wes", "M")},
         {"Val <- Wes + -"},
         {"Sam + Una||"},
         {},
         {"Links not made (a child's further families): 1"}},
        {"two WIFE or two HUSB lines: a couple of the same sex, father and mother in line order",
         "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 SEX F\n0 @I2@ INDI\n1 NAME Bo /Lee/\n1 SEX F\n"
         "0 @I3@ INDI\n1 NAME Cy /Lee/\n"
         "0 @I4@ INDI\n1 NAME Dan /Moe/\n1 SEX M\n0 @I5@ INDI\n1 NAME Eli /Moe/\n1 SEX M\n"
         "0 @F1@ FAM\n1 WIFE @I2@\n1 WIFE @I1@\n1 MARR\n2 DATE 2015\n1 CHIL @I3@\n"
         "0 @F2@ FAM\n1 HUSB @I4@\n1 HUSB @I5@\n"
         "0 TRLR\n",
         {indi("Lee", "Ann", "F"), indi("Lee", "Bo", "F"), indi("Lee", "Cy"), indi("Moe", "Dan", "M"),
          indi("Moe", "Eli", "M")},
         {"Cy <- Bo + Ann"},
         {"Ann + Bo|2015|", "Dan + Eli||"},
         {},
         {}},
        {"a file that declares ANSEL but is UTF-8",
         "0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n1 NAME Zo\xC3\xAB /Dvo\xC5\x99\xC3\xA1k/\n0 TRLR\n",
         {indi("Dvo\xC5\x99\xC3\xA1k", "Zo\xC3\xAB")},
         {},
         {},
         {},
         {"The file declares the character set ANSEL but is UTF-8; it was read as UTF-8."}},
        {"what is not stored is counted",
         "0 HEAD\n1 SOUR OTHER\n1 GEDC\n2 VERS 5.5.1\n"
         "0 @I1@ INDI\n1 NAME Ida /Holm/\n1 OCCU Baker\n1 OCCU Miller\n1 RESI\n2 ADDR Main St\n"
         "1 BIRT\n2 DATE 1800\n2 SOUR @S1@\n1 _UID 1234\n"
         "0 @I1@ INDI\n1 NAME Ida /Again/\n"
         "0 @F1@ FAM\n1 CHIL @I1@\n"
         "0 @F2@ FAM\n1 HUSB @I1@\n1 NOTE Family note\n"
         "0 @S1@ SOUR\n1 TITL Parish book\n0 @R1@ REPO\n1 NAME Archive\n"
         "0 TRLR\n",
         {indi("Holm", "Ida", "", {{kDateBorn, "1800"}})},
         {},
         {},
         {},
         {"Not stored: BIRT.SOUR 1, FAM.NOTE 1, OCCU 2, RESI 1, _UID 1", "Records not read: REPO 1, SOUR 1",
          "Families with no partner in the file: 1", "Repeated INDI ids (the first one kept): 1"}},
        {"what stays as it was: families first, CHRA, DIV of an individual, lowercase tags",
         "0 HEAD\n1 SOUR OTHER\n"
         "0 @F1@ FAM\n1 CHIL @I3@\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n2 PLAC Bergen\n"
         "0 @I1@ INDI\n1 NAME Per /Lund/\n1 SEX M\n1 CHRA\n2 DATE 1830\n1 DIV\n2 DATE 1870\n"
         "0 @I2@ INDI\n1 NAME Kari /Lund/\n1 SEX F\n1 bapm\n2 DATE 1832\n"
         "0 @I3@ INDI\n1 NAME Nils /Lund/\n1 SEX M\n"
         "0 TRLR\n",
         {indi("Lund", "Per", "M", {{kDateChristened, "1830"}}), indi("Lund", "Kari", "F"),
          indi("Lund", "Nils", "M")},
         {"Nils <- Per + Kari"},
         {"Per + Kari||Bergen"},
         {"Per DIV |1870|"},
         {"Not stored: bapm 1"}},
    };
    // The reference stays good until the program ends, so callers may loop over it or keep a
    // case's name without copying; to alter a file's text they need their own copy.
    return cases;
}

}  // namespace kinfold::test
