// A fresh directory for one test under the system's temporary directory,
// removed with everything in it when the object goes away.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kinfold::test {

class TempDir {
public:
    TempDir()
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / "kinfold-XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            m_path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory, without a trailing "/"; empty when it could not be made.
    const std::string& path() const { return m_path; }
    // The directory with a trailing "/", as DBPath holds it.
    std::string dir() const { return m_path + "/"; }
    // A file in the directory.
    std::string file(std::string_view name) const { return m_path + "/" + std::string(name); }
    std::string operator/(std::string_view name) const { return file(name); }
    // A folder in the directory, made when missing, with a trailing "/".
    std::string subdir(std::string_view name) const
    {
        std::error_code ec;
        std::filesystem::create_directories(file(name), ec);
        return file(name) + "/";
    }

private:
    std::string m_path;
};

}  // namespace kinfold::test
