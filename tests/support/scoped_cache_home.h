// Points XDG_CACHE_HOME (where the program keeps its family stamps) at a
// folder of one test for the object's lifetime, and puts back what it was.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace kinfold::test {

class ScopedCacheHome {
public:
    explicit ScopedCacheHome(const std::string& folder)
    {
        if (const char* old = ::getenv("XDG_CACHE_HOME"))
            m_old = old;
        ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    }
    ~ScopedCacheHome()
    {
        if (m_old)
            ::setenv("XDG_CACHE_HOME", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }
    ScopedCacheHome(const ScopedCacheHome&) = delete;
    ScopedCacheHome& operator=(const ScopedCacheHome&) = delete;

private:
    std::optional<std::string> m_old;
};

}  // namespace kinfold::test
