// The names, places and words the GEDCOM generator draws from (generate.cpp
// is its only user).  Each culture has its own given names, surnames and
// towns, written as people of that culture write them (UTF-8); the four
// countries of emigration have towns and names of their own.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace kinfold::gedcom::names {

using Names = std::span<const std::string_view>;

// How a woman's surname is formed from the family's (the masculine form).
enum class FemaleSurname : unsigned char {
    Same,    // one form for both
    Polish,  // -ski, -cki, -dzki become -ska, -cka, -dzka; others stay
    Czech,   // -ý becomes -á; otherwise -ová is added, after dropping a final -a
             // and the e of a final -ek or -ec
};

// Which rite of passage a child of this culture usually has.
enum class Church : unsigned char {
    Protestant,  // confirmation at about 14
    Catholic,    // first communion at about 8
};

struct Culture {
    Names male;
    Names female;
    Names surnames;
    Names towns;  // "Town, County, Country", the largest division last
    FemaleSurname femaleSurname;
    Church church;
    bool middleNames;   // a second given name is common from about 1780 on
    int founderWeight;  // how often a clan starts in this culture
    Names emigratesTo;  // names of the cultures its emigrants go to; empty: none
};

// --- Given names and surnames ---------------------------------------------

inline constexpr std::string_view kEnglishMale[] = {
    "John",   "William", "James",  "George",  "Thomas", "Henry",    "Charles",   "Richard",
    "Edward", "Robert",  "Samuel", "Joseph",  "Arthur", "Albert",   "Frederick", "Walter",
    "Harold", "Alfred",  "Ernest", "Francis", "Daniel", "Benjamin", "Peter",     "David"};
inline constexpr std::string_view kEnglishFemale[] = {
    "Mary",   "Elizabeth", "Sarah", "Ann",      "Margaret", "Jane",      "Emma",  "Alice",
    "Hannah", "Martha",    "Ellen", "Florence", "Edith",    "Harriet",   "Eliza", "Charlotte",
    "Susan",  "Lucy",      "Ada",   "Rose",     "Dorothy",  "Catherine", "Agnes", "Grace"};
inline constexpr std::string_view kEnglishSurnames[] = {
    "Smith",  "Taylor", "Walker", "Wright", "Harris",   "Clark",    "Lewis",      "Young",
    "Hall",   "Allen",  "King",   "Baker",  "Wood",     "Green",    "Turner",     "Hughes",
    "Cooper", "Ward",   "Morris", "Barker", "Fletcher", "Whitaker", "Pennington", "Harlow"};

inline constexpr std::string_view kIrishMale[] = {
    "Patrick",   "Michael", "John",   "James",   "Thomas", "Daniel", "Denis", "Timothy",
    "Cornelius", "Seán",    "Eoghan", "Brendan", "Martin", "Hugh",   "Owen",  "Peter"};
inline constexpr std::string_view kIrishFemale[] = {
    "Mary", "Bridget", "Catherine", "Margaret", "Honora",   "Johanna", "Ellen", "Ann",
    "Nora", "Siobhán", "Máire",     "Brígid",   "Kathleen", "Eileen",  "Julia", "Winifred"};
inline constexpr std::string_view kIrishSurnames[] = {
    "Murphy",   "Kelly", "O'Brien",   "O'Sullivan", "Walsh",   "Byrne", "Ryan",  "O'Connor",
    "McCarthy", "Doyle", "Gallagher", "Ó Briain",   "Kennedy", "Lynch", "Quinn", "Ó Ceallaigh"};

inline constexpr std::string_view kGermanMale[] = {
    "Johann", "Friedrich", "Heinrich", "Wilhelm", "Karl",   "Georg",    "Jörg",
    "Jürgen", "Günther",   "Josef",    "Franz",   "Ludwig", "Matthäus", "Andreas",
    "Konrad", "Hermann",   "Otto",     "Ernst",   "Paul",   "Gottfried"};
inline constexpr std::string_view kGermanFemale[] = {
    "Anna",     "Maria",  "Katharina", "Elisabeth", "Margaretha", "Sophie",  "Johanna",
    "Dorothea", "Bärbel", "Käthe",     "Luise",     "Wilhelmine", "Gertrud", "Frieda",
    "Martha",   "Hedwig", "Christine", "Ursula",    "Helene",     "Agathe"};
inline constexpr std::string_view kGermanSurnames[] = {
    "Müller",   "Schmidt",  "Schneider", "Fischer",    "Weber",  "Meyer",   "Wagner", "Becker",
    "Schulz",   "Hoffmann", "Schäfer",   "Koch",       "Bauer",  "Richter", "Klein",  "Wolf",
    "Schröder", "Neumann",  "Schwarz",   "Zimmermann", "Krüger", "Huber",   "Böhm",   "Weiß"};

inline constexpr std::string_view kFrenchMale[] = {
    "Jean",  "Pierre", "Louis", "François",      "Jacques", "Étienne", "Antoine", "Joseph", "André",
    "Henri", "Benoît", "Rémi",  "Jean-Baptiste", "Michel",  "Claude",  "Nicolas", "Gérard", "Honoré"};
inline constexpr std::string_view kFrenchFemale[] = {
    "Marie",  "Jeanne",        "Anne",      "Françoise", "Catherine", "Marguerite",
    "Louise", "Madeleine",     "Geneviève", "Chloé",     "Hélène",    "Thérèse",
    "Cécile", "Marie-Thérèse", "Élise",     "Joséphine", "Odile",     "Adèle"};
inline constexpr std::string_view kFrenchSurnames[] = {
    "Martin",  "Bernard", "Dubois",   "Thomas",  "Robert",   "Richard",  "Petit",
    "Durand",  "Leroy",   "Moreau",   "Lefèvre", "Rousseau", "Fournier", "Girard",
    "Mercier", "Dupré",   "Bérenger", "Lévêque", "Gauthier", "Chevalier"};

inline constexpr std::string_view kPolishMale[] = {
    "Jan",       "Stanisław", "Józef",  "Andrzej",    "Tomasz",   "Wojciech", "Łukasz", "Franciszek",
    "Kazimierz", "Piotr",     "Michał", "Bartłomiej", "Wincenty", "Ignacy",   "Marcin", "Paweł"};
inline constexpr std::string_view kPolishFemale[] = {
    "Maria",   "Anna",   "Katarzyna", "Zofia",    "Jadwiga",    "Małgorzata", "Agnieszka", "Helena",
    "Barbara", "Józefa", "Urszula",   "Marianna", "Franciszka", "Rozalia",    "Teresa",    "Wiktoria"};
inline constexpr std::string_view kPolishSurnames[] = {
    "Nowak",     "Kowalski", "Wiśniewski", "Wójcik",    "Kowalczyk", "Kamiński", "Lewandowski", "Zieliński",
    "Szymański", "Woźniak",  "Dąbrowski",  "Kozłowski", "Jankowski", "Mazur",    "Krawczyk",    "Zawadzki"};

inline constexpr std::string_view kCzechMale[] = {"Jan",   "Josef",  "František", "Václav",   "Antonín",
                                                  "Jiří",  "Karel",  "Tomáš",     "Jaroslav", "Vojtěch",
                                                  "Matěj", "Ondřej", "Bohumil",   "Ladislav"};
inline constexpr std::string_view kCzechFemale[] = {
    "Marie", "Anna",   "Terezie", "Kateřina",  "Ludmila", "Božena",    "Alžběta",
    "Věra",  "Zdeňka", "Johana",  "Františka", "Barbora", "Magdalena", "Růžena"};
inline constexpr std::string_view kCzechSurnames[] = {"Novák",     "Svoboda", "Novotný", "Dvořák", "Černý",
                                                      "Procházka", "Kučera",  "Veselý",  "Horák",  "Němec",
                                                      "Marek",     "Pokorný", "Hájek",   "Král"};

inline constexpr std::string_view kNordicMale[] = {"Erik",  "Lars",  "Anders", "Nils", "Olof",  "Per",
                                                   "Karl",  "Johan", "Gustav", "Sven", "Søren", "Bjørn",
                                                   "Håkon", "Jens",  "Magnus", "Ole"};
inline constexpr std::string_view kNordicFemale[] = {
    "Anna",     "Maria",   "Kristina", "Ingrid", "Karin",   "Brita", "Åsa",   "Sigrid",
    "Ingeborg", "Solveig", "Märta",    "Astrid", "Kirsten", "Greta", "Hanne", "Signe"};
inline constexpr std::string_view kNordicSurnames[] = {
    "Johansson", "Andersson", "Karlsson",  "Nilsson",   "Eriksson", "Larsson", "Olsen", "Hansen",
    "Pedersen",  "Ångström",  "Lindqvist", "Bergström", "Sjöberg",  "Dahl",    "Hägg",  "Sørensen"};

inline constexpr std::string_view kItalianMale[] = {
    "Giuseppe",  "Giovanni", "Antonio",  "Francesco", "Luigi",    "Pietro", "Niccolò", "Domenico",
    "Salvatore", "Carlo",    "Vincenzo", "Angelo",    "Raffaele", "Luca",   "Matteo",  "Gennaro"};
inline constexpr std::string_view kItalianFemale[] = {
    "Maria",    "Giuseppina", "Anna",    "Rosa",    "Teresa",   "Angela",     "Lucia",  "Francesca",
    "Caterina", "Concetta",   "Assunta", "Carmela", "Filomena", "Antonietta", "Giulia", "Elena"};
inline constexpr std::string_view kItalianSurnames[] = {
    "Rossi",  "Russo", "Ferrari", "Esposito", "Bianchi", "Romano",  "Colombo", "Ricci",
    "Marino", "Greco", "Bruno",   "Gallo",    "Conti",   "De Luca", "Mancini", "Fontana"};

inline constexpr std::string_view kSpanishMale[] = {
    "José",   "Juan",  "Antonio", "Manuel",  "Francisco", "Pedro", "Miguel",    "Ramón",
    "Andrés", "Jesús", "Tomás",   "Joaquín", "Rafael",    "Luis",  "Sebastián", "Ignacio"};
inline constexpr std::string_view kSpanishFemale[] = {
    "María",      "Josefa",  "Carmen", "Dolores",  "Ana",   "Isabel",    "Teresa",  "Pilar",
    "Concepción", "Rosario", "Inés",   "Mercedes", "Juana", "Francisca", "Antonia", "Lucía"};
inline constexpr std::string_view kSpanishSurnames[] = {
    "García", "Fernández", "González", "Rodríguez", "López", "Martínez", "Sánchez", "Pérez",
    "Gómez",  "Jiménez",   "Ruiz",     "Hernández", "Díaz",  "Muñoz",    "Álvarez", "Núñez"};

inline constexpr std::string_view kHungarianMale[] = {"István", "János", "László", "József", "Ferenc",
                                                      "Sándor", "Gábor", "Miklós", "Gyula",  "Zoltán",
                                                      "Imre",   "Lajos", "Károly", "Pál"};
inline constexpr std::string_view kHungarianFemale[] = {
    "Mária", "Erzsébet", "Katalin", "Ilona",   "Anna",   "Julianna", "Zsófia",
    "Éva",   "Borbála",  "Terézia", "Rozália", "Margit", "Ágnes",    "Piroska"};
inline constexpr std::string_view kHungarianSurnames[] = {
    "Nagy",   "Kovács", "Tóth",   "Szabó", "Horváth", "Varga",  "Kiss",  "Molnár",
    "Németh", "Farkas", "Balogh", "Papp",  "Takács",  "Juhász", "Szűcs", "Győri"};

inline constexpr std::string_view kDutchMale[] = {"Jan",      "Pieter",    "Hendrik", "Cornelis", "Willem",
                                                  "Johannes", "Gerrit",    "Dirk",    "Jacobus",  "Klaas",
                                                  "Teunis",   "Hendrikus", "Arie",    "Maarten"};
inline constexpr std::string_view kDutchFemale[] = {
    "Maria",   "Johanna", "Anna",  "Cornelia", "Hendrika",  "Geertruida", "Aaltje",
    "Neeltje", "Grietje", "Antje", "Jannetje", "Willemijn", "Dirkje",     "Trijntje"};
inline constexpr std::string_view kDutchSurnames[] = {
    "de Vries", "van Dijk", "Bakker",       "Jansen", "Visser", "Smit",     "Meijer",      "de Boer",
    "Mulder",   "de Jong",  "van den Berg", "Bos",    "Vos",    "Hendriks", "van Leeuwen", "Dekker"};

// --- Towns ------------------------------------------------------------------

inline constexpr std::string_view kEnglishTowns[] = {
    "York, Yorkshire, England",          "Leeds, Yorkshire, England",      "Norwich, Norfolk, England",
    "Bristol, Gloucestershire, England", "Exeter, Devon, England",         "Chester, Cheshire, England",
    "Ipswich, Suffolk, England",         "Lincoln, Lincolnshire, England", "Kendal, Westmorland, England",
    "Shrewsbury, Shropshire, England"};
inline constexpr std::string_view kIrishTowns[] = {
    "Cork, County Cork, Ireland",         "Galway, County Galway, Ireland",
    "Limerick, County Limerick, Ireland", "Kilkenny, County Kilkenny, Ireland",
    "Sligo, County Sligo, Ireland",       "Tralee, County Kerry, Ireland",
    "Clonmel, County Tipperary, Ireland", "Dún Laoghaire, County Dublin, Ireland"};
inline constexpr std::string_view kGermanTowns[] = {"Köln, Rheinprovinz, Preußen",
                                                    "Münster, Westfalen, Preußen",
                                                    "Nürnberg, Mittelfranken, Bayern",
                                                    "Stuttgart, Neckarkreis, Württemberg",
                                                    "Lübeck, Holstein, Deutschland",
                                                    "Dresden, Sachsen, Deutschland",
                                                    "Göttingen, Hannover, Preußen",
                                                    "Würzburg, Unterfranken, Bayern",
                                                    "Tübingen, Schwarzwaldkreis, Württemberg",
                                                    "Bielefeld, Westfalen, Preußen"};
inline constexpr std::string_view kFrenchTowns[] = {
    "Lyon, Rhône, France",        "Rouen, Seine-Inférieure, France", "Nîmes, Gard, France",
    "Besançon, Doubs, France",    "Orléans, Loiret, France",         "Angoulême, Charente, France",
    "Quimper, Finistère, France", "Chambéry, Savoie, France"};
inline constexpr std::string_view kPolishTowns[] = {
    "Kraków, Małopolska, Poland", "Poznań, Wielkopolska, Poland", "Łódź, Łódzkie, Poland",
    "Lublin, Lubelskie, Poland",  "Gdańsk, Pomorze, Poland",      "Tarnów, Małopolska, Poland",
    "Częstochowa, Śląsk, Poland", "Białystok, Podlasie, Poland"};
inline constexpr std::string_view kCzechTowns[] = {"Brno, Morava, Czechia",
                                                   "Praha, Čechy, Czechia",
                                                   "Plzeň, Čechy, Czechia",
                                                   "Olomouc, Morava, Czechia",
                                                   "České Budějovice, Čechy, Czechia",
                                                   "Jihlava, Morava, Czechia"};
inline constexpr std::string_view kNordicTowns[] = {
    "Uppsala, Uppland, Sweden",  "Göteborg, Västergötland, Sweden",  "Malmö, Skåne, Sweden",
    "Bergen, Hordaland, Norway", "Trondheim, Sør-Trøndelag, Norway", "Ålesund, Møre og Romsdal, Norway",
    "Odense, Fyn, Denmark",      "Århus, Jylland, Denmark"};
inline constexpr std::string_view kItalianTowns[] = {
    "Napoli, Campania, Italy",  "Palermo, Sicilia, Italy", "Torino, Piemonte, Italy",
    "Genova, Liguria, Italy",   "Bari, Puglia, Italy",     "Forlì, Emilia-Romagna, Italy",
    "Cosenza, Calabria, Italy", "Udine, Friuli, Italy"};
inline constexpr std::string_view kSpanishTowns[] = {
    "Sevilla, Andalucía, Spain", "Valladolid, Castilla, Spain", "Zaragoza, Aragón, Spain",
    "Cádiz, Andalucía, Spain",   "Oviedo, Asturias, Spain",     "León, Castilla, Spain",
    "A Coruña, Galicia, Spain",  "Cáceres, Extremadura, Spain"};
inline constexpr std::string_view kHungarianTowns[] = {
    "Debrecen, Hajdú, Hungary", "Szeged, Csongrád, Hungary", "Győr, Győr-Moson, Hungary",
    "Pécs, Baranya, Hungary",   "Eger, Heves, Hungary",      "Kecskemét, Pest, Hungary"};
inline constexpr std::string_view kDutchTowns[] = {
    "Leiden, Zuid-Holland, Netherlands", "Utrecht, Utrecht, Netherlands",
    "Groningen, Groningen, Netherlands", "Haarlem, Noord-Holland, Netherlands",
    "Zwolle, Overijssel, Netherlands",   "'s-Hertogenbosch, Noord-Brabant, Netherlands"};
inline constexpr std::string_view kUsaTowns[] = {
    "Boston, Suffolk, Massachusetts, USA",      "Salem, Essex, Massachusetts, USA",
    "Springfield, Sangamon, Illinois, USA",     "Milwaukee, Milwaukee, Wisconsin, USA",
    "Saint Paul, Ramsey, Minnesota, USA",       "Philadelphia, Philadelphia, Pennsylvania, USA",
    "Cleveland, Cuyahoga, Ohio, USA",           "Hartford, Hartford, Connecticut, USA",
    "Pittsburgh, Allegheny, Pennsylvania, USA", "Lancaster, Lancaster, Pennsylvania, USA"};
inline constexpr std::string_view kCanadaTowns[] = {
    "Toronto, York, Ontario, Canada", "Montréal, Montréal, Québec, Canada", "Winnipeg, Manitoba, Canada",
    "Halifax, Halifax, Nova Scotia, Canada", "Kingston, Frontenac, Ontario, Canada"};
inline constexpr std::string_view kAustraliaTowns[] = {
    "Adelaide, South Australia, Australia", "Ballarat, Victoria, Australia",
    "Brisbane, Queensland, Australia", "Bathurst, New South Wales, Australia", "Hobart, Tasmania, Australia"};
inline constexpr std::string_view kArgentinaTowns[] = {
    "Buenos Aires, Buenos Aires, Argentina", "Rosario, Santa Fe, Argentina", "Córdoba, Córdoba, Argentina",
    "Mendoza, Mendoza, Argentina"};

// --- Cultures ---------------------------------------------------------------

inline constexpr std::string_view kToNewWorld[] = {"usa", "usa", "usa", "canada", "australia"};
inline constexpr std::string_view kToAmericas[] = {"usa", "usa", "argentina", "argentina"};
inline constexpr std::string_view kToArgentina[] = {"argentina", "argentina", "usa"};
inline constexpr std::string_view kToUsa[] = {"usa", "usa", "canada"};

struct NamedCulture {
    std::string_view key;
    Culture culture;
};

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

inline constexpr size_t kCultureCount = std::size(kCultures);

// The index of the culture called `key`; the table is small and the lookup
// happens once per emigrant.
constexpr size_t cultureIndex(std::string_view key)
{
    for (size_t i = 0; i < kCultureCount; ++i)
        if (kCultures[i].key == key)
            return i;
    return 0;
}

static_assert([] {
    for (const NamedCulture& c : kCultures) {
        if (c.culture.male.empty() || c.culture.female.empty() || c.culture.surnames.empty() ||
            c.culture.towns.empty())
            return false;
        for (std::string_view to : c.culture.emigratesTo)
            if (kCultures[cultureIndex(to)].key != to)
                return false;
    }
    return true;
}());

// --- Occupations, by the year a working life begins -------------------------

inline constexpr std::string_view kEarlyOccupations[] = {
    "Farmer",  "Labourer", "Weaver",    "Blacksmith", "Carpenter", "Miller", "Shoemaker", "Tailor",
    "Servant", "Sailor",   "Fisherman", "Innkeeper",  "Merchant",  "Cooper", "Mason",     "Schoolmaster"};
inline constexpr std::string_view kIndustrialOccupations[] = {
    "Farmer",           "Coal miner", "Clerk",      "Teacher",   "Railway porter",   "Mill hand", "Nurse",
    "Engineer",         "Shopkeeper", "Dressmaker", "Carpenter", "Police constable", "Baker",     "Machinist",
    "Domestic servant", "Bookkeeper"};
inline constexpr std::string_view kModernOccupations[] = {
    "Engineer", "Teacher",   "Nurse",         "Accountant", "Electrician",        "Secretary",
    "Salesman", "Physician", "Civil servant", "Mechanic",   "Software developer", "Pharmacist",
    "Farmer",   "Librarian", "Architect",     "Bus driver"};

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
    kAnyone = 0,
    kAdult = 1,    // lived to 18
    kDead = 2,     // died before the as-of date
    kMarried = 4,  // has a family of its own
    kMale = 8,
    kEmigrant = 16,
    kModern = 32,  // born 1830 or later
};

struct NoteSentence {
    std::string_view text;
    unsigned needs;
};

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

static_assert(std::size(kNoteSentences) <= 256, "a note keeps the indices of its sentences in bytes");

}  // namespace kinfold::gedcom::names
