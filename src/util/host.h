// host.h -- what the engine asks of the program it runs in: whether the user
// asked to stop, and where to show the progress of a long fit.  Plain C++;
// the R and Python layers supply the callbacks.
//
// interrupted(ctx) is polled only from the thread that called the engine,
// between stages and every so often inside long loops.  When it returns
// true the engine throws Interrupted; everything it allocated is released
// by the unwinding, and the caller decides what the host does next.  A null
// Host, or one without a callback, is never interrupted.
//
// progress(ctx, stage, fraction) is told the stage a long fit is in (a
// short lower-case word, e.g. "lanczos") and the fraction of it done, in
// [0, 1]; it too is called only from the calling thread, through Progress
// below: at the start of each stage and within a stage at most every
// 0.5 s.  It may throw (the host's way to stop) as interrupted() does.  A
// null hook costs one pointer test per report.
#ifndef VANDREL_UTIL_HOST_H
#define VANDREL_UTIL_HOST_H

#include <chrono>
#include <cstring>
#include <exception>
#include <functional>

namespace vd {

struct Host {
    bool (*interrupted)(void *ctx) = nullptr;
    void *ctx = nullptr;
    void (*progress)(void *ctx, const char *stage, double fraction) = nullptr;
};

struct Interrupted : std::exception {
    const char *what() const noexcept override { return "interrupted"; }
};

inline bool host_interrupted(const Host *h) {
    return h != nullptr && h->interrupted != nullptr && h->interrupted(h->ctx);
}

// Throws Interrupted when the host asks to stop.
inline void check_interrupt(const Host *h) {
    if (host_interrupted(h)) throw Interrupted();
}

// A poll of the host for a loop whose steps may be short: the callback runs
// at most every 50 ms (reading the clock costs far less than a step).
class Poller {
public:
    explicit Poller(const Host *h) : h_(h), last_(std::chrono::steady_clock::now()) {}
    // True when a poll is due and the host asks to stop.
    bool stop_requested() {
        if (h_ == nullptr || h_->interrupted == nullptr) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) return false;
        last_ = now;
        return h_->interrupted(h_->ctx);
    }
    void operator()() {
        if (stop_requested()) throw Interrupted();
    }

private:
    const Host *h_;
    std::chrono::steady_clock::time_point last_;
};

// Called between the steps of a long sweep (a column of a panel, a strip
// of a block update: milliseconds to a tenth of a second or so each on an
// n = 8000 matrix); it throws (Interrupted) to stop the sweep, which leaves
// its matrix part-way.  An empty one is never called.
using StepPoll = std::function<void()>;

// The poll of the host h (itself asked at most every 50 ms), for the
// thread that called the engine; empty for a null host.
inline StepPoll host_poll(const Host *h) {
    if (h == nullptr || h->interrupted == nullptr) return StepPoll();
    return [poller = Poller(h)]() mutable { poller(); };
}

// The reports of one fit to the host's progress hook (see Host).  stage
// must outlive the reporter (a string literal).
class Progress {
public:
    explicit Progress(const Host *h) : h_(h != nullptr && h->progress != nullptr ? h : nullptr) {}
    void operator()(const char *stage, double fraction) {
        if (h_ == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        const bool same = stage_ != nullptr && std::strcmp(stage, stage_) == 0;
        if (same && now - last_ < std::chrono::milliseconds(500)) return;
        stage_ = stage;
        last_ = now;
        h_->progress(h_->ctx, stage, !(fraction > 0.0) ? 0.0 : fraction > 1.0 ? 1.0 : fraction);
    }

private:
    const Host *h_;
    const char *stage_ = nullptr;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace vd

#endif  // VANDREL_UTIL_HOST_H
