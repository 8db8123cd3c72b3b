// engine_choice.cpp -- the automatic choice of the full fit's engine.
#include "engine/engine_choice.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace vd {

namespace {

std::string gigabytes(double bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, bytes < 1e9 ? "%.2g GB" : "%.1f GB", bytes / 1e9);
    return buf;
}

std::string count(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// The first thing asked that the matrix-free engine does not do.
const char *lacking(unsigned needs) {
    // The order of the tests decides the message: when several bits are set, just the first match
    // is named.
    if (needs & kNeedsHat) return "computes no hat values";
    if (needs & kNeedsFtrue) return "makes no error estimates against reference values";
    if (needs & kNeedsResponses) return "fits one response at a time";
    if (needs & kNeedsPartial) return "needs one value of each covariate per distinct point";
    return nullptr;
}

}  // namespace

double exact_workspace_bytes(double u, int nnull) {
    // u is a double, so the product cannot overflow an int: u = 20000 with nnull = 3 gives 8 *
    // 20006 * 20000, about 3.2e9 bytes.
    return 8.0 * (u + nnull + 3.0) * u;
}

double available_memory() {
    // Linux: what the kernel reckons can be allocated without swapping
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        double kb = 0.0;
        // The key read up to the blank keeps its colon, and the figure is in units of 1024 bytes.
        // If the file cannot be opened, the loop ends at once and sysconf is tried.
        if (ls >> key >> kb && key == "MemAvailable:") return kb * 1024.0;
    }
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot supply; the cast comes before the product so that a
    // 32-bit long cannot overflow.
    if (pages > 0 && size > 0) return static_cast<double>(pages) * size;
#endif
    return 0.0;
}

EngineChoice choose_engine(const EngineAsk &ask) {
    EngineChoice c;
    c.exact_bytes = exact_workspace_bytes(ask.nuniq, ask.nnull);
    c.memory = ask.memory > 0.0 ? ask.memory : available_memory();
    const bool many = ask.nuniq > ask.above;
    // A memory of 0 means unknown and never rules out the exact engine; the threshold on points
    // then decides alone.
    const bool no_room = c.memory > 0.0 && c.exact_bytes > c.memory;
    if (!many && !no_room) return c;
    // When both conditions hold, the shortage of memory is the reason given.
    std::string why = no_room
        ? "the exact engine's workspace for " + count(ask.nuniq) + " distinct points (about " +
              gigabytes(c.exact_bytes) + ") is more than the memory available (" +
              gigabytes(c.memory) + ")"
        : count(ask.nuniq) + " distinct points are more than " + count(ask.above) +
              " (the exact engine would need about " + gigabytes(c.exact_bytes) +
              " and time growing as the cube of the points)";
    // A need of this kind outranks both conditions: c.engine stays exact even where the workspace
    // exceeds the memory, and the reason is the caller's notice of it.
    if (const char *what = lacking(ask.needs)) {
        c.reason = why + ", but the matrix-free engine " + what +
                   ": the exact engine runs";
        return c;
    }
    c.engine = EngineKind::krylov;
    c.reason = why + ": the matrix-free engine (krylov) runs";
    return c;
}

}  // namespace vd
