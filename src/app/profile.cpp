// The INI profile: parsing, escaping, atomic saving and case folding.
#include "app/profile.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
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
    auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && cont(i + 1)) {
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
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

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

std::string escapeText(std::string_view text, bool isKey)
{
    std::string out;
    size_t lead = 0;
    while (lead < text.size() && (text[lead] == ' '))
        ++lead;
    size_t trail = text.size();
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

std::string unescapeText(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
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

bool equalsNoCase(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (lowerOf(decodeUtf8(a, i)) != lowerOf(decodeUtf8(b, j)))
            return false;
    }
    return i == a.size() && j == b.size();
}

IniProfile::IniProfile(std::string path) : m_path(std::move(path))
{
    reload();
}

void IniProfile::reload()
{
    m_sections.clear();
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    m_sections = parse(text.str());
}

std::vector<IniProfile::Section> IniProfile::parse(std::string_view text)
{
    std::vector<Section> sections;
    Section* current = nullptr;
    // A UTF-8 byte-order mark from an editor is not part of the first line.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trimRaw(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            std::string name(trimRaw(
                line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            current = nullptr;
            for (auto& s : sections)
                if (equalsNoCase(s.name, name))
                    current = &s;
            if (!current) {
                sections.push_back({name, {}});
                current = &sections.back();
            }
            continue;
        }
        if (!current)
            continue;  // keys before any section belong to none
        // The key ends at the first "=" that no backslash escapes.
        size_t eq = std::string_view::npos;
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
        if (eq == std::string_view::npos)
            continue;
        std::string key = unescapeText(trimRaw(line.substr(0, eq)));
        std::string value = unescapeText(trimRaw(line.substr(eq + 1)));
        bool replaced = false;
        for (auto& e : current->entries) {
            if (equalsNoCase(e.key, key)) {  // a repeated key: the first one counts
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->entries.push_back({std::move(key), std::move(value)});
    }
    return sections;
}

std::string IniProfile::render(const std::vector<Section>& sections)
{
    std::string out;
    for (const auto& s : sections) {
        if (!out.empty())
            out += '\n';
        out += '[' + s.name + "]\n";
        for (const auto& e : s.entries)
            out += escapeText(e.key, true) + '=' + escapeText(e.value, false) + '\n';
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
    std::vector<Section> next = m_sections;
    Section* s = nullptr;
    for (auto& c : next)
        if (equalsNoCase(c.name, section))
            s = &c;
    if (!s) {
        next.push_back({std::string(section), {}});
        s = &next.back();
    }
    bool found = false;
    for (auto& e : s->entries) {
        if (equalsNoCase(e.key, key)) {
            e.value = std::string(value);
            found = true;
            break;
        }
    }
    if (!found)
        s->entries.push_back({std::string(key), std::string(value)});
    return save(next);
}

bool IniProfile::deleteKey(std::string_view section, std::string_view key)
{
    std::vector<Section> next = m_sections;
    for (auto& s : next) {
        if (!equalsNoCase(s.name, section))
            continue;
        std::erase_if(s.entries, [&](const Entry& e) { return equalsNoCase(e.key, key); });
    }
    return save(next);
}

bool IniProfile::deleteSection(std::string_view section)
{
    std::vector<Section> next = m_sections;
    std::erase_if(next, [&](const Section& s) { return equalsNoCase(s.name, section); });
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

bool IniProfile::save(const std::vector<Section>& next)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(m_path);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);

    std::string tmpl = m_path + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    std::string text = render(next);
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ::chmod(tmpl.c_str(), 0644);
    if (!ok || ::rename(tmpl.c_str(), m_path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // Make the rename itself durable.
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    m_sections = next;
    return true;
}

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
        base = ".config";
    }
    return base + "/kinfold/kinfold.ini";
}

}  // namespace kinfold::app
