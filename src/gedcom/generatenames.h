// The names, places and words the GEDCOM generator draws from (generate.cpp
// is its only user).  Each culture has its own given names, surnames and
// towns, written as people of that culture write them (UTF-8); the four
// countries of emigration have towns and names of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace kinfold::gedcom::names {

// A list of names kept as one block of characters and the end of each name.
// It holds no pointers, so the program has nothing of it to relocate when it
// starts: every command starts faster, not only the one that generates.
template <size_t Count, size_t Bytes>
struct NameList {
    // The names stand back to back with no separator or terminator between them: the list usa,
    // usa, canada is stored as the 12 bytes "usausacanada". Only the ends below tell where one
    // name stops and the next begins.
    std::array<char, Bytes> text{};
    // Entry i is the offset just past name i, so it is also the start of name i + 1. For usa, usa,
    // canada the ends are 3, 6 and 12. They never decrease, and the last one is the number of
    // characters packed.
    std::array<uint16_t, Count> ends{};
};

// The characters of all of `names`.
template <size_t Count>
consteval size_t namesBytes(const std::string_view (&names)[Count])
{
    // The sum is in bytes, not letters, because the text is UTF-8: "Seán" has four letters but
    // counts as 5. The total has to be known before packNames can run, since it becomes a template
    // argument that sets the size of the packed array.
    size_t bytes = 0;
    for (std::string_view n : names)
        bytes += n.size();
    return bytes;
}

// Bytes can't be deduced from the argument, so the caller passes namesBytes of the same array. If
// it passed too small a number, the write past the end of the text would stop the compilation; too
// large a number would compile and leave unused zero bytes after the last name. Being consteval,
// the packing is finished before the program runs.
template <size_t Count, size_t Bytes>
consteval NameList<Count, Bytes> packNames(const std::string_view (&names)[Count])
{
    // The last end is the largest and equals the total, so checking the total covers every entry
    // of ends. A list may hold up to 65,535 bytes of text; beyond that the cast below would wrap
    // and names would be cut in the wrong places.
    static_assert(Bytes <= UINT16_MAX, "a name list's ends are 16-bit");
    NameList<Count, Bytes> list;
    // Running write position over the whole list. It is not reset between names, which is what
    // turns it into an end offset after each of them.
    size_t at = 0;
    for (size_t i = 0; i < Count; ++i) {
        // Copies bytes, so a multi-byte letter goes over as its separate UTF-8 bytes in order. No
        // zero byte is added after a name, so the data of a view into this block must not be
        // handed to code that expects a C string.
        for (char c : names[i])
            list.text[at++] = c;
        // Recorded after the copy, so it points one past the last byte of the name. An empty name
        // would get the same end as the name before it and read back as an empty view. The cast
        // loses nothing, given the assertion above.
        list.ends[i] = uint16_t(at);
    }
    return list;
}

// A view of a NameList (or of none: empty).
class Names {
public:
    // Leaves both pointers null and the count 0. The cultures that send out no emigrants get this
    // state from the {} in their table row; a caller has to test empty() or size() before
    // indexing.
    constexpr Names() = default;
    // Drops the two sizes from the type, so that lists of different lengths fit the same member of
    // Culture. It is deliberately usable as an implicit conversion: the rows of kCultures name the
    // packed lists directly. Only pointers are kept, so the list must outlive the view. The lists
    // in this header have static storage and do; a temporary list would leave the view dangling.
    template <size_t Count, size_t Bytes>
    constexpr Names(const NameList<Count, Bytes>& list)
        : m_text(list.text.data()), m_ends(list.ends.data()), m_count(Count)
    {}

    // Counts names, not bytes, so valid indices run from 0 to size() - 1.
    constexpr size_t size() const { return m_count; }
    constexpr bool empty() const { return m_count == 0; }
    // Finds a name in constant time from two neighbouring ends. For index 2 of usa, usa, canada
    // the start is 6 and the end 12, giving the 6 bytes of "canada". The index isn't checked, so
    // it must be below size(); on an empty view no index is valid. The result points into the
    // list's own block and copies no characters.
    constexpr std::string_view operator[](size_t i) const
    {
        // The first name has no end before it, so its start is given as 0. Without this case i - 1
        // would wrap round at 0 and read far outside the array.
        const size_t from = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_text + from, m_ends[i] - from);
    }

private:
    // Points at the first byte of the packed text, which belongs to the NameList. Copying a Names
    // copies the pointers and the count, never the characters.
    const char* m_text = nullptr;
    // Has m_count entries, offsets relative to m_text. The two pointers must come from the same
    // list, which the converting constructor ensures.
    const uint16_t* m_ends = nullptr;
    size_t m_count = 0;
};

// How a woman's surname is formed from the family's (the masculine form).
enum class FemaleSurname : unsigned char {
    Same,    // one form for both
    // By this rule Kowalski gives Kowalska and Zawadzki gives Zawadzka, while Nowak and Mazur are
    // the same for both sexes.
    Polish,  // -ski, -cki, -dzki become -ska, -cka, -dzka; others stay
    // By this rule Novotný gives Novotná, Novák gives Nováková, Svoboda gives Svobodová, Marek
    // gives Marková and Němec gives Němcová.
    Czech,   // -ý becomes -á; otherwise -ová is added, after dropping a final -a
             // and the e of a final -ek or -ec
};

// Which rite of passage a child of this culture usually has.
enum class Church : unsigned char {
    Protestant,  // confirmation at about 14
    Catholic,    // first communion at about 8
};

// An aggregate filled by position in kCultures, so the order of these members is part of the
// table's format. Swapping two members of the same type, such as male and female, would still
// compile and silently exchange their meaning in every row. The Names members are views, so
// cultures can share a list.
struct Culture {
    Names male;
    Names female;
    // Kept in the masculine form. The feminine one isn't stored but has to be formed by the rule
    // in femaleSurname.
    Names surnames;
    // The number of parts varies: "York, Yorkshire, England" has three, "Boston, Suffolk,
    // Massachusetts, USA" has four. Code that wants the country must take what follows the last
    // comma, not the third part.
    Names towns;  // "Town, County, Country", the largest division last
    FemaleSurname femaleSurname;
    Church church;
    bool middleNames;   // a second given name is common from about 1780 on
    // Relative to the weights of the other rows. They add up to 100 at present, so 16 for english
    // can be read as 16 per cent. A weight of 0 marks a culture that is in the table as a
    // destination for emigrants and starts no clans.
    int founderWeight;  // how often a clan starts in this culture
    // Holds keys of kCultures, to be resolved with cultureIndex. A key may occur several times,
    // which gives it a larger share of an even draw. The assertion below the table checks that
    // each key exists.
    Names emigratesTo;  // names of the cultures its emigrants go to; empty: none
};

// --- Given names and surnames ---------------------------------------------

constexpr std::string_view kEnglishMaleText[] = {
    "John",   "William", "James",  "George",  "Thomas", "Henry",    "Charles",   "Richard",
    "Edward", "Robert",  "Samuel", "Joseph",  "Arthur", "Albert",   "Frederick", "Walter",
    "Harold", "Alfred",  "Ernest", "Francis", "Daniel", "Benjamin", "Peter",     "David"};
// The source array is named three times, for the count, the bytes and the contents, and all three
// must agree. The source is needed only during compilation; the packed list is what the cultures
// refer to. Being inline, it is one object however many source files include this header. The
// other lists follow the same pattern.
inline constexpr auto kEnglishMale =
    packNames<std::size(kEnglishMaleText), namesBytes(kEnglishMaleText)>(kEnglishMaleText);
// The English given names and surnames also serve the usa, canada and australia rows, so an edit
// here changes four cultures at once.
constexpr std::string_view kEnglishFemaleText[] = {
    "Mary",   "Elizabeth", "Sarah", "Ann",      "Margaret", "Jane",      "Emma",  "Alice",
    "Hannah", "Martha",    "Ellen", "Florence", "Edith",    "Harriet",   "Eliza", "Charlotte",
    "Susan",  "Lucy",      "Ada",   "Rose",     "Dorothy",  "Catherine", "Agnes", "Grace"};
inline constexpr auto kEnglishFemale =
    packNames<std::size(kEnglishFemaleText), namesBytes(kEnglishFemaleText)>(kEnglishFemaleText);
constexpr std::string_view kEnglishSurnamesText[] = {
    "Smith",  "Taylor", "Walker", "Wright", "Harris",   "Clark",    "Lewis",      "Young",
    "Hall",   "Allen",  "King",   "Baker",  "Wood",     "Green",    "Turner",     "Hughes",
    "Cooper", "Ward",   "Morris", "Barker", "Fletcher", "Whitaker", "Pennington", "Harlow"};
inline constexpr auto kEnglishSurnames =
    packNames<std::size(kEnglishSurnamesText), namesBytes(kEnglishSurnamesText)>(kEnglishSurnamesText);

// English and Irish forms stand side by side, such as John and Seán, or Owen and Eoghan. They are
// separate entries, and nothing links them as forms of one name.
constexpr std::string_view kIrishMaleText[] = {
    "Patrick",   "Michael", "John",   "James",   "Thomas", "Daniel", "Denis", "Timothy",
    "Cornelius", "Seán",    "Eoghan", "Brendan", "Martin", "Hugh",   "Owen",  "Peter"};
inline constexpr auto kIrishMale =
    packNames<std::size(kIrishMaleText), namesBytes(kIrishMaleText)>(kIrishMaleText);
constexpr std::string_view kIrishFemaleText[] = {
    "Mary", "Bridget", "Catherine", "Margaret", "Honora",   "Johanna", "Ellen", "Ann",
    "Nora", "Siobhán", "Máire",     "Brígid",   "Kathleen", "Eileen",  "Julia", "Winifred"};
inline constexpr auto kIrishFemale =
    packNames<std::size(kIrishFemaleText), namesBytes(kIrishFemaleText)>(kIrishFemaleText);
// A surname may contain an apostrophe or a space, as in O'Brien and Ó Briain. A full name can't be
// split at its last space to get the surname back.
constexpr std::string_view kIrishSurnamesText[] = {
    "Murphy",   "Kelly", "O'Brien",   "O'Sullivan", "Walsh",   "Byrne", "Ryan",  "O'Connor",
    "McCarthy", "Doyle", "Gallagher", "Ó Briain",   "Kennedy", "Lynch", "Quinn", "Ó Ceallaigh"};
inline constexpr auto kIrishSurnames =
    packNames<std::size(kIrishSurnamesText), namesBytes(kIrishSurnamesText)>(kIrishSurnamesText);

constexpr std::string_view kGermanMaleText[] = {"Johann",  "Friedrich", "Heinrich", "Wilhelm", "Karl",
                                                "Georg",   "Jörg",      "Jürgen",   "Günther", "Josef",
                                                "Franz",   "Ludwig",    "Matthäus", "Andreas", "Konrad",
                                                "Hermann", "Otto",      "Ernst",    "Paul",    "Gottfried"};
inline constexpr auto kGermanMale =
    packNames<std::size(kGermanMaleText), namesBytes(kGermanMaleText)>(kGermanMaleText);
constexpr std::string_view kGermanFemaleText[] = {
    "Anna",     "Maria",  "Katharina", "Elisabeth", "Margaretha", "Sophie",  "Johanna",
    "Dorothea", "Bärbel", "Käthe",     "Luise",     "Wilhelmine", "Gertrud", "Frieda",
    "Martha",   "Hedwig", "Christine", "Ursula",    "Helene",     "Agathe"};
inline constexpr auto kGermanFemale =
    packNames<std::size(kGermanFemaleText), namesBytes(kGermanFemaleText)>(kGermanFemaleText);
constexpr std::string_view kGermanSurnamesText[] = {
    "Müller",   "Schmidt",  "Schneider", "Fischer",    "Weber",  "Meyer",   "Wagner", "Becker",
    "Schulz",   "Hoffmann", "Schäfer",   "Koch",       "Bauer",  "Richter", "Klein",  "Wolf",
    "Schröder", "Neumann",  "Schwarz",   "Zimmermann", "Krüger", "Huber",   "Böhm",   "Weiß"};
inline constexpr auto kGermanSurnames =
    packNames<std::size(kGermanSurnamesText), namesBytes(kGermanSurnamesText)>(kGermanSurnamesText);

// A hyphenated name such as Jean-Baptiste is one entry and counts as a single given name.
constexpr std::string_view kFrenchMaleText[] = {
    "Jean",  "Pierre", "Louis", "François",      "Jacques", "Étienne", "Antoine", "Joseph", "André",
    "Henri", "Benoît", "Rémi",  "Jean-Baptiste", "Michel",  "Claude",  "Nicolas", "Gérard", "Honoré"};
inline constexpr auto kFrenchMale =
    packNames<std::size(kFrenchMaleText), namesBytes(kFrenchMaleText)>(kFrenchMaleText);
constexpr std::string_view kFrenchFemaleText[] = {
    "Marie",  "Jeanne",        "Anne",      "Françoise", "Catherine", "Marguerite",
    "Louise", "Madeleine",     "Geneviève", "Chloé",     "Hélène",    "Thérèse",
    "Cécile", "Marie-Thérèse", "Élise",     "Joséphine", "Odile",     "Adèle"};
inline constexpr auto kFrenchFemale =
    packNames<std::size(kFrenchFemaleText), namesBytes(kFrenchFemaleText)>(kFrenchFemaleText);
// Some entries, such as Thomas, Robert and Richard, are also given names in the English list, so a
// word alone doesn't show which part of a name it is.
constexpr std::string_view kFrenchSurnamesText[] = {
    "Martin",  "Bernard", "Dubois",   "Thomas",  "Robert",   "Richard",  "Petit",
    "Durand",  "Leroy",   "Moreau",   "Lefèvre", "Rousseau", "Fournier", "Girard",
    "Mercier", "Dupré",   "Bérenger", "Lévêque", "Gauthier", "Chevalier"};
inline constexpr auto kFrenchSurnames =
    packNames<std::size(kFrenchSurnamesText), namesBytes(kFrenchSurnamesText)>(kFrenchSurnamesText);

constexpr std::string_view kPolishMaleText[] = {
    "Jan",       "Stanisław", "Józef",  "Andrzej",    "Tomasz",   "Wojciech", "Łukasz", "Franciszek",
    "Kazimierz", "Piotr",     "Michał", "Bartłomiej", "Wincenty", "Ignacy",   "Marcin", "Paweł"};
inline constexpr auto kPolishMale =
    packNames<std::size(kPolishMaleText), namesBytes(kPolishMaleText)>(kPolishMaleText);
constexpr std::string_view kPolishFemaleText[] = {
    "Maria",   "Anna",   "Katarzyna", "Zofia",    "Jadwiga",    "Małgorzata", "Agnieszka", "Helena",
    "Barbara", "Józefa", "Urszula",   "Marianna", "Franciszka", "Rozalia",    "Teresa",    "Wiktoria"};
inline constexpr auto kPolishFemale =
    packNames<std::size(kPolishFemaleText), namesBytes(kPolishFemaleText)>(kPolishFemaleText);
// Ten of these sixteen end in -ski or -dzki and change for a woman; the other six, such as Wójcik
// and Krawczyk, stay. A new entry must be given in its masculine form, or the rule for women will
// not fit it.
constexpr std::string_view kPolishSurnamesText[] = {
    "Nowak",     "Kowalski", "Wiśniewski", "Wójcik",    "Kowalczyk", "Kamiński", "Lewandowski", "Zieliński",
    "Szymański", "Woźniak",  "Dąbrowski",  "Kozłowski", "Jankowski", "Mazur",    "Krawczyk",    "Zawadzki"};
inline constexpr auto kPolishSurnames =
    packNames<std::size(kPolishSurnamesText), namesBytes(kPolishSurnamesText)>(kPolishSurnamesText);

constexpr std::string_view kCzechMaleText[] = {"Jan",   "Josef",  "František", "Václav",   "Antonín",
                                               "Jiří",  "Karel",  "Tomáš",     "Jaroslav", "Vojtěch",
                                               "Matěj", "Ondřej", "Bohumil",   "Ladislav"};
inline constexpr auto kCzechMale =
    packNames<std::size(kCzechMaleText), namesBytes(kCzechMaleText)>(kCzechMaleText);
constexpr std::string_view kCzechFemaleText[] = {"Marie",     "Anna",    "Terezie",   "Kateřina", "Ludmila",
                                                 "Božena",    "Alžběta", "Věra",      "Zdeňka",   "Johana",
                                                 "Františka", "Barbora", "Magdalena", "Růžena"};
inline constexpr auto kCzechFemale =
    packNames<std::size(kCzechFemaleText), namesBytes(kCzechFemaleText)>(kCzechFemaleText);
// The list exercises every case of the Czech rule: a final -ý (Novotný), a final -a (Svoboda), -ek
// (Marek), -ec (Němec) and a plain ending (Novák). New entries must be masculine too.
constexpr std::string_view kCzechSurnamesText[] = {"Novák",     "Svoboda", "Novotný", "Dvořák", "Černý",
                                                   "Procházka", "Kučera",  "Veselý",  "Horák",  "Němec",
                                                   "Marek",     "Pokorný", "Hájek",   "Král"};
inline constexpr auto kCzechSurnames =
    packNames<std::size(kCzechSurnamesText), namesBytes(kCzechSurnamesText)>(kCzechSurnamesText);

// Swedish, Norwegian and Danish names form one pool, and kNordicTowns likewise mixes the three
// countries. Nothing here ties a name to a country, so a draw may join a Danish spelling to a
// Swedish town.
constexpr std::string_view kNordicMaleText[] = {"Erik",  "Lars",  "Anders", "Nils", "Olof",  "Per",
                                                "Karl",  "Johan", "Gustav", "Sven", "Søren", "Bjørn",
                                                "Håkon", "Jens",  "Magnus", "Ole"};
inline constexpr auto kNordicMale =
    packNames<std::size(kNordicMaleText), namesBytes(kNordicMaleText)>(kNordicMaleText);
constexpr std::string_view kNordicFemaleText[] = {
    "Anna",     "Maria",   "Kristina", "Ingrid", "Karin",   "Brita", "Åsa",   "Sigrid",
    "Ingeborg", "Solveig", "Märta",    "Astrid", "Kirsten", "Greta", "Hanne", "Signe"};
inline constexpr auto kNordicFemale =
    packNames<std::size(kNordicFemaleText), namesBytes(kNordicFemaleText)>(kNordicFemaleText);
constexpr std::string_view kNordicSurnamesText[] = {
    "Johansson", "Andersson", "Karlsson",  "Nilsson",   "Eriksson", "Larsson", "Olsen", "Hansen",
    "Pedersen",  "Ångström",  "Lindqvist", "Bergström", "Sjöberg",  "Dahl",    "Hägg",  "Sørensen"};
inline constexpr auto kNordicSurnames =
    packNames<std::size(kNordicSurnamesText), namesBytes(kNordicSurnamesText)>(kNordicSurnamesText);

constexpr std::string_view kItalianMaleText[] = {
    "Giuseppe",  "Giovanni", "Antonio",  "Francesco", "Luigi",    "Pietro", "Niccolò", "Domenico",
    "Salvatore", "Carlo",    "Vincenzo", "Angelo",    "Raffaele", "Luca",   "Matteo",  "Gennaro"};
inline constexpr auto kItalianMale =
    packNames<std::size(kItalianMaleText), namesBytes(kItalianMaleText)>(kItalianMaleText);
constexpr std::string_view kItalianFemaleText[] = {
    "Maria",    "Giuseppina", "Anna",    "Rosa",    "Teresa",   "Angela",     "Lucia",  "Francesca",
    "Caterina", "Concetta",   "Assunta", "Carmela", "Filomena", "Antonietta", "Giulia", "Elena"};
inline constexpr auto kItalianFemale =
    packNames<std::size(kItalianFemaleText), namesBytes(kItalianFemaleText)>(kItalianFemaleText);
// De Luca is one entry with a space in it, so spaces can't be taken as the border between names
// here either.
constexpr std::string_view kItalianSurnamesText[] = {
    "Rossi",  "Russo", "Ferrari", "Esposito", "Bianchi", "Romano",  "Colombo", "Ricci",
    "Marino", "Greco", "Bruno",   "Gallo",    "Conti",   "De Luca", "Mancini", "Fontana"};
inline constexpr auto kItalianSurnames =
    packNames<std::size(kItalianSurnamesText), namesBytes(kItalianSurnamesText)>(kItalianSurnamesText);

// The Spanish given names and surnames are used by the argentina row as well; only the towns and
// the other settings of that row are its own.
constexpr std::string_view kSpanishMaleText[] = {
    "José",   "Juan",  "Antonio", "Manuel",  "Francisco", "Pedro", "Miguel",    "Ramón",
    "Andrés", "Jesús", "Tomás",   "Joaquín", "Rafael",    "Luis",  "Sebastián", "Ignacio"};
inline constexpr auto kSpanishMale =
    packNames<std::size(kSpanishMaleText), namesBytes(kSpanishMaleText)>(kSpanishMaleText);
constexpr std::string_view kSpanishFemaleText[] = {
    "María",      "Josefa",  "Carmen", "Dolores",  "Ana",   "Isabel",    "Teresa",  "Pilar",
    "Concepción", "Rosario", "Inés",   "Mercedes", "Juana", "Francisca", "Antonia", "Lucía"};
inline constexpr auto kSpanishFemale =
    packNames<std::size(kSpanishFemaleText), namesBytes(kSpanishFemaleText)>(kSpanishFemaleText);
constexpr std::string_view kSpanishSurnamesText[] = {
    "García", "Fernández", "González", "Rodríguez", "López", "Martínez", "Sánchez", "Pérez",
    "Gómez",  "Jiménez",   "Ruiz",     "Hernández", "Díaz",  "Muñoz",    "Álvarez", "Núñez"};
inline constexpr auto kSpanishSurnames =
    packNames<std::size(kSpanishSurnamesText), namesBytes(kSpanishSurnamesText)>(kSpanishSurnamesText);

constexpr std::string_view kHungarianMaleText[] = {"István", "János", "László", "József", "Ferenc",
                                                   "Sándor", "Gábor", "Miklós", "Gyula",  "Zoltán",
                                                   "Imre",   "Lajos", "Károly", "Pál"};
inline constexpr auto kHungarianMale =
    packNames<std::size(kHungarianMaleText), namesBytes(kHungarianMaleText)>(kHungarianMaleText);
constexpr std::string_view kHungarianFemaleText[] = {"Mária",    "Erzsébet", "Katalin", "Ilona",   "Anna",
                                                     "Julianna", "Zsófia",   "Éva",     "Borbála", "Terézia",
                                                     "Rozália",  "Margit",   "Ágnes",   "Piroska"};
inline constexpr auto kHungarianFemale =
    packNames<std::size(kHungarianFemaleText), namesBytes(kHungarianFemaleText)>(kHungarianFemaleText);
constexpr std::string_view kHungarianSurnamesText[] = {
    "Nagy",   "Kovács", "Tóth",   "Szabó", "Horváth", "Varga",  "Kiss",  "Molnár",
    "Németh", "Farkas", "Balogh", "Papp",  "Takács",  "Juhász", "Szűcs", "Győri"};
inline constexpr auto kHungarianSurnames =
    packNames<std::size(kHungarianSurnamesText), namesBytes(kHungarianSurnamesText)>(kHungarianSurnamesText);

constexpr std::string_view kDutchMaleText[] = {"Jan",      "Pieter",    "Hendrik", "Cornelis", "Willem",
                                               "Johannes", "Gerrit",    "Dirk",    "Jacobus",  "Klaas",
                                               "Teunis",   "Hendrikus", "Arie",    "Maarten"};
inline constexpr auto kDutchMale =
    packNames<std::size(kDutchMaleText), namesBytes(kDutchMaleText)>(kDutchMaleText);
constexpr std::string_view kDutchFemaleText[] = {"Maria",      "Johanna",   "Anna",    "Cornelia", "Hendrika",
                                                 "Geertruida", "Aaltje",    "Neeltje", "Grietje",  "Antje",
                                                 "Jannetje",   "Willemijn", "Dirkje",  "Trijntje"};
inline constexpr auto kDutchFemale =
    packNames<std::size(kDutchFemaleText), namesBytes(kDutchFemaleText)>(kDutchFemaleText);
// Prefixes such as "de" and "van den" are part of the surname and begin with a small letter. Code
// that sorts, compares or capitalises surnames has to allow for that.
constexpr std::string_view kDutchSurnamesText[] = {
    "de Vries", "van Dijk", "Bakker",       "Jansen", "Visser", "Smit",     "Meijer",      "de Boer",
    "Mulder",   "de Jong",  "van den Berg", "Bos",    "Vos",    "Hendriks", "van Leeuwen", "Dekker"};
inline constexpr auto kDutchSurnames =
    packNames<std::size(kDutchSurnamesText), namesBytes(kDutchSurnamesText)>(kDutchSurnamesText);

// --- Towns ------------------------------------------------------------------

constexpr std::string_view kEnglishTownsText[] = {
    "York, Yorkshire, England",          "Leeds, Yorkshire, England",      "Norwich, Norfolk, England",
    "Bristol, Gloucestershire, England", "Exeter, Devon, England",         "Chester, Cheshire, England",
    "Ipswich, Suffolk, England",         "Lincoln, Lincolnshire, England", "Kendal, Westmorland, England",
    "Shrewsbury, Shropshire, England"};
inline constexpr auto kEnglishTowns =
    packNames<std::size(kEnglishTownsText), namesBytes(kEnglishTownsText)>(kEnglishTownsText);
constexpr std::string_view kIrishTownsText[] = {
    "Cork, County Cork, Ireland",         "Galway, County Galway, Ireland",
    "Limerick, County Limerick, Ireland", "Kilkenny, County Kilkenny, Ireland",
    "Sligo, County Sligo, Ireland",       "Tralee, County Kerry, Ireland",
    "Clonmel, County Tipperary, Ireland", "Dún Laoghaire, County Dublin, Ireland"};
inline constexpr auto kIrishTowns =
    packNames<std::size(kIrishTownsText), namesBytes(kIrishTownsText)>(kIrishTownsText);
// The last part isn't the same for the whole culture: it may be Preußen, Bayern, Württemberg or
// Deutschland. Comparing last parts therefore doesn't tell whether two towns belong to the same
// culture.
constexpr std::string_view kGermanTownsText[] = {"Köln, Rheinprovinz, Preußen",
                                                 "Münster, Westfalen, Preußen",
                                                 "Nürnberg, Mittelfranken, Bayern",
                                                 "Stuttgart, Neckarkreis, Württemberg",
                                                 "Lübeck, Holstein, Deutschland",
                                                 "Dresden, Sachsen, Deutschland",
                                                 "Göttingen, Hannover, Preußen",
                                                 "Würzburg, Unterfranken, Bayern",
                                                 "Tübingen, Schwarzwaldkreis, Württemberg",
                                                 "Bielefeld, Westfalen, Preußen"};
inline constexpr auto kGermanTowns =
    packNames<std::size(kGermanTownsText), namesBytes(kGermanTownsText)>(kGermanTownsText);
constexpr std::string_view kFrenchTownsText[] = {
    "Lyon, Rhône, France",        "Rouen, Seine-Inférieure, France", "Nîmes, Gard, France",
    "Besançon, Doubs, France",    "Orléans, Loiret, France",         "Angoulême, Charente, France",
    "Quimper, Finistère, France", "Chambéry, Savoie, France"};
inline constexpr auto kFrenchTowns =
    packNames<std::size(kFrenchTownsText), namesBytes(kFrenchTownsText)>(kFrenchTownsText);
constexpr std::string_view kPolishTownsText[] = {"Kraków, Małopolska, Poland", "Poznań, Wielkopolska, Poland",
                                                 "Łódź, Łódzkie, Poland",      "Lublin, Lubelskie, Poland",
                                                 "Gdańsk, Pomorze, Poland",    "Tarnów, Małopolska, Poland",
                                                 "Częstochowa, Śląsk, Poland", "Białystok, Podlasie, Poland"};
inline constexpr auto kPolishTowns =
    packNames<std::size(kPolishTownsText), namesBytes(kPolishTownsText)>(kPolishTownsText);
constexpr std::string_view kCzechTownsText[] = {"Brno, Morava, Czechia",
                                                "Praha, Čechy, Czechia",
                                                "Plzeň, Čechy, Czechia",
                                                "Olomouc, Morava, Czechia",
                                                "České Budějovice, Čechy, Czechia",
                                                "Jihlava, Morava, Czechia"};
inline constexpr auto kCzechTowns =
    packNames<std::size(kCzechTownsText), namesBytes(kCzechTownsText)>(kCzechTownsText);
// The country at the end may be Sweden, Norway or Denmark, so it has to be read from the town
// drawn and can't be fixed for the culture.
constexpr std::string_view kNordicTownsText[] = {
    "Uppsala, Uppland, Sweden",  "Göteborg, Västergötland, Sweden",  "Malmö, Skåne, Sweden",
    "Bergen, Hordaland, Norway", "Trondheim, Sør-Trøndelag, Norway", "Ålesund, Møre og Romsdal, Norway",
    "Odense, Fyn, Denmark",      "Århus, Jylland, Denmark"};
inline constexpr auto kNordicTowns =
    packNames<std::size(kNordicTownsText), namesBytes(kNordicTownsText)>(kNordicTownsText);
constexpr std::string_view kItalianTownsText[] = {"Napoli, Campania, Italy",  "Palermo, Sicilia, Italy",
                                                  "Torino, Piemonte, Italy",  "Genova, Liguria, Italy",
                                                  "Bari, Puglia, Italy",      "Forlì, Emilia-Romagna, Italy",
                                                  "Cosenza, Calabria, Italy", "Udine, Friuli, Italy"};
inline constexpr auto kItalianTowns =
    packNames<std::size(kItalianTownsText), namesBytes(kItalianTownsText)>(kItalianTownsText);
constexpr std::string_view kSpanishTownsText[] = {"Sevilla, Andalucía, Spain", "Valladolid, Castilla, Spain",
                                                  "Zaragoza, Aragón, Spain",   "Cádiz, Andalucía, Spain",
                                                  "Oviedo, Asturias, Spain",   "León, Castilla, Spain",
                                                  "A Coruña, Galicia, Spain",  "Cáceres, Extremadura, Spain"};
inline constexpr auto kSpanishTowns =
    packNames<std::size(kSpanishTownsText), namesBytes(kSpanishTownsText)>(kSpanishTownsText);
constexpr std::string_view kHungarianTownsText[] = {"Debrecen, Hajdú, Hungary",  "Szeged, Csongrád, Hungary",
                                                    "Győr, Győr-Moson, Hungary", "Pécs, Baranya, Hungary",
                                                    "Eger, Heves, Hungary",      "Kecskemét, Pest, Hungary"};
inline constexpr auto kHungarianTowns =
    packNames<std::size(kHungarianTownsText), namesBytes(kHungarianTownsText)>(kHungarianTownsText);
// One town begins with an apostrophe, 's-Hertogenbosch, so the first byte of a town need not be a
// letter.
constexpr std::string_view kDutchTownsText[] = {
    "Leiden, Zuid-Holland, Netherlands", "Utrecht, Utrecht, Netherlands",
    "Groningen, Groningen, Netherlands", "Haarlem, Noord-Holland, Netherlands",
    "Zwolle, Overijssel, Netherlands",   "'s-Hertogenbosch, Noord-Brabant, Netherlands"};
inline constexpr auto kDutchTowns =
    packNames<std::size(kDutchTownsText), namesBytes(kDutchTownsText)>(kDutchTownsText);
// Each entry has four parts, with the county between town and state. Some counties bear the town's
// own name, so the repetition in "Hartford, Hartford, Connecticut, USA" is intended data and not a
// duplicate.
constexpr std::string_view kUsaTownsText[] = {
    "Boston, Suffolk, Massachusetts, USA",      "Salem, Essex, Massachusetts, USA",
    "Springfield, Sangamon, Illinois, USA",     "Milwaukee, Milwaukee, Wisconsin, USA",
    "Saint Paul, Ramsey, Minnesota, USA",       "Philadelphia, Philadelphia, Pennsylvania, USA",
    "Cleveland, Cuyahoga, Ohio, USA",           "Hartford, Hartford, Connecticut, USA",
    "Pittsburgh, Allegheny, Pennsylvania, USA", "Lancaster, Lancaster, Pennsylvania, USA"};
inline constexpr auto kUsaTowns =
    packNames<std::size(kUsaTownsText), namesBytes(kUsaTownsText)>(kUsaTownsText);
// Entries of three and four parts are mixed: Winnipeg is given without a county, the others with
// one. The country is still the last part.
constexpr std::string_view kCanadaTownsText[] = {
    "Toronto, York, Ontario, Canada", "Montréal, Montréal, Québec, Canada", "Winnipeg, Manitoba, Canada",
    "Halifax, Halifax, Nova Scotia, Canada", "Kingston, Frontenac, Ontario, Canada"};
inline constexpr auto kCanadaTowns =
    packNames<std::size(kCanadaTownsText), namesBytes(kCanadaTownsText)>(kCanadaTownsText);
constexpr std::string_view kAustraliaTownsText[] = {
    "Adelaide, South Australia, Australia", "Ballarat, Victoria, Australia",
    "Brisbane, Queensland, Australia", "Bathurst, New South Wales, Australia", "Hobart, Tasmania, Australia"};
inline constexpr auto kAustraliaTowns =
    packNames<std::size(kAustraliaTownsText), namesBytes(kAustraliaTownsText)>(kAustraliaTownsText);
constexpr std::string_view kArgentinaTownsText[] = {
    "Buenos Aires, Buenos Aires, Argentina", "Rosario, Santa Fe, Argentina", "Córdoba, Córdoba, Argentina",
    "Mendoza, Mendoza, Argentina"};
inline constexpr auto kArgentinaTowns =
    packNames<std::size(kArgentinaTownsText), namesBytes(kArgentinaTownsText)>(kArgentinaTownsText);

// --- Cultures ---------------------------------------------------------------

constexpr std::string_view kToNewWorldText[] = {"usa", "usa", "usa", "canada", "australia"};
// In an even draw over the entries the repeats act as weights: usa comes up 3 times in 5, canada
// and australia once in 5 each. Removing the apparent duplicates would change these shares.
inline constexpr auto kToNewWorld =
    packNames<std::size(kToNewWorldText), namesBytes(kToNewWorldText)>(kToNewWorldText);
// An even draw gives usa and argentina 2 chances in 4 each. The french and italian rows share this
// list.
constexpr std::string_view kToAmericasText[] = {"usa", "usa", "argentina", "argentina"};
inline constexpr auto kToAmericas =
    packNames<std::size(kToAmericasText), namesBytes(kToAmericasText)>(kToAmericasText);
// An even draw gives argentina 2 chances in 3 and usa 1 in 3. Only the spanish row uses it.
constexpr std::string_view kToArgentinaText[] = {"argentina", "argentina", "usa"};
inline constexpr auto kToArgentina =
    packNames<std::size(kToArgentinaText), namesBytes(kToArgentinaText)>(kToArgentinaText);
// An even draw gives usa 2 chances in 3 and canada 1 in 3. Five rows share it, from german to
// hungarian, so a change here moves the emigrants of all of them.
constexpr std::string_view kToUsaText[] = {"usa", "usa", "canada"};
inline constexpr auto kToUsa = packNames<std::size(kToUsaText), namesBytes(kToUsaText)>(kToUsaText);

struct NamedCulture {
    // Compared byte for byte by cultureIndex and repeated in the emigration lists, so renaming a
    // key means changing those lists too. Keys must be unique, as a second row with the same key
    // would never be found.
    std::string_view key;
    Culture culture;
};

// Values are given by position, in the order of Culture's members. The first row doubles as the
// result of a failed lookup, because cultureIndex returns 0 then. The weights sum to 100; canada,
// australia and argentina have 0 and are reached only as destinations, while usa is a destination
// and also has a weight of 7. A {} in the last place is an empty Names. A new row needs its four
// name lists filled, or the assertion below stops the build.
inline constexpr NamedCulture kCultures[] = {
    {"english",
     {kEnglishMale, kEnglishFemale, kEnglishSurnames, kEnglishTowns, FemaleSurname::Same, Church::Protestant,
      true, 16, kToNewWorld}},
    {"irish",
     {kIrishMale, kIrishFemale, kIrishSurnames, kIrishTowns, FemaleSurname::Same, Church::Catholic, false, 8,
      kToNewWorld}},
    {"german",
     {kGermanMale, kGermanFemale, kGermanSurnames, kGermanTowns, FemaleSurname::Same, Church::Protestant,
      true, 15, kToUsa}},
    {"french",
     {kFrenchMale, kFrenchFemale, kFrenchSurnames, kFrenchTowns, FemaleSurname::Same, Church::Catholic, false,
      9, kToAmericas}},
    {"polish",
     {kPolishMale, kPolishFemale, kPolishSurnames, kPolishTowns, FemaleSurname::Polish, Church::Catholic,
      false, 8, kToUsa}},
    {"czech",
     {kCzechMale, kCzechFemale, kCzechSurnames, kCzechTowns, FemaleSurname::Czech, Church::Catholic, false, 5,
      kToUsa}},
    {"nordic",
     {kNordicMale, kNordicFemale, kNordicSurnames, kNordicTowns, FemaleSurname::Same, Church::Protestant,
      true, 9, kToUsa}},
    {"italian",
     {kItalianMale, kItalianFemale, kItalianSurnames, kItalianTowns, FemaleSurname::Same, Church::Catholic,
      false, 8, kToAmericas}},
    {"spanish",
     {kSpanishMale, kSpanishFemale, kSpanishSurnames, kSpanishTowns, FemaleSurname::Same, Church::Catholic,
      false, 5, kToArgentina}},
    {"hungarian",
     {kHungarianMale, kHungarianFemale, kHungarianSurnames, kHungarianTowns, FemaleSurname::Same,
      Church::Catholic, false, 4, kToUsa}},
    {"dutch",
     {kDutchMale, kDutchFemale, kDutchSurnames, kDutchTowns, FemaleSurname::Same, Church::Protestant, true, 6,
      kToNewWorld}},
    {"usa",
     {kEnglishMale,
      kEnglishFemale,
      kEnglishSurnames,
      kUsaTowns,
      FemaleSurname::Same,
      Church::Protestant,
      true,
      7,
      {}}},
    {"canada",
     {kEnglishMale,
      kEnglishFemale,
      kEnglishSurnames,
      kCanadaTowns,
      FemaleSurname::Same,
      Church::Protestant,
      true,
      0,
      {}}},
    {"australia",
     {kEnglishMale,
      kEnglishFemale,
      kEnglishSurnames,
      kAustraliaTowns,
      FemaleSurname::Same,
      Church::Protestant,
      true,
      0,
      {}}},
    {"argentina",
     {kSpanishMale,
      kSpanishFemale,
      kSpanishSurnames,
      kArgentinaTowns,
      FemaleSurname::Same,
      Church::Catholic,
      false,
      0,
      {}}},
};

// Taken from the table itself, so it follows when rows are added or removed; with the present
// fifteen rows the valid indices are 0 to 14.
inline constexpr size_t kCultureCount = std::size(kCultures);

// The index of the culture called `key`; the table is small and the lookup
// happens once per emigrant.
constexpr size_t cultureIndex(std::string_view key)
{
    // Goes through the rows in table order and compares the whole key, with case counting:
    // "canada" gives 12, "Canada" matches nothing.
    for (size_t i = 0; i < kCultureCount; ++i)
        if (kCultures[i].key == key)
            return i;
    // An unknown key, the empty one included, gives the same result as "english". A caller that
    // must tell the two apart has to compare the key of the row found with the one it asked for,
    // as the assertion below does.
    return 0;
}

// Checks the table while compiling, so a bad row never reaches a running program. It has to stand
// after cultureIndex, which it calls.
static_assert([] {
    for (const NamedCulture& c : kCultures) {
        // These four lists must have at least one entry, since indexing an empty view isn't valid.
        // An empty emigratesTo is allowed and passes, as the loop below then runs zero times.
        if (c.culture.male.empty() || c.culture.female.empty() || c.culture.surnames.empty() ||
            c.culture.towns.empty())
            return false;
        // Looks each destination up and compares the key found with the key wanted. "canada" leads
        // to row 12 and matches; a misspelt "cannada" would lead to row 0, whose key is "english",
        // and the build would fail instead of sending emigrants to England.
        for (size_t i = 0; i < c.culture.emigratesTo.size(); ++i)
            if (std::string_view to = c.culture.emigratesTo[i]; kCultures[cultureIndex(to)].key != to)
                return false;
    }
    return true;
}());

// --- Occupations, by the year a working life begins -------------------------

constexpr std::string_view kEarlyOccupationsText[] = {
    "Farmer",  "Labourer", "Weaver",    "Blacksmith", "Carpenter", "Miller", "Shoemaker", "Tailor",
    "Servant", "Sailor",   "Fisherman", "Innkeeper",  "Merchant",  "Cooper", "Mason",     "Schoolmaster"};
// The entries carry no article, while %O in the notes stands for the occupation with one. The
// article therefore depends on the entry: "Farmer" takes "a", "Innkeeper" takes "an".
inline constexpr auto kEarlyOccupations =
    packNames<std::size(kEarlyOccupationsText), namesBytes(kEarlyOccupationsText)>(kEarlyOccupationsText);
// Farmer is in all three occupation lists, and others such as Carpenter, Engineer and Nurse are in
// two. An occupation therefore doesn't show which list it came from.
constexpr std::string_view kIndustrialOccupationsText[] = {
    "Farmer",           "Coal miner", "Clerk",      "Teacher",   "Railway porter",   "Mill hand", "Nurse",
    "Engineer",         "Shopkeeper", "Dressmaker", "Carpenter", "Police constable", "Baker",     "Machinist",
    "Domestic servant", "Bookkeeper"};
inline constexpr auto kIndustrialOccupations =
    packNames<std::size(kIndustrialOccupationsText), namesBytes(kIndustrialOccupationsText)>(
        kIndustrialOccupationsText);
// Entries may have several words, with a capital only on the first, as in "Software developer".
// The years that divide the three lists aren't stored with them; whoever draws an occupation
// chooses the list.
constexpr std::string_view kModernOccupationsText[] = {
    "Engineer", "Teacher",   "Nurse",         "Accountant", "Electrician",        "Secretary",
    "Salesman", "Physician", "Civil servant", "Mechanic",   "Software developer", "Pharmacist",
    "Farmer",   "Librarian", "Architect",     "Bus driver"};
inline constexpr auto kModernOccupations =
    packNames<std::size(kModernOccupationsText), namesBytes(kModernOccupationsText)>(kModernOccupationsText);

// --- Notes ------------------------------------------------------------------
//
// Sentences of a researcher's notes, each with what must be true of the
// person for it to fit.  Placeholders: %G the given name, %S the surname,
// %E He or She, %e he or she, %H his or her, %B the town of birth, %R the
// town of residence, %C the country of residence, %Y a year of adult life,
// %D the year of death, %O the occupation with its article, %A another given
// name of the person's sex and culture, %M a man's and %W a woman's given
// name of that culture, %N a page or entry number.

enum NoteNeeds : unsigned {
    // No bit is set, so a sentence marked with it asks for nothing and fits every person.
    kAnyone = 0,
    // The values are single bits, so that several needs can be joined: kDead | kMarried is 2 | 4 =
    // 6. A new need takes the next free bit, 64, and must not reuse a value.
    kAdult = 1,    // lived to 18
    kDead = 2,     // died before the as-of date
    kMarried = 4,  // has a family of its own
    // Needed where the wording itself is fixed to a man. The sentence about enlisting says "his
    // height" and "his eyes" outright, whereas the others use %E, %e and %H.
    kMale = 8,
    // Goes with the sentences that use %C, which speak of a country the person moved to.
    kEmigrant = 16,
    kModern = 32,  // born 1830 or later
};

// Pairs a sentence with its conditions, so the choice can be made from the bits alone, without
// looking into the text.
struct NoteSentence {
    // Still holds its placeholders, and one may occur twice, as %N does in the parish register
    // sentence. The text has to be filled in before it is shown.
    std::string_view text;
    // A union of NoteNeeds bits, all of which must hold. It is plain unsigned because joining two
    // enumerators with | gives an unsigned number, which would need a cast to go back into the
    // enum.
    unsigned needs;
};

// The needs have to cover what the text says: the sentence with %D has kDead, for without a death
// there is no year to fill in. Six sentences are marked kAnyone, so there is something to choose
// for every person. Someone known only to be an adult can have 13 of the 26: those six and the
// seven marked kAdult alone. Notes refer to sentences by their index, so reordering the table
// changes what a stored index means.
inline constexpr NoteSentence kNoteSentences[] = {
    {"%E appears in the %Y census at %R, listed as %O.", kAdult},
    {"The baptism register of %B gives the surname as %S; later entries spell it in several ways.", kAnyone},
    {"Family tradition says %e left %B after a quarrel with %H father.", kAdult},
    {"Census entries disagree about the year of birth by one or two years.", kAdult},
    {"Buried beside %H parents in the churchyard at %B.", kDead},
    {"Source: parish register of %B, page %N, entry %N.", kAnyone},
    {"The will, proved in %D, names %H children and a brother-in-law, %M.", kDead | kMarried},
    {"Witness at the marriage of %H cousin %A in %Y.", kAdult},
    {"The family lived on a small farm near %R and later moved into the town.", kAnyone},
    {"Worked as %O for most of %H life.", kAdult},
    {"Signed the marriage record with a mark.", kMarried},
    {"A photograph of %G %S, taken at %R about %Y, is kept by the family.", kAdult | kModern},
    {"Not found in the %Y census; possibly away at sea or in service.", kAdult},
    {"Enlisted at %R in %Y; the service record gives his height and the colour of his eyes.", kAdult | kMale},
    {"The town archive of %B could not find the birth entry; the register for those years is damaged.",
     kAnyone},
    {"Owned a house in the old town of %R, sold in %Y after the death of %H mother.", kAdult},
    {"Letters from %W, a sister who stayed in %B, describe the hard winter of %Y.", kEmigrant},
    {"The name is given as %G in the civil records and as %A in the church books.", kAnyone},
    {"Lived with a married daughter in %R during %H last years.", kDead | kMarried},
    {"Address books of %R list %H household from %Y on.", kAdult | kModern},
    {"Naturalisation papers give %C as %H country of residence and %B as the place of birth.", kEmigrant},
    {"Emigrated to %C after the harvest failed and settled among relatives.", kEmigrant},
    {"According to a newspaper notice %e was well known in %R as a singer in the church choir.",
     kAdult | kModern},
    {"Died of a fever, according to the burial register.", kDead},
    {"The gravestone at %R gives a different year of death.", kDead},
    {"Godparents at the baptism were %M and %W %S.", kAnyone},
};

// One byte holds the indices 0 to 255, hence 256 sentences at most. The table now has 26, so its
// highest index is 25. Growing past the limit would need a wider index in the notes, not just a
// larger number here.
static_assert(std::size(kNoteSentences) <= 256, "a note keeps the indices of its sentences in bytes");

}  // namespace kinfold::gedcom::names
