// The user's profile: a small INI file of sections and keys, read and
// written one value per call.  Sections and keys are matched without regard
// to case (letters of every script, not only ASCII), and the spelling first
// written is kept.  Every write replaces the whole file atomically (a
// temporary file in the same directory, then rename), so a crash leaves the
// old file or the new one, never half of one.  A change is made to the file
// as it is on the disk at that moment, so edits made by hand while the
// program runs are kept; so are comments, lines before the first section
// and the file's permission bits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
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
    // Sets several values in one save: all of them are kept, or none.
    struct Setting {
        std::string_view section;
        std::string_view key;
        std::string_view value;
    };
    virtual bool writeStrings(std::span<const Setting> settings)
    {
        for (const Setting& s : settings)
            if (!writeString(s.section, s.key, s.value))
                return false;
        return true;
    }
    // Removes one key; true when the profile is saved afterwards.
    virtual bool deleteKey(std::string_view section, std::string_view key) = 0;
    // Removes a whole section with every key in it.
    virtual bool deleteSection(std::string_view section) = 0;
    // The keys of a section in file order, as first spelt.
    virtual std::vector<std::string> keys(std::string_view section) const = 0;
    virtual bool hasSection(std::string_view section) const = 0;
    // The file the settings live in, as the user would look for it.
    virtual std::string fileName() const { return {}; }
    // Why the last change could not be saved ("Permission denied"); empty
    // after a change that was saved.
    virtual std::string lastError() const { return {}; }
};

// Text comparison that ignores case the way the profile matches names.
bool equalsNoCase(std::string_view a, std::string_view b);
std::string foldCase(std::string_view text);

// The profile kept in an INI file.  The file is read when the object is
// made and again before every change, and written on every change.  Keys and values are stored with a few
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
    bool writeStrings(std::span<const Setting> settings) override;
    bool deleteKey(std::string_view section, std::string_view key) override;
    bool deleteSection(std::string_view section) override;
    std::vector<std::string> keys(std::string_view section) const override;
    bool hasSection(std::string_view section) const override;
    std::string fileName() const override { return m_path; }
    std::string lastError() const override { return m_error; }

    const std::string& path() const { return m_path; }
    // Reads the file again (after another program changed it).  False, with
    // lastError() set, when the file exists but cannot be read; the settings
    // read before are kept then.
    bool reload();

    // Parses INI text; exposed for tests.
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        // Lines of the section that are not settings (comments, lines
        // without "=", repeats of a key), as written, each with the number
        // of entries before it.
        std::vector<std::pair<size_t, std::string>> kept;
    };
    // A whole file: the text before its first section, kept as written,
    // then the sections.
    struct Document {
        std::string preamble;
        std::vector<Section> sections;
    };
    static Document parseDocument(std::string_view text);
    static std::string renderDocument(const Document& document);
    static std::vector<Section> parse(std::string_view text) { return parseDocument(text).sections; }
    static std::string render(const std::vector<Section>& sections) { return renderDocument({{}, sections}); }

private:
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    // Reads the file as it is now and applies `change` to it; then saves.
    bool change(const std::function<void(std::vector<Section>&)>& change);
    bool save(const Document& next);

    std::string m_path;
    std::string m_preamble;
    std::vector<Section> m_sections;
    std::string m_error;
};

// Where the profile lives: $KINFOLD_PROFILE, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/kinfold/kinfold.ini.
std::string defaultProfilePath();

}  // namespace kinfold::app
