// What the kernel counts of this process, for benchmarks that print system
// time and system calls beside their timings.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace kinfold::bench {

// Read and write system calls of the process so far (every engine's, from
// the kernel's count), 0 where the count cannot be read.
inline long systemCalls()
{
    long n = 0;
    if (std::FILE* f = std::fopen("/proc/self/io", "r")) {
        char name[64];
        long v;
        while (std::fscanf(f, "%63[^:]: %ld\n", name, &v) == 2)
            if (std::strcmp(name, "syscr") == 0 || std::strcmp(name, "syscw") == 0)
                n += v;
        std::fclose(f);
    }
    return n;
}

// Processor seconds of the process so far: user and system, or system alone.
inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

inline double sysSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
}

}  // namespace kinfold::bench
