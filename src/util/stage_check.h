// stage_check.h -- the one hook by which a long fit asks its host whether
// to stop: a plain function pointer and its data, called between stages.
// The library never calls a host's API itself; a host installs a function
// that polls its own interrupt state (and must not jump out of it).
#ifndef VANDREL_UTIL_STAGE_CHECK_H
#define VANDREL_UTIL_STAGE_CHECK_H

namespace vd {

struct StageCheck {
    bool (*stop)(void *data) = nullptr;
    void *data = nullptr;
    bool operator()() const { return stop != nullptr && stop(data); }
};

// Status of a fit stopped at a stage boundary on the host's request.
constexpr int kInterrupted = 900;

}  // namespace vd

#endif  // VANDREL_UTIL_STAGE_CHECK_H
