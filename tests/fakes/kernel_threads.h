#pragma once

// What the kernel says about the test's own threads: lets a test see that a thread has blocked
// (on a mutex, say) without a hook inside the code under test.
#include <set>
#include <string>

#if defined(__linux__)
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tar::test {

// The calling thread's kernel identifier (0 where there is none to read).
inline long currentThreadId() {
#if defined(__linux__)
    return static_cast<long>(syscall(SYS_gettid));
#else
    return 0;
#endif
}

// 'R' runs, 'S'/'D' sleeps, '?' gone or unknown; a thread without an identifier counts as
// running.
inline char kernelThreadState(long tid) {
    if (tid == 0) {
        return 'R';
    }
#if defined(__linux__)
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return '?';
    }
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
#else
    return 'R';
#endif
}

// The kernel ids of the process's threads.
inline std::set<long> processThreads() {
    std::set<long> tids;
#if defined(__linux__)
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            const long tid = std::atol(entry->d_name);
            if (tid != 0) {
                tids.insert(tid);
            }
        }
        closedir(dir);
    }
#endif
    return tids;
}

// How often and how long the thread has run so far ("" where the kernel does not say): two
// reads that differ show that it ran in between, however briefly.
inline std::string kernelThreadRuns(long tid) {
#if defined(__linux__)
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::string text;
    std::getline(stat, text);
    return text;
#else
    (void)tid;
    return {};
#endif
}

} // namespace tar::test
