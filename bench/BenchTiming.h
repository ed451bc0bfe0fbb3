#pragma once

#include <ctime>

#include <sys/resource.h>

// CPU time of this process, and of its children that have ended (a reference tool run with std::system):
// CPU time rather than wall time, so that both sides are measured alike on a shared machine.
inline double processSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

inline double childSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}
