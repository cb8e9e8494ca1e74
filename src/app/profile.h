// The user's profile: a small INI file of sections and keys, read and
// written one value per call.  Sections and keys are matched without regard
// to case (letters of every script, not only ASCII), and the spelling first
// written is kept.  Every write replaces the whole file atomically (a
// temporary file in the same directory, then rename), so a crash leaves the
// old file or the new one, never half of one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::app {

// The settings store the program reads and writes.  One value per call.
class Profile {
public:
    virtual ~Profile() = default;
    // The value of `key` in `section`, or `fallback` when there is none.
    virtual std::string getString(std::string_view section, std::string_view key,
                                  std::string_view fallback = {}) const = 0;
    // Sets one value; false when the profile could not be saved (the value is
    // then not kept either).
    virtual bool writeString(std::string_view section, std::string_view key, std::string_view value) = 0;
    // Removes one key; true when the profile is saved afterwards.
    virtual bool deleteKey(std::string_view section, std::string_view key) = 0;
    // Removes a whole section with every key in it.
    virtual bool deleteSection(std::string_view section) = 0;
    // The keys of a section in file order, as first spelt.
    virtual std::vector<std::string> keys(std::string_view section) const = 0;
    virtual bool hasSection(std::string_view section) const = 0;
};

// Text comparison that ignores case the way the profile matches names.
bool equalsNoCase(std::string_view a, std::string_view b);
std::string foldCase(std::string_view text);

// The profile kept in an INI file.  The file is read once when the object is
// made and written on every change.  Keys and values are stored with a few
// backslash escapes (\\ \= \n \r \t, \s for a blank at either end, \[ \; \#
// at the start of a key) so that any text round-trips, "=" and "[" included;
// a backslash followed by anything else is kept as written, so hand-edited
// files with plain paths read as they look.
class IniProfile final : public Profile {
public:
    explicit IniProfile(std::string path);

    std::string getString(std::string_view section, std::string_view key,
                          std::string_view fallback = {}) const override;
    bool writeString(std::string_view section, std::string_view key, std::string_view value) override;
    bool deleteKey(std::string_view section, std::string_view key) override;
    bool deleteSection(std::string_view section) override;
    std::vector<std::string> keys(std::string_view section) const override;
    bool hasSection(std::string_view section) const override;

    const std::string& path() const { return m_path; }
    // Reads the file again (after another program changed it).
    void reload();

    // Parses INI text; exposed for tests.
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    static std::vector<Section> parse(std::string_view text);
    static std::string render(const std::vector<Section>& sections);

private:
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    bool save(const std::vector<Section>& next);

    std::string m_path;
    std::vector<Section> m_sections;
};

// Where the profile lives: $KINFOLD_PROFILE, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/kinfold/kinfold.ini.
std::string defaultProfilePath();

}  // namespace kinfold::app
