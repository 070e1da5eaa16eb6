#include "Processor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <cstdlib>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(__linux__)
namespace {

// The cores this program may run on.
int allowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
}

// The fourth field of /proc/loadavg: the threads runnable now on the whole machine, the calling
// one among them / all. -1 when it cannot be read.
int runnableThreads() {
    std::FILE* load = std::fopen("/proc/loadavg", "r");
    if (!load)
        return -1;
    double a = 0, b = 0, c = 0;
    int runnable = 0, all = 0;
    const int fields = std::fscanf(load, "%lf %lf %lf %d/%d", &a, &b, &c, &runnable, &all);
    std::fclose(load);
    return fields == 5 && runnable >= 1 ? runnable : -1;
}

// A /proc .../stat line, "pid (name) state ...": the name may hold spaces and parentheses, so
// the fields are counted from the last ')'.
struct StatLine {
    char text[1024];
    const char* afterName = nullptr; // ") state ..."; null when the file could not be read
    bool runnable() const { return afterName[2] == 'R'; }
};

bool readStat(const char* path, StatLine& line) {
    std::FILE* stat = std::fopen(path, "r");
    if (!stat)
        return false; // ended meanwhile
    const bool read = std::fgets(line.text, sizeof line.text, stat) != nullptr;
    std::fclose(stat);
    const char* close = read ? std::strrchr(line.text, ')') : nullptr;
    line.afterName = close && close[1] == ' ' && close[2] ? close : nullptr;
    return line.afterName != nullptr;
}

// This program's threads that are running or waiting for a core now.
int ownRunnableThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int runnable = 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", task->d_name);
        StatLine line;
        if (readStat(path, line) && line.runnable())
            ++runnable;
    }
    closedir(tasks);
    return runnable;
}

// Processes of other programs that are runnable now and have wanted a core at least half of
// their life (running or waiting for one): compilers, encoders, busy loops. A window system
// drawing or a program starting up is runnable now and then, but idle mostly.
int busyCoresOfOtherPrograms() {
    std::FILE* uptimeFile = std::fopen("/proc/uptime", "r");
    if (!uptimeFile)
        return -1;
    double uptime = 0;
    const bool haveUptime = std::fscanf(uptimeFile, "%lf", &uptime) == 1;
    std::fclose(uptimeFile);
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* processes = opendir("/proc");
    if (!haveUptime || ticks <= 0 || !processes) {
        if (processes)
            closedir(processes);
        return -1;
    }
    const long self = long(getpid());
    int busy = 0;
    while (const dirent* process = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (*end || pid <= 0 || pid == self)
            continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", process->d_name);
        StatLine line;
        if (!readStat(path, line) || !line.runnable())
            continue;
        // The start, in clock ticks after boot: the 19th field after the state.
        unsigned long long start = 0;
        if (std::sscanf(line.afterName + 4,
                        "%*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d "
                        "%*d %*d %llu",
                        &start) != 1)
            continue;
        // Nanoseconds on a core and waiting for one.
        std::snprintf(path, sizeof path, "/proc/%s/schedstat", process->d_name);
        std::FILE* sched = std::fopen(path, "r");
        if (!sched)
            continue;
        unsigned long long running = 0, waiting = 0;
        const bool haveSched = std::fscanf(sched, "%llu %llu", &running, &waiting) == 2;
        std::fclose(sched);
        const double age = uptime - double(start) / double(ticks);
        if (haveSched && age > 0 && double(running + waiting) / 1e9 >= 0.5 * age)
            ++busy;
    }
    closedir(processes);
    return busy;
}

} // namespace
#endif

int idleCores() {
#if defined(__linux__)
    const int cores = allowedCores(), runnable = runnableThreads();
    return cores < 0 || runnable < 0 ? -1 : std::clamp(cores - runnable, 0, cores);
#else
    return -1;
#endif
}

int coresKeptBusyByOtherPrograms() {
#if defined(__linux__)
    const int runnable = runnableThreads(), own = ownRunnableThreads();
    if (runnable < 0 || own < 0)
        return -1;
    if (runnable - own <= 0)
        return 0; // nothing else runs now
    return busyCoresOfOtherPrograms();
#else
    return -1;
#endif
}

} // namespace platform
