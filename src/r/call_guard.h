// call_guard.h -- the boundary between R and the C++ engine, the same for
// every .Call entry.
//
// R leaves a C function by longjmp (an error, a failed allocation, an
// interrupt), which would skip the destructors of C++ objects.  So every
// entry is written in three parts:
//   1. checks and allocation of the R results, with no C++ object alive;
//   2. the C++ work, inside vd::call::guarded(); there R is called only
//      through Guard::r() (a failed allocation, say) and through the host's
//      interrupt poll, both of which turn R's jump into a C++ exception;
//   3. after guarded() has returned, with every C++ object destroyed, the
//      R jump is resumed (R_ContinueUnwind) or a C++ failure becomes an R
//      error; otherwise the status is the work's.
// No C++ exception reaches R.  The interrupt poll runs R_CheckUserInterrupt
// under R_UnwindProtect: an interrupt keeps its R meaning after the engine
// has unwound (a tryCatch(interrupt =) handler sees it; at top level the
// evaluation stops as for any interrupt).
#ifndef VANDREL_ENGINE_CALL_GUARD_H
#define VANDREL_ENGINE_CALL_GUARD_H

#include <R.h>
#include <Rinternals.h>

#include <csetjmp>
#include <exception>
#include <new>

#include "util/host.h"

namespace vd {
namespace call {

// A jump of R caught in the work: unwinds the C++ frames to guarded().
struct RJump {};

class Guard {
public:
    explicit Guard(SEXP token) : token_(token) {
        host_.interrupted = &Guard::poll;
        host_.ctx = this;
    }
    const Host *host() const { return &host_; }
    bool jumped() const { return jumped_; }

    // f() (which calls R and returns a SEXP) with R's jumps out of it made
    // into RJump.
    template <class F>
    SEXP r(F f) {
        return protect(&Guard::trampoline<F>, &f);
    }

private:
    template <class F>
    static SEXP trampoline(void *d) {
        return (*static_cast<F *>(d))();
    }
    static SEXP check(void *) {
        R_CheckUserInterrupt();
        return R_NilValue;
    }
    static void cleanup(void *jb, Rboolean jump) {
        if (jump) std::longjmp(*static_cast<std::jmp_buf *>(jb), 1);
    }
    // the frame that takes R's jump back: nothing here needs destroying
    SEXP protect(SEXP (*fun)(void *), void *data) {
        if (setjmp(jb_)) {
            jumped_ = true;
            throw RJump();
        }
        return R_UnwindProtect(fun, data, &Guard::cleanup, &jb_, token_);
    }
    static bool poll(void *ctx) {
        Guard *g = static_cast<Guard *>(ctx);
        try {
            g->protect(&Guard::check, nullptr);
        } catch (const RJump &) {
            return true;
        }
        return false;
    }

    SEXP token_;
    std::jmp_buf jb_;
    bool jumped_ = false;
    Host host_;
};

// Runs work(guard) (returning an int status); see the header comment.  A
// std::bad_alloc gives the status nomem; any other C++ exception an R error.
template <class Work>
int guarded(int nomem, Work &&work) {
    SEXP token = PROTECT(R_MakeUnwindCont());
    Guard g(token);
    int status = 0;
    bool failed = false, interrupted = false;
    try {
        status = work(g);
    } catch (const RJump &) {
    } catch (const Interrupted &) {
        interrupted = true;
    } catch (const std::bad_alloc &) {
        status = nomem;
    } catch (...) {
        failed = true;
    }
    if (g.jumped()) R_ContinueUnwind(token);
    UNPROTECT(1);
    if (interrupted) Rf_error("interrupted");
    if (failed) Rf_error("internal error in the engine (a C++ exception)");
    return status;
}

}  // namespace call
}  // namespace vd

#endif  // VANDREL_ENGINE_CALL_GUARD_H
