#pragma once

#include <ctime>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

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

// Our CPU time per page (ours: seconds over every iteration) beside the reference tool's (reference: seconds
// over referenceRuns runs) and their ratio, as the run's counters.
inline void setPageCounters(benchmark::State& state, double ours, double reference, int referenceRuns, int pages) {
    if (pages <= 0) return;
    const double oursPage = 1000.0 * ours / double(state.iterations()) / pages;
    state.counters["ms/page"] = oursPage;
    if (referenceRuns > 0) {
        const double referencePage = 1000.0 * reference / referenceRuns / pages;
        state.counters["mutool_ms/page"] = referencePage;
        state.counters["ratio"] = oursPage / referencePage;
    }
}
