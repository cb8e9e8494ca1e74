// Programs run as child processes of a test: started without a shell, their
// output in files, stopped by a signal when the test wants, waited for with
// the peak memory they used, and optionally held to a memory and a time
// limit (a program that loops or grows without bound is killed instead of
// taking the machine with it).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kinfold::test {

// Whether this build runs under AddressSanitizer, whose shadow memory does
// not go with an address-space limit: the limit is then its own RSS limit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

struct ChildLimits {
    size_t memoryMb = 0;  // 0: none
    int seconds = 0;      // 0: none; SIGKILL when it is over
};

struct ChildEnd {
    bool exited = false;  // ended by exit (else by a signal, or not waited for)
    int exitCode = -1;
    int signal = 0;
    long maxRssKb = 0;
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Starts `program` with `args` (argv[1] on).  Standard output and error
    // go to files of their own; `env` entries ("NAME=value") are added.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, ChildLimits limits = {},
                 const std::vector<std::string>& env = {})
    {
        char outPath[] = "/tmp/kinfold-child-outXXXXXX";
        char errPath[] = "/tmp/kinfold-child-errXXXXXX";
        int out = ::mkstemp(outPath);
        int err = ::mkstemp(errPath);
        m_outPath = outPath;
        m_errPath = errPath;
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore = env;
        if (kAddressSanitizer && limits.memoryMb) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            std::string options = asan ? std::string(asan) + ":" : std::string();
            envStore.push_back("ASAN_OPTIONS=" + options +
                               "hard_rss_limit_mb=" + std::to_string(limits.memoryMb));
        }
        std::vector<char*> argv;
        for (std::string& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(out);
            ::close(err);
            m_started = std::chrono::steady_clock::now();
            m_limits = limits;
            return;
        }
        ::dup2(out, 1);
        ::dup2(err, 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            ::dup2(devnull, 0);
        if (limits.memoryMb && !kAddressSanitizer) {
            rlimit rl{limits.memoryMb << 20, limits.memoryMb << 20};
            ::setrlimit(RLIMIT_AS, &rl);
        }
        for (std::string& e : envStore)
            ::putenv(e.data());
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ~ChildProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::unlink(m_outPath.c_str());
        ::unlink(m_errPath.c_str());
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int s) const
    {
        if (m_pid > 0)
            ::kill(m_pid, s);
    }
    // What the program printed to standard error so far.
    std::string errorsSoFar() const { return readFile(m_errPath); }

    // Waits for the end (killing the program when its time is over).
    ChildEnd wait()
    {
        ChildEnd end;
        if (m_pid <= 0)
            return end;
        int status = 0;
        rusage ru{};
        for (;;) {
            pid_t r = ::wait4(m_pid, &status, WNOHANG, &ru);
            if (r == m_pid)
                break;
            if (r < 0)
                return end;
            if (m_limits.seconds &&
                std::chrono::steady_clock::now() - m_started > std::chrono::seconds(m_limits.seconds))
                ::kill(m_pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_pid = -1;
        end.exited = WIFEXITED(status);
        end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        end.maxRssKb = ru.ru_maxrss;
        end.out = readFile(m_outPath);
        end.err = readFile(m_errPath);
        return end;
    }

private:
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    pid_t m_pid = -1;
    std::string m_outPath, m_errPath;
    ChildLimits m_limits;
    std::chrono::steady_clock::time_point m_started;
};

// Waits until `ready` holds, for at most `seconds`; false when it never did.
inline bool waitUntil(const std::function<bool()>& ready, double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

}  // namespace kinfold::test
