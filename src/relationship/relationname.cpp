// The relationship of two individuals in words.
#include "relationship/relationname.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kinfold::relationship {

namespace {

// "1st", "2nd", "3rd", "4th" ... "11th", "12th", "13th", "21st".
std::string numberedOrdinal(int n)
{
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        switch (n % 10) {
        case 1:
            suffix = "st";
            break;
        case 2:
            suffix = "nd";
            break;
        case 3:
            suffix = "rd";
            break;
        default:
            break;
        }
    }
    return std::to_string(n) + suffix;
}

// "first" to "tenth" in words, then numbered.
std::string ordinal(int n)
{
    static constexpr std::array<const char*, 10> kWords = {"first", "second",  "third",  "fourth", "fifth",
                                                           "sixth", "seventh", "eighth", "ninth",  "tenth"};
    if (n >= 1 && n <= int(kWords.size()))
        return kWords[size_t(n - 1)];
    return numberedOrdinal(n);
}

// "once", "twice", "three times" ... "ten times", then "11 times".
std::string times(int n)
{
    static constexpr std::array<const char*, 10> kWords = {"once", "twice", "three", "four", "five",
                                                           "six",  "seven", "eight", "nine", "ten"};
    if (n <= 2)
        return kWords[size_t(n - 1)];
    return (n <= int(kWords.size()) ? std::string(kWords[size_t(n - 1)]) : std::to_string(n)) + " times";
}

// The "great-" in front of a word, `n` times: written out up to two, then
// counted ("3rd great-").
std::string greats(int n)
{
    if (n <= 0)
        return {};
    if (n <= 2)
        return n == 1 ? "great-" : "great-great-";
    return numberedOrdinal(n) + " great-";
}

// The word for B's sex, with `prefix` in front; unknown sex names both when
// the language has no word for either.
std::string gendered(Sex sex, const std::string& prefix, const char* male, const char* female,
                     const char* either)
{
    switch (sex) {
    case Sex::Male:
        return prefix + male;
    case Sex::Female:
        return prefix + female;
    case Sex::Unknown:
        break;
    }
    if (either)
        return prefix + either;
    return prefix + male + " or " + prefix + female;
}

}  // namespace

Sex SexFromField(std::string_view sex)
{
    if (sex.empty())
        return Sex::Unknown;
    if (sex[0] == 'M' || sex[0] == 'm')
        return Sex::Male;
    if (sex[0] == 'F' || sex[0] == 'f')
        return Sex::Female;
    return Sex::Unknown;
}

std::string RelationName(int generationsA, int generationsB, Sex sexB, bool halfSiblings)
{
    const int a = generationsA, b = generationsB;
    if (a < 0 || b < 0)
        return {};
    if (a == 0 && b == 0)
        return "self";
    if (b == 0) {
        // B is A's ancestor.
        if (a == 1)
            return gendered(sexB, "", "father", "mother", "parent");
        return gendered(sexB, greats(a - 2), "grandfather", "grandmother", "grandparent");
    }
    if (a == 0) {
        // B is A's descendant.
        if (b == 1)
            return gendered(sexB, "", "son", "daughter", "child");
        return gendered(sexB, greats(b - 2), "grandson", "granddaughter", "grandchild");
    }
    if (a == 1 && b == 1)
        return gendered(sexB, halfSiblings ? "half-" : "", "brother", "sister", "sibling");
    if (b == 1)
        return gendered(sexB, greats(a - 2), "uncle", "aunt", nullptr);
    if (a == 1)
        return gendered(sexB, greats(b - 2), "nephew", "niece", nullptr);
    std::string name = ordinal(std::min(a, b) - 1) + " cousin";
    if (a != b)
        name += " " + times(std::abs(a - b)) + " removed";
    return name;
}

}  // namespace kinfold::relationship
