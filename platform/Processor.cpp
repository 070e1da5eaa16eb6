#include "Processor.h"

#include <algorithm>
#include <cstdio>

#if defined(__linux__)
#include <sched.h>
#endif

namespace platform {

int idleCores() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    const int cores = CPU_COUNT(&allowed);
    // The fourth field of /proc/loadavg: the threads runnable now on the whole machine, the
    // calling one among them / all.
    std::FILE* load = std::fopen("/proc/loadavg", "r");
    if (!load)
        return -1;
    double a = 0, b = 0, c = 0;
    int runnable = 0, all = 0;
    const int fields = std::fscanf(load, "%lf %lf %lf %d/%d", &a, &b, &c, &runnable, &all);
    std::fclose(load);
    if (fields != 5 || runnable < 1)
        return -1;
    return std::clamp(cores - runnable, 0, cores);
#else
    return -1;
#endif
}

} // namespace platform
