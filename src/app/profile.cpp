// The INI profile: parsing, escaping, atomic saving and case folding.
#include "app/profile.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

namespace kinfold::app {

namespace {

// Decodes one UTF-8 sequence at `i`; malformed bytes decode as themselves so
// that folding never loses them.
char32_t decodeUtf8(std::string_view s, size_t& i)
{
    auto b0 = static_cast<unsigned char>(s[i]);
    // The bounds test comes first, so a sequence cut off by the end of the text counts as
    // malformed instead of being read past it.
    auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && cont(i + 1)) {
        // The bytes C3 89 give (3 << 6) | 9 = 0xC9, a capital E with an acute accent.
        char32_t c = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        if (c >= 0x80)
            return c;
        return 0xDC00 | b0;  // overlong: keep the byte apart from any letter
    }
    if ((b0 & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
        char32_t c = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                     (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        i += 3;
        return c;
    }
    if ((b0 & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        char32_t c = ((b0 & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                     ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) |
                     (static_cast<unsigned char>(s[i + 3]) & 0x3F);
        i += 4;
        return c;
    }
    ++i;
    return 0xDC00 | b0;  // a stray byte, kept distinct from real characters
}

// Appends a code point in the shortest form that holds it: 0xC9 becomes 0xC0 | 3 and 0x80 | 9, the
// bytes C3 89 again. A marker from 0xDC80 to 0xDCFF goes out as its low byte alone, which undoes
// the marking in decodeUtf8.
void encodeUtf8(char32_t c, std::string& out)
{
    if ((c & 0xFF00) == 0xDC00 && (c & 0xFF) >= 0x80) {  // a stray byte
        out.push_back(static_cast<char>(c & 0xFF));
    } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The C library's Unicode case table, independent of the process locale.
locale_t utf8Locale()
{
    // Made once on first use and kept for the life of the process. newlocale returns null when it
    // fails, and lowerOf then folds ASCII letters only.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Maps one code point to lower case. ASCII is settled by arithmetic ('A' 65 + 32 = 'a' 97) and
// needs no locale; stray-byte markers pass unchanged so that encodeUtf8 can still recognise them.
char32_t lowerOf(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if ((c & 0xFF00) == 0xDC00)
        return c;
    if (locale_t loc = utf8Locale())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
    return c;
}

// Turns text into the form that unescapeText reads back. Only blanks at the ends become \s,
// because trimRaw would strip them on reading: " a b " is stored as "\sa b\s". An "=" and the
// first character matter only in keys, where parseDocument would take them for the separator, a
// section header or a comment.
std::string escapeText(std::string_view text, bool isKey)
{
    std::string out;
    size_t lead = 0;
    while (lead < text.size() && (text[lead] == ' '))
        ++lead;
    size_t trail = text.size();
    // In a text of nothing but blanks, lead is already at the end, so trail stops there too and
    // each blank is escaped as a leading one.
    while (trail > lead && text[trail - 1] == ' ')
        --trail;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' && (i < lead || i >= trail)) {
            out += "\\s";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (isKey && c == '=') {
            out += "\\=";
        } else if (isKey && i == 0 && (c == '[' || c == ';' || c == '#')) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Resolves the escapes in one pass from left to right. An escaped backslash is used up as a pair,
// so two backslashes followed by n give a backslash and an n, not a line break.
std::string unescapeText(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and stays as text.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char n = text[i + 1];
        switch (n) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 's':
            out += ' ';
            break;
        case '=':
        case '[':
        case ';':
        case '#':
            out += n;
            break;
        default:  // not one of ours: the backslash is part of the text
            out += c;
            // Skips the extra step below, so the character after the backslash is read as ordinary
            // text in the next round: "\d" stays "\d".
            continue;
        }
        ++i;
    }
    return out;
}

// Trims blanks and tabs that are not escaped.
std::string_view trimRaw(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        // a blank after an escaping backslash belongs to the text
        if (s.size() >= 2 && s[s.size() - 2] == '\\' && s.back() != '\r')
            break;
        s.remove_suffix(1);
    }
    return s;
}

// A single write may take only part of the data, so the loop goes on from what was taken. On
// false, errno is still that of the failed write, and save reports it.
bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string foldCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
        encodeUtf8(lowerOf(decodeUtf8(text, i)), out);
    return out;
}

// Compares code point by code point, each text with its own index, because the two cases of a
// letter may differ in their number of bytes.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (lowerOf(decodeUtf8(a, i)) != lowerOf(decodeUtf8(b, j)))
            return false;
    }
    // Both texts must be used up: "Key" against "Keys" stops with j at 3 of 4 and is unequal.
    return i == a.size() && j == b.size();
}

// The outcome of this first read is not passed on; after a failure the object has no settings and
// lastError() tells why.
IniProfile::IniProfile(std::string path) : m_path(std::move(path))
{
    reload();
}

// Gathers the whole file before touching the members, so an error halfway through leaves the
// earlier settings in place.
bool IniProfile::reload()
{
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as an empty profile. With any other error, change must stop,
        // or it would replace a file whose contents it never saw.
        if (errno != ENOENT) {
            m_error = std::strerror(errno);
            return false;
        }
        // No file yet (or removed by hand): no settings.
        m_preamble.clear();
        m_sections.clear();
        return true;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    Document d = parseDocument(text);
    m_preamble = std::move(d.preamble);
    m_sections = std::move(d.sections);
    return true;
}

// Splits the text into lines and files each under `current`, the section being filled, which stays
// null until the first header. Lines that are not settings are kept raw with their position, so
// that renderDocument can put them back.
IniProfile::Document IniProfile::parseDocument(std::string_view text)
{
    Document doc;
    std::vector<Section>& sections = doc.sections;
    Section* current = nullptr;
    // A UTF-8 byte-order mark from an editor is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view whole = text.substr(pos, end - pos);
        std::string_view line = trimRaw(whole);
        // Remembered before pos moves on, because the preamble ends where the first header line
        // starts.
        const size_t lineStart = pos;
        pos = end + 1;
        if (!line.empty() && line.front() == '[') {
            // A header without "]" takes the rest of the line as its name, so "[Main" opens the
            // same section as "[ Main ]".
            size_t close = line.find(']');
            std::string name(trimRaw(
                line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            if (sections.empty())  // everything before the first section, as written
                doc.preamble = std::string(text.substr(0, lineStart));
            // A header that repeats an earlier name, in any case, goes on filling that section, so
            // each name occurs once in the result.
            current = nullptr;
            for (auto& s : sections)
                if (equalsNoCase(s.name, name))
                    current = &s;
            if (!current) {
                sections.push_back({name, {}, {}});
                // push_back may move the sections, so the pointer is taken afresh from the new
                // element.
                current = &sections.back();
            }
            continue;
        }
        if (!current) {
            if (pos >= text.size())  // a file without sections is all preamble
                doc.preamble = std::string(text);
            continue;
        }
        if (line.empty())
            continue;  // blank lines between sections are the renderer's
        auto keep = [&] {
            std::string raw(whole);
            if (!raw.empty() && raw.back() == '\r')
                raw.pop_back();
            // The number of entries read so far is the line's position: a comment after the first
            // entry is stored with 1.
            current->kept.emplace_back(current->entries.size(), std::move(raw));
        };
        if (line.front() == ';' || line.front() == '#') {
            keep();
            continue;
        }
        // The key ends at the first "=" that no backslash escapes.
        size_t eq = std::string_view::npos;
        // Steps over the character after each backslash. In "a\=b=c" the "=" at index 2 is skipped
        // and the one at 4 splits the line into key "a=b" and value "c".
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\') {
                ++i;
                continue;
            }
            if (line[i] == '=') {
                eq = i;
                break;
            }
        }
        if (eq == std::string_view::npos) {
            keep();
            continue;
        }
        // Trimming comes before unescaping, so a blank written as \s at either end is not lost.
        std::string key = unescapeText(trimRaw(line.substr(0, eq)));
        std::string value = unescapeText(trimRaw(line.substr(eq + 1)));
        bool repeated = false;
        for (auto& e : current->entries) {
            if (equalsNoCase(e.key, key)) {  // a repeated key: the first one counts
                repeated = true;
                break;
            }
        }
        // A repeat is kept as a raw line, so saving does not drop it from the file.
        if (repeated)
            keep();
        else
            current->entries.push_back({std::move(key), std::move(value)});
    }
    return doc;
}

// Writes the text that parseDocument reads back: preamble, then the sections with one blank line
// between them, whatever blank lines the file had there.
std::string IniProfile::renderDocument(const Document& document)
{
    std::string out = document.preamble;
    // Without this a preamble lacking a final line break would run into the first header.
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    for (size_t j = 0; j < document.sections.size(); ++j) {
        const Section& s = document.sections[j];
        if (j > 0)
            out += '\n';
        out += '[' + s.name + "]\n";
        // Each kept line goes before the entry it preceded; kept is in order.
        size_t k = 0;
        // A line kept with 1 is passed over at i = 0, where 1 <= 0 fails, and written at i = 1,
        // between the first and second entries.
        for (size_t i = 0; i < s.entries.size(); ++i) {
            for (; k < s.kept.size() && s.kept[k].first <= i; ++k)
                out += s.kept[k].second + '\n';
            out += escapeText(s.entries[i].key, true) + '=' + escapeText(s.entries[i].value, false) + '\n';
        }
        // Lines kept after the last entry carry the entry count, which i never reaches, so they
        // are written here.
        for (; k < s.kept.size(); ++k)
            out += s.kept[k].second + '\n';
    }
    return out;
}

const IniProfile::Section* IniProfile::findSection(std::string_view name) const
{
    for (const auto& s : m_sections)
        if (equalsNoCase(s.name, name))
            return &s;
    return nullptr;
}

IniProfile::Section* IniProfile::findSection(std::string_view name)
{
    for (auto& s : m_sections)
        if (equalsNoCase(s.name, name))
            return &s;
    return nullptr;
}

// Answers from the settings last read or saved, without looking at the disk. A missing section and
// a missing key both give the fallback; a key with an empty value gives the empty text.
std::string IniProfile::getString(std::string_view section, std::string_view key,
                                  std::string_view fallback) const
{
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            if (equalsNoCase(e.key, key))
                return e.value;
    return std::string(fallback);
}

bool IniProfile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    const Setting one{section, key, value};
    return writeStrings({&one, 1});
}

// Makes all the changes on the copy that change hands over and saves once, so a failed save keeps
// none of them. A section or key already there keeps its spelling and place; a new one goes to the
// end.
bool IniProfile::writeStrings(std::span<const Setting> settings)
{
    return change([&](std::vector<Section>& next) {
        for (const Setting& set : settings) {
            Section* s = nullptr;
            for (auto& c : next)
                if (equalsNoCase(c.name, set.section))
                    s = &c;
            if (!s) {
                next.push_back({std::string(set.section), {}, {}});
                // Holds only until the next push_back, so the section is looked up again for each
                // setting.
                s = &next.back();
            }
            bool found = false;
            for (auto& e : s->entries) {
                if (equalsNoCase(e.key, set.key)) {
                    e.value = std::string(set.value);
                    found = true;
                    break;
                }
            }
            // Kept lines at the end of the section come before the new entry: with one entry and a
            // comment stored with 1, the new entry gets index 1 and is written after the comment.
            if (!found)
                s->entries.push_back({std::string(set.key), std::string(set.value)});
        }
    });
}

// Also true when there was no such key, as long as the file could be read and saved.
bool IniProfile::deleteKey(std::string_view section, std::string_view key)
{
    return change([&](std::vector<Section>& next) {
        for (auto& s : next) {
            if (!equalsNoCase(s.name, section))
                continue;
            // Counts down so that erasing an entry does not shift those still to be looked at.
            for (size_t i = s.entries.size(); i-- > 0;) {
                if (!equalsNoCase(s.entries[i].key, key))
                    continue;
                s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(i));
                // Kept lines after the key stay after the entry before it.
                for (auto& k : s.kept)
                    if (k.first > i)
                        --k.first;
            }
        }
    });
}

// The section's kept lines go with it, while the preamble, held apart from the sections, stays.
bool IniProfile::deleteSection(std::string_view section)
{
    return change([&](std::vector<Section>& next) {
        std::erase_if(next, [&](const Section& s) { return equalsNoCase(s.name, section); });
    });
}

bool IniProfile::change(const std::function<void(std::vector<Section>&)>& apply)
{
    // The file as it is now: what someone changed by hand since it was read
    // is kept.  A file that cannot be read is not replaced.
    if (!reload())
        return false;
    // The change is made on a copy, and the members take it over only when save succeeds. After a
    // failed save they hold what was just read from the disk.
    Document next{m_preamble, m_sections};
    apply(next.sections);
    return save(next);
}

std::vector<std::string> IniProfile::keys(std::string_view section) const
{
    std::vector<std::string> out;
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            out.push_back(e.key);
    return out;
}

bool IniProfile::hasSection(std::string_view section) const
{
    return findSection(section) != nullptr;
}

// Writes a temporary file in full, then renames it over the target. The members change last, so
// memory never runs ahead of the file.
bool IniProfile::save(const Document& next)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A profile that is a symbolic link is written where the link points.
    fs::path target(m_path);
    // Renaming onto the link itself would replace the link with a plain file.
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    // An error here is not looked at; if the directory is still missing, mkstemp fails below and
    // its error is reported.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);

    // The new file gets the old one's permission bits; a first file those a
    // new file gets from the umask.
    mode_t mode = 0;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0666 & ~022 = 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    auto failed = [this](int err) {
        m_error = std::strerror(err);
        return false;
    };
    // The temporary file lies beside the target because rename cannot cross file systems. mkstemp
    // writes the actual name into tmpl, which the rename and unlink below use.
    std::string tmpl = target.string() + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return failed(errno);
    std::string text = renderDocument(next);
    int err = 0;
    // mkstemp makes the file private to the user, hence the fchmod. The fsync must come before the
    // rename, or a crash could leave the new name on data that never reached the disk.
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0)
        err = errno;
    // The file is closed after a failure too, but the first error is the one reported.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmpl.c_str(), target.c_str()) != 0)
        err = errno;
    // The old file is still untouched here, so only the temporary one has to go.
    if (err != 0) {
        ::unlink(tmpl.c_str());
        return failed(err);
    }
    // Make the rename itself durable.
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    // Failing to open or sync the directory is not an error, as the new file is already in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    m_preamble = next.preamble;
    m_sections = next.sections;
    m_error.clear();
    return true;
}

// A variable that is set but empty counts as unset. With HOME=/home/u and neither of the others,
// the result is /home/u/.config/kinfold/kinfold.ini.
std::string defaultProfilePath()
{
    if (const char* p = std::getenv("KINFOLD_PROFILE"); p && *p)
        return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::string(h) + "/.config";
    } else {
        // Without a home directory the path is relative to the working directory.
        base = ".config";
    }
    return base + "/kinfold/kinfold.ini";
}

}  // namespace kinfold::app
