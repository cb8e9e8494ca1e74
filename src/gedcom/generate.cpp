// The GEDCOM generator: clans of families, each written as soon as it is
// finished.
//
// A clan starts with one first known ancestor, born between 1650 and 1840,
// and grows in order of birth.  Each member taken from the clan's queue (the
// earliest born first) may marry up to three times, a later marriage after
// the death of the spouse or a divorce; every marriage brings a spouse from
// outside the clan (without parents in the file) and children, who join the
// queue.  The research of each clan reaches up to a year drawn for it (1880
// to 2023): nobody marries after it, and the children born up to 25 years
// after it are the clan's last generation.  A clan ends when its queue is
// empty or when it has as many members as it may have: a size drawn for each
// clan, never more than the individuals still to be written.  Members still
// in the queue then stay unmarried in the file, as the youngest of a
// researched family often do.
//
// The clan's INDI records are written in id order, then its FAM records;
// then the clan is forgotten and the ids go on.  A clan holds at most
// kLargestClan individuals, so memory stays the same whatever the number of
// individuals.
//
// Every choice comes from one random-number generator seeded with the seed
// and used in a fixed order, and every computation is in integers or in
// exactly rounded double operations, so the bytes depend on the number of
// individuals and the seed only.
#include "gedcom/generate.h"

#include "generatenames.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace kinfold::gedcom {

namespace {

using names::Culture;
using names::kCultures;
using names::Names;

// --- Random numbers -----------------------------------------------------------

// xoshiro256** seeded through splitmix64: fast, with a fixed, documented
// sequence for every seed (the standard library's distributions differ
// between implementations, so none of them is used).
class Random {
public:
    explicit Random(uint64_t seed)
    {
        for (uint64_t& s : m_s) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            s = z ^ (z >> 31);
        }
    }

    uint64_t next()
    {
        uint64_t result = rotl(m_s[1] * 5, 7) * 9;
        uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = rotl(m_s[3], 45);
        return result;
    }

    // A number in [0, n); n > 0.
    uint32_t below(uint32_t n) { return uint32_t(((next() >> 32) * uint64_t(n)) >> 32); }
    // A number in [lo, hi]; lo <= hi.
    int between(int lo, int hi) { return lo + int(below(uint32_t(hi - lo + 1))); }
    // A number in [0, 1).
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }

    std::string_view pick(Names from) { return from[below(uint32_t(from.size()))]; }

    // An index chosen with the given weights (not all zero).
    template <size_t N>
    size_t weighted(const int (&weights)[N])
    {
        int total = 0;
        for (int w : weights)
            total += w;
        int r = between(0, total - 1);
        for (size_t i = 0; i < N; ++i) {
            if (r < weights[i])
                return i;
            r -= weights[i];
        }
        return N - 1;
    }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t m_s[4];
};

// --- Calendar -----------------------------------------------------------------
//
// Dates are days since 1 January 1970 in the proleptic Gregorian calendar.

constexpr int32_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int year, month, day;
};

constexpr Civil civilFromDays(int32_t z)
{
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (m <= 2), m, d};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(civilFromDays(daysFromCivil(1752, 2, 29)).day == 29);
static_assert(civilFromDays(daysFromCivil(1900, 3, 1)).month == 3);

constexpr int32_t kToday = daysFromCivil(2024, 1, 1);  // kGenerateAsOf
constexpr int32_t kYear = 365;
constexpr int32_t kAlive = INT32_MAX;  // "died": not before kToday

int yearOf(int32_t day)
{
    return civilFromDays(day).year;
}

constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// --- Output -------------------------------------------------------------------

// Collects lines and hands them to the output in pieces of about kChunk
// bytes.  After the first failed write it drops everything.
class Text {
public:
    static constexpr size_t kChunk = 1 << 16;

    explicit Text(GeneratorOutput& out) : m_out(out) { m_buf.reserve(kChunk + 1024); }

    Text& operator<<(std::string_view s)
    {
        m_buf.append(s);
        return *this;
    }
    Text& operator<<(char c)
    {
        m_buf.push_back(c);
        return *this;
    }
    Text& operator<<(uint64_t n)
    {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, n);
        m_buf.append(digits, r.ptr);
        return *this;
    }
    Text& operator<<(int n) { return *this << uint64_t(n); }  // never negative here

    void endLine()
    {
        m_buf.push_back('\n');
        ++m_lines;
        if (m_buf.size() >= kChunk)
            flush();
    }

    bool flush()
    {
        if (m_ok && !m_buf.empty()) {
            m_ok = m_out.write(m_buf);
            if (m_ok)
                m_bytes += m_buf.size();
        }
        m_buf.clear();
        return m_ok;
    }

    bool ok() const { return m_ok; }
    uint64_t lines() const { return m_lines; }
    uint64_t bytes() const { return m_bytes; }

private:
    GeneratorOutput& m_out;
    std::string m_buf;
    bool m_ok = true;
    uint64_t m_lines = 0;
    uint64_t m_bytes = 0;
};

// --- The clan -----------------------------------------------------------------

struct Person {
    int32_t born = 0;
    int32_t died = kAlive;
    int32_t famc = -1;         // the family it was born into (index in the clan), or -1
    int32_t firstFamily = -1;  // its marriages: families firstFamily .. firstFamily + familyCount - 1
    uint8_t familyCount = 0;
    char sex = 'M';
    uint8_t culture = 0;                      // where it was born: church, country, names of its children
    uint8_t surnameCulture = 0;               // how the surname takes a woman's form
    bool emigrant = false;                    // left its country at its first marriage
    bool unnamed = false;                     // died as a baby before it was named
    std::string_view given, middle, surname;  // surname in the family's form
    std::string_view birthPlace;
    std::string_view home;  // where it lived: its last family's residence, else its birth place
};

struct Family {
    int32_t husband = -1, wife = -1;
    int32_t married = 0;
    int32_t divorced = 0;  // 0: not divorced; -1 while growing: divorced if the partner marries again
    int32_t firstChild = -1;
    uint16_t childCount = 0;
    std::string_view place;      // of the wedding
    std::string_view residence;  // where the children are born
};

// The largest clan: the most drawn for a clan is 60 << 6 plus as much again.
constexpr size_t kLargestClan = 2 * (60 << 6);

class Generator {
public:
    Generator(GeneratorOutput& out, uint64_t individuals, uint64_t seed)
        : m_text(out), m_random(seed), m_wanted(individuals), m_seed(seed)
    {
        m_people.reserve(kLargestClan);
        m_families.reserve(kLargestClan);
        m_queue.reserve(kLargestClan);
        for (size_t i = 0; i < names::kCultureCount; ++i)
            m_founderWeight += kCultures[i].culture.founderWeight;
    }

    GenerateResult run()
    {
        writeHeader();
        while (m_written < m_wanted && m_text.ok()) {
            growClan();
            writeClan();
        }
        m_text << "0 TRLR";
        m_text.endLine();
        m_text.flush();
        return {m_text.ok(), m_written, m_familiesWritten, m_text.lines(), m_text.bytes()};
    }

private:
    const Culture& culture(uint8_t c) const { return kCultures[c].culture; }

    // --- Growing ---

    size_t drawClanSize()
    {
        size_t base = size_t(60) << m_random.between(0, 6);
        size_t size = base + m_random.below(uint32_t(base));
        return size_t(std::min<uint64_t>(size, m_wanted - m_written));
    }

    uint8_t drawFounderCulture()
    {
        int r = m_random.between(0, m_founderWeight - 1);
        for (size_t i = 0; i < names::kCultureCount; ++i) {
            r -= kCultures[i].culture.founderWeight;
            if (r < 0)
                return uint8_t(i);
        }
        return 0;
    }

    // Age at death in days for someone born in `year`: many children died
    // young before the twentieth century, and adults live longer later on.
    int32_t lifespan(int year)
    {
        double young = year < 1800   ? 0.26
                       : year < 1880 ? 0.22
                       : year < 1920 ? 0.12
                       : year < 1950 ? 0.05
                                     : 0.02;
        int years;
        if (m_random.chance(young)) {
            years = m_random.chance(0.6) ? 0 : m_random.between(1, 5);
        } else {
            int later = year < 1850 ? 0 : year < 1920 ? 4 : 8;
            switch (m_random.below(3)) {
            case 0:
                years = m_random.between(16, 80);
                break;
            case 1:
                years = m_random.between(45, 88);
                break;
            default:
                years = m_random.between(60, 96);
                break;
            }
            years += later;
        }
        return years * kYear + m_random.between(0, kYear - 1);
    }

    int32_t newPerson(char sex, uint8_t cultureIndex, uint8_t surnameCulture, std::string_view surname,
                      int32_t born, std::string_view birthPlace)
    {
        Person p;
        p.sex = sex;
        p.culture = cultureIndex;
        p.surnameCulture = surnameCulture;
        p.surname = surname;
        p.born = born;
        int32_t died = born + lifespan(yearOf(born));
        p.died = died < kToday ? died : kAlive;
        const Culture& c = culture(cultureIndex);
        p.given = m_random.pick(sex == 'F' ? c.female : c.male);
        if (c.middleNames && yearOf(born) >= 1780 && m_random.chance(0.3)) {
            p.middle = m_random.pick(sex == 'F' ? c.female : c.male);
            if (p.middle == p.given)
                p.middle = {};
        }
        p.birthPlace = birthPlace;
        p.home = birthPlace;
        m_people.push_back(p);
        return int32_t(m_people.size() - 1);
    }

    bool clanFull() const { return m_people.size() >= m_clanSize; }

    void queueUp(int32_t person) { pushQueue(m_people[size_t(person)].born, person); }

    void pushQueue(int32_t born, int32_t person)
    {
        // (birth day, index) is unique, so the order does not depend on how
        // the heap breaks ties.
        m_queue.emplace_back(born, person);
        std::push_heap(m_queue.begin(), m_queue.end(), std::greater<>());
    }

    int32_t popQueue()
    {
        std::pop_heap(m_queue.begin(), m_queue.end(), std::greater<>());
        int32_t person = m_queue.back().second;
        m_queue.pop_back();
        return person;
    }

    void growClan()
    {
        m_people.clear();
        m_families.clear();
        m_queue.clear();
        m_clanSize = drawClanSize();
        m_horizon = daysFromCivil(m_random.between(1880, 2023), 12, 31);
        uint8_t c = drawFounderCulture();
        const Culture& cu = culture(c);
        int32_t born =
            daysFromCivil(m_random.between(1650, 1840), m_random.between(1, 12), m_random.between(1, 28));
        queueUp(newPerson(m_random.chance(0.5) ? 'M' : 'F', c, c, m_random.pick(cu.surnames), born,
                          m_random.pick(cu.towns)));
        while (!m_queue.empty() && !clanFull())
            marry(popQueue());
    }

    // The marriages of one member, with their children.
    void marry(int32_t who)
    {
        const int count = [&] {
            double k = m_random.unit();
            return k < 0.38 ? 0 : k < 0.86 ? 1 : k < 0.97 ? 2 : 3;
        }();
        Person* p = &m_people[size_t(who)];
        const bool male = p->sex == 'M';
        int32_t wed = p->born + (male ? m_random.between(20 * kYear, 34 * kYear)
                                      : m_random.between(17 * kYear, 30 * kYear));
        // Where the couple lives: most stay, some emigrate at their first
        // marriage in the great years of emigration.
        uint8_t living = p->culture;
        const Culture& home = culture(p->culture);
        int wedYear = yearOf(wed);
        bool emigrates = false;
        if (!home.emigratesTo.empty() && wedYear >= 1830 && wedYear <= 1925 && m_random.chance(0.15)) {
            living = uint8_t(names::cultureIndex(m_random.pick(home.emigratesTo)));
            emigrates = true;
        }
        int32_t previous = -1, previousLastBorn = 0;
        for (int k = 0; k < count; ++k) {
            if (wed >= p->died || wed >= m_horizon || wed >= kToday || clanFull())
                break;
            // The spouse: mostly of the couple's own country, alive at the
            // wedding.
            uint8_t sc = emigrates && m_random.chance(0.5) ? p->culture
                         : m_random.chance(0.9)            ? living
                                                           : drawFounderCulture();
            const Culture& scu = culture(sc);
            char spouseSex = male ? 'F' : 'M';
            // A first spouse is young; a later one is near the member's own
            // age, a wife mostly younger.
            int32_t spouseAge;
            if (k == 0) {
                spouseAge = spouseSex == 'F' ? m_random.between(17 * kYear, 32 * kYear)
                                             : m_random.between(19 * kYear, 38 * kYear);
            } else {
                int32_t age = wed - p->born;
                spouseAge = spouseSex == 'F'
                                ? m_random.between(std::max(17 * kYear, age - 15 * kYear), age + 3 * kYear)
                                : m_random.between(std::max(19 * kYear, age - 3 * kYear), age + 15 * kYear);
            }
            int32_t spouseBorn = wed - spouseAge;
            int32_t s = newPerson(spouseSex, sc, sc, m_random.pick(scu.surnames), spouseBorn,
                                  m_random.pick(scu.towns));
            p = &m_people[size_t(who)];
            Person& sp = m_people[size_t(s)];
            if (sp.died <= wed) {
                int32_t died = wed + m_random.between(1, 40 * kYear);
                sp.died = died < kToday ? died : kAlive;
            }
            p->emigrant = emigrates;
            sp.emigrant = emigrates && sc == p->culture;
            if (previous >= 0 && m_families[size_t(previous)].divorced < 0) {
                // The earlier spouse is still alive: that marriage ended in
                // a divorce after its last child and before this wedding.
                Family& prev = m_families[size_t(previous)];
                prev.divorced =
                    std::max({prev.married + 30, previousLastBorn + 30, wed - m_random.between(100, 1000)});
            }

            Family f;
            f.husband = male ? who : s;
            f.wife = male ? s : who;
            f.married = wed;
            const Person& husband = m_people[size_t(f.husband)];
            const Person& wife = m_people[size_t(f.wife)];
            if (living != p->culture || sp.culture != p->culture)
                f.residence = m_random.pick(culture(living).towns);
            else {
                double r = m_random.unit();
                f.residence = r < 0.65  ? husband.birthPlace
                              : r < 0.9 ? wife.birthPlace
                                        : m_random.pick(home.towns);
            }
            f.place = living == p->culture && m_random.chance(0.65) ? wife.birthPlace : f.residence;
            int32_t familyIndex = int32_t(m_families.size());
            m_families.push_back(f);
            if (p->firstFamily < 0)
                p->firstFamily = familyIndex;
            ++p->familyCount;
            p->home = f.residence;
            sp.firstFamily = familyIndex;
            sp.familyCount = 1;
            sp.home = f.residence;

            int32_t lastBorn = addChildren(familyIndex, living);
            p = &m_people[size_t(who)];
            const Person& spouse = m_people[size_t(s)];

            // A further marriage: after the spouse's death, or after a
            // divorce, which is rare before the twentieth century.
            if (spouse.died != kAlive) {
                wed = std::max(lastBorn, spouse.died) + m_random.between(200, 1500);
                m_families[size_t(familyIndex)].divorced = 0;
            } else {
                wed = lastBorn + m_random.between(200, 1500);
                if (!m_random.chance(yearOf(wed) >= 1920 ? 0.7 : 0.15))
                    break;
                m_families[size_t(familyIndex)].divorced = -1;  // decided by the next wedding
            }
            previous = familyIndex;
            previousLastBorn = lastBorn;
        }
        // A divorce the next wedding did not confirm did not happen.
        if (previous >= 0 && m_families[size_t(previous)].divorced < 0)
            m_families[size_t(previous)].divorced = 0;
    }

    // The children of family `fi`, born where the family lives; returns the
    // last birth (the wedding day when there is none).
    int32_t addChildren(int32_t fi, uint8_t living)
    {
        static constexpr int kBefore1880[] = {10, 10, 18, 18, 14, 10, 8, 6, 6};
        static constexpr int kBefore1950[] = {12, 14, 22, 20, 12, 8, 5, 4, 3};
        static constexpr int kLater[] = {12, 16, 32, 22, 10, 5, 2, 1, 0};
        const int32_t married = m_families[size_t(fi)].married;
        int wedYear = yearOf(married);
        size_t wanted = wedYear < 1880   ? m_random.weighted(kBefore1880)
                        : wedYear < 1950 ? m_random.weighted(kBefore1950)
                                         : m_random.weighted(kLater);
        int32_t born = married, last = married;
        const Culture& lc = culture(living);
        bool sonNamed = false, daughterNamed = false;
        for (size_t i = 0; i < wanted && !clanFull(); ++i) {
            born += m_random.between(300, 1100);
            const Family& f = m_families[size_t(fi)];
            const Person& father = m_people[size_t(f.husband)];
            const Person& mother = m_people[size_t(f.wife)];
            if (born >= m_horizon + 25 * kYear || born >= kToday || yearOf(born) > yearOf(mother.born) + 45 ||
                born >= father.died || born >= mother.died)
                break;
            char sex = m_random.chance(0.5) ? 'M' : 'F';
            std::string_view place = m_random.chance(0.9) ? f.residence : m_random.pick(lc.towns);
            std::string_view fatherGiven = father.given, motherGiven = mother.given, surname = father.surname;
            uint8_t surnameCulture = father.surnameCulture;
            bool emigrantParents = father.emigrant || mother.emigrant;
            uint8_t parentCulture = father.culture;
            int32_t c = newPerson(sex, living, surnameCulture, surname, born, place);
            Person& child = m_people[size_t(c)];
            child.famc = fi;
            // Children abroad often keep names of the old country; the first
            // son or daughter is often named after the parent.
            if (emigrantParents && living != parentCulture && m_random.chance(0.4))
                child.given =
                    m_random.pick(sex == 'F' ? culture(parentCulture).female : culture(parentCulture).male);
            if (sex == 'M' && !sonNamed) {
                sonNamed = true;
                if (m_random.chance(0.25))
                    child.given = fatherGiven;
            } else if (sex == 'F' && !daughterNamed) {
                daughterNamed = true;
                if (m_random.chance(0.25))
                    child.given = motherGiven;
            }
            if (child.died != kAlive && child.died - born < 30 && m_random.chance(0.15)) {
                child.unnamed = true;
                if (m_random.chance(0.3))
                    child.sex = 'U';
            }
            Family& fam = m_families[size_t(fi)];
            if (fam.firstChild < 0)
                fam.firstChild = c;
            ++fam.childCount;
            last = born;
            queueUp(c);
        }
        return last;
    }

    // --- Writing ---

    void writeHeader()
    {
        Text& t = m_text;
        auto line = [&](std::string_view s) {
            t << s;
            t.endLine();
        };
        line("0 HEAD");
        line("1 SOUR KINFOLD");
        line("2 NAME Kinfold test-family generator");
        t << "1 DATE " << kGenerateAsOf;
        t.endLine();
        line("1 SUBM @U1@");
        line("1 GEDC");
        line("2 VERS 5.5.1");
        line("2 FORM LINEAGE-LINKED");
        line("1 CHAR UTF-8");
        t << "1 NOTE Generated family file: " << m_wanted << " individuals, seed " << m_seed << '.';
        t.endLine();
        line("0 @U1@ SUBM");
        line("1 NAME Kinfold generator");
    }

    void writeClan()
    {
        m_firstId = m_written + 1;
        m_firstFamilyId = m_familiesWritten + 1;
        for (const Person& p : m_people) {
            writePerson(p);
            if (!m_text.ok())
                return;
        }
        for (const Family& f : m_families)
            writeFamily(f);
        m_written += m_people.size();
        m_familiesWritten += m_families.size();
    }

    void xref(char kind, uint64_t id) { m_text << '@' << kind << id << '@'; }
    void personRef(int32_t index) { xref('I', m_firstId + uint64_t(index)); }
    void familyRef(int32_t index) { xref('F', m_firstFamilyId + uint64_t(index)); }

    // A date as researchers find them: mostly exact, some only a month or a
    // year, some estimated or bounded; older records are less exact.
    void writeDate(int32_t day)
    {
        Civil c = civilFromDays(day);
        double k = m_random.unit();
        if (c.year < 1750)
            k = std::min(0.999, k + 0.1);
        Text& t = m_text;
        if (k < 0.75)
            t << c.day << ' ' << kMonths[c.month - 1] << ' ' << c.year;
        else if (k < 0.85)
            t << kMonths[c.month - 1] << ' ' << c.year;
        else if (k < 0.90)
            t << c.year;
        else if (k < 0.95)
            t << "ABT " << c.year;
        else if (k < 0.96)
            t << "EST " << c.year;
        else if (k < 0.98)
            t << (m_random.chance(0.5) ? "BEF " : "AFT ") << c.year;
        else
            t << "BET " << (c.year - 2) << " AND " << (c.year + 2);
    }

    // An event with its date and place, each of them sometimes unknown.  A
    // vital event known to have happened without either is written "Y"; any
    // other event always gets its date, since a value on its own line would
    // be read as one.
    void writeEvent(std::string_view tag, int32_t day, std::string_view place, bool vital = true)
    {
        bool date = m_random.chance(0.93);
        bool plac = m_random.chance(0.85);
        if (!date && !plac && !vital)
            date = true;
        Text& t = m_text;
        t << "1 " << tag;
        if (!date && !plac) {
            t << " Y";
            t.endLine();
            return;
        }
        t.endLine();
        if (date) {
            t << "2 DATE ";
            writeDate(day);
            t.endLine();
        }
        if (plac) {
            t << "2 PLAC " << place;
            t.endLine();
        }
    }

    // The woman's form of a surname (in m_surname when it differs).
    std::string_view femaleSurname(const Person& p)
    {
        std::string_view s = p.surname;
        auto ends = [&](std::string_view e) { return s.ends_with(e); };
        switch (culture(p.surnameCulture).femaleSurname) {
        case names::FemaleSurname::Same:
            return s;
        case names::FemaleSurname::Polish:
            if (!ends("ki"))
                return s;
            m_surname.assign(s.substr(0, s.size() - 1)).push_back('a');
            return m_surname;
        case names::FemaleSurname::Czech:
            if (ends("ý")) {
                m_surname.assign(s.substr(0, s.size() - std::strlen("ý"))).append("á");
            } else if (ends("a")) {
                m_surname.assign(s.substr(0, s.size() - 1)).append("ová");
            } else if (ends("ek") || ends("ec")) {
                m_surname.assign(s.substr(0, s.size() - 2)).push_back(s.back());
                m_surname.append("ová");
            } else {
                m_surname.assign(s).append("ová");
            }
            return m_surname;
        }
        return s;
    }

    Names occupations(int32_t born) const
    {
        int start = yearOf(born) + 20;
        return start < 1840   ? Names(names::kEarlyOccupations)
               : start < 1950 ? Names(names::kIndustrialOccupations)
                              : Names(names::kModernOccupations);
    }

    void writePerson(const Person& p)
    {
        Text& t = m_text;
        const Culture& c = culture(p.culture);
        const int32_t end = std::min(p.died, kToday);  // nothing happens on or after it
        const int bornYear = yearOf(p.born);
        std::string_view surname = p.sex == 'F' ? femaleSurname(p) : p.surname;

        t << "0 ";
        personRef(int32_t(&p - m_people.data()));
        t << " INDI";
        t.endLine();
        t << "1 NAME ";
        if (!p.unnamed) {
            t << p.given;
            if (!p.middle.empty())
                t << ' ' << p.middle;
            t << ' ';
        }
        t << '/' << surname << '/';
        t.endLine();
        if (!p.unnamed) {
            t << "2 GIVN " << p.given;
            if (!p.middle.empty())
                t << ' ' << p.middle;
            t.endLine();
        }
        t << "2 SURN " << surname;
        t.endLine();
        t << "1 SEX " << p.sex;
        t.endLine();

        writeEvent("BIRT", p.born, p.birthPlace);
        int32_t when = p.born + m_random.between(1, 30);
        if (m_random.chance(0.40)) {
            if (when < end)
                writeEvent("CHR", when, p.birthPlace);
        } else if (m_random.chance(0.24) && when < end) {
            writeEvent("BAPM", when, p.birthPlace, false);
        }
        if (m_random.chance(0.005) && (when = p.born + m_random.between(30, 200)) < end)
            writeEvent("BLES", when, p.birthPlace, false);
        if (c.church == names::Church::Catholic) {
            if (m_random.chance(0.16) && (when = p.born + m_random.between(7 * kYear, 10 * kYear)) < end)
                writeEvent("FCOM", when, p.birthPlace, false);
        } else if (m_random.chance(0.16) &&
                   (when = p.born + m_random.between(13 * kYear, 16 * kYear)) < end) {
            writeEvent("CONF", when, p.birthPlace, false);
        }
        double graduates = bornYear < 1850 ? 0.02 : bornYear < 1920 ? 0.06 : 0.16;
        if (m_random.chance(graduates) && (when = p.born + m_random.between(17 * kYear, 25 * kYear)) < end)
            writeEvent("GRAD", when, p.home, false);
        std::string_view occupation = m_random.pick(occupations(p.born));
        bool clergy = p.sex == 'M' && m_random.chance(0.004) &&
                      (c.church == names::Church::Protestant || p.familyCount == 0);
        if (clergy && (when = p.born + m_random.between(23 * kYear, 30 * kYear)) < end) {
            writeEvent("ORDN", when, p.home, false);
            occupation = c.church == names::Church::Protestant ? "Clergyman" : "Priest";
        }
        if (yearOf(end) - bornYear > 16 && (clergy || m_random.chance(0.28))) {
            t << "1 OCCU " << occupation;
            t.endLine();
        }
        if (p.emigrant && p.firstFamily >= 0 && m_random.chance(0.8) &&
            (when = m_families[size_t(p.firstFamily)].married + m_random.between(2 * kYear, 12 * kYear)) <
                end)
            writeEvent("NATU", when, p.home, false);
        if (bornYear >= 1870 && m_random.chance(0.12) &&
            (when = p.born + m_random.between(60 * kYear, 67 * kYear)) < end)
            writeEvent("RETI", when, p.home, false);
        if (p.died != kAlive) {
            std::string_view deathPlace = p.home;
            writeEvent("DEAT", p.died, deathPlace);
            if (m_random.chance(0.7)) {
                std::string_view grave = m_random.chance(0.85) ? deathPlace : m_random.pick(c.towns);
                writeEvent("BURI", std::min(p.died + m_random.between(2, 10), kToday - 1), grave);
            }
        }
        if (!p.unnamed && m_random.chance(0.12))
            writeNote(p, surname, occupation);
        if (p.famc >= 0) {
            t << "1 FAMC ";
            familyRef(p.famc);
            t.endLine();
        }
        for (int i = 0; i < p.familyCount; ++i) {
            t << "1 FAMS ";
            familyRef(p.firstFamily + i);
            t.endLine();
        }
    }

    void writeFamily(const Family& f)
    {
        Text& t = m_text;
        t << "0 ";
        familyRef(int32_t(&f - m_families.data()));
        t << " FAM";
        t.endLine();
        t << "1 HUSB ";
        personRef(f.husband);
        t.endLine();
        t << "1 WIFE ";
        personRef(f.wife);
        t.endLine();
        if (yearOf(f.married) < 1900 && m_random.chance(0.08))
            writeEvent("MARB", f.married - m_random.between(14, 42), f.place, false);
        writeEvent("MARR", f.married, f.place);
        if (f.divorced > 0)
            writeEvent("DIV", f.divorced, f.residence);
        for (int i = 0; i < f.childCount; ++i) {
            t << "1 CHIL ";
            personRef(f.firstChild + i);
            t.endLine();
        }
    }

    // --- Notes ---

    // A year of the person's adult life (its birth year when it had none).
    int adultYear(const Person& p)
    {
        int from = yearOf(p.born) + 18;
        int to = yearOf(std::min(p.died, kToday - 1));
        return from <= to ? m_random.between(from, to) : yearOf(p.born);
    }

    static std::string_view town(std::string_view place) { return place.substr(0, place.find(',')); }
    static std::string_view country(std::string_view place)
    {
        size_t comma = place.rfind(", ");
        return comma == std::string_view::npos ? place : place.substr(comma + 2);
    }

    // One to three paragraphs of a researcher's sentences about the person:
    // the paragraphs are CONT lines, and a paragraph longer than a line goes
    // on in CONC lines, each cut inside a word so that no line begins or ends
    // with a blank.
    void writeNote(const Person& p, std::string_view surname, std::string_view occupation)
    {
        // The sentences that fit the person; none is used twice in a note.
        unsigned facts = names::kAnyone;
        int32_t end = std::min(p.died, kToday);
        if (end - p.born >= 18 * kYear)
            facts |= names::kAdult;
        if (p.died != kAlive)
            facts |= names::kDead;
        if (p.familyCount > 0)
            facts |= names::kMarried;
        if (p.sex == 'M')
            facts |= names::kMale;
        if (p.emigrant)
            facts |= names::kEmigrant;
        if (yearOf(p.born) >= 1830)
            facts |= names::kModern;
        uint8_t fitting[std::size(names::kNoteSentences)];
        size_t count = 0;
        for (size_t i = 0; i < std::size(names::kNoteSentences); ++i)
            if ((names::kNoteSentences[i].needs & ~facts) == 0)
                fitting[count++] = uint8_t(i);

        const Culture& c = culture(p.culture);
        int paragraphs = m_random.between(1, 3);
        for (int i = 0; i < paragraphs && count > 0; ++i) {
            m_note.clear();
            int sentences = m_random.between(1, 6);
            for (int s = 0; s < sentences && count > 0; ++s) {
                if (s)
                    m_note.push_back(' ');
                size_t k = m_random.below(uint32_t(count));
                expand(names::kNoteSentences[fitting[k]].text, p, surname, c, occupation);
                fitting[k] = fitting[--count];
            }
            writeNoteText(i == 0 ? "1 NOTE " : "2 CONT ");
        }
    }

    void expand(std::string_view sentence, const Person& p, std::string_view surname, const Culture& c,
                std::string_view occupation)
    {
        bool female = p.sex == 'F';
        for (size_t i = 0; i < sentence.size(); ++i) {
            if (sentence[i] != '%' || i + 1 == sentence.size()) {
                m_note.push_back(sentence[i]);
                continue;
            }
            switch (sentence[++i]) {
            case 'G':
                m_note.append(p.given);
                break;
            case 'S':
                m_note.append(surname);
                break;
            case 'E':
                m_note.append(female ? "She" : "He");
                break;
            case 'e':
                m_note.append(female ? "she" : "he");
                break;
            case 'H':
                m_note.append(female ? "her" : "his");
                break;
            case 'B':
                m_note.append(town(p.birthPlace));
                break;
            case 'R':
                m_note.append(town(p.home));
                break;
            case 'C':
                m_note.append(country(p.home));
                break;
            case 'Y':
                appendNumber(adultYear(p));
                break;
            case 'D':
                appendNumber(yearOf(p.died));
                break;
            case 'A':
                m_note.append(m_random.pick(female ? c.female : c.male));
                break;
            case 'M':
                m_note.append(m_random.pick(c.male));
                break;
            case 'W':
                m_note.append(m_random.pick(c.female));
                break;
            case 'N':
                appendNumber(m_random.between(1, 400));
                break;
            case 'O': {
                char first = occupation.empty() ? 'x' : occupation[0];
                m_note.append(std::strchr("AEIOU", first) ? "an " : "a ");
                m_note.push_back(char(first >= 'A' && first <= 'Z' ? first - 'A' + 'a' : first));
                m_note.append(occupation.substr(1));
                break;
            }
            default:
                m_note.push_back(sentence[i]);
                break;
            }
        }
    }

    void appendNumber(int n)
    {
        char digits[16];
        auto r = std::to_chars(digits, digits + sizeof digits, n);
        m_note.append(digits, r.ptr);
    }

    // Writes m_note after `first` ("1 NOTE " or "2 CONT "), in pieces of at
    // most kNoteLine bytes.
    void writeNoteText(std::string_view first)
    {
        static constexpr size_t kNoteLine = 120;
        std::string_view rest = m_note;
        std::string_view tag = first;
        while (!rest.empty()) {
            size_t cut = rest.size();
            if (cut > kNoteLine) {
                // The last place at most kNoteLine bytes in that is inside
                // a word and not inside a character.
                cut = kNoteLine;
                while (cut > 1 &&
                       (rest[cut - 1] == ' ' || rest[cut] == ' ' || (uint8_t(rest[cut]) & 0xC0) == 0x80))
                    --cut;
                if (cut <= 1)
                    cut = rest.size();
            }
            m_text << tag << rest.substr(0, cut);
            m_text.endLine();
            rest.remove_prefix(cut);
            tag = "2 CONC ";
        }
    }

    Text m_text;
    Random m_random;
    const uint64_t m_wanted;
    const uint64_t m_seed;
    uint64_t m_written = 0;          // individuals of earlier clans
    uint64_t m_familiesWritten = 0;  // families of earlier clans
    int m_founderWeight = 0;

    size_t m_clanSize = 0;
    int32_t m_horizon = kToday;  // the clan's research ends with the children born before it
    std::vector<Person> m_people;
    std::vector<Family> m_families;
    std::vector<std::pair<int32_t, int32_t>> m_queue;  // (birth day, person), a min-heap
    uint64_t m_firstId = 1;                            // the id of m_people[0]
    uint64_t m_firstFamilyId = 1;                      // the id of m_families[0]
    std::string m_note;                                // the paragraph being written
    std::string m_surname;                             // a woman's form of a surname
};

class FileOutput final : public GeneratorOutput {
public:
    explicit FileOutput(std::FILE* f) : m_file(f) {}
    bool write(std::string_view bytes) override
    {
        return std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
    }

private:
    std::FILE* m_file;
};

}  // namespace

GenerateResult GenerateGedcom(GeneratorOutput& out, uint64_t individuals, uint64_t seed)
{
    return Generator(out, individuals, seed).run();
}

GenerateResult GenerateGedcom(std::FILE* out, uint64_t individuals, uint64_t seed)
{
    FileOutput file(out);
    GenerateResult r = GenerateGedcom(file, individuals, seed);
    if (std::fflush(out) != 0 || std::ferror(out))
        r.ok = false;
    return r;
}

}  // namespace kinfold::gedcom
