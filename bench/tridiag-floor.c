/* tridiag-floor.c -- the LAPACK floor of a full thin-plate fit, timed in
 * the benchmark's own process: the reduction of an n x n symmetric matrix
 * to tridiagonal form (dsytrd), the forming of its orthogonal factor
 * (dorgtr) and the eigenvalues of the tridiagonal matrix (dsterf), on a
 * symmetric matrix of pseudo-random entries (the times do not depend on
 * them) allocated here, so that the floor needs no more than one n x n
 * array.  times: the three wall-clock times in seconds. */
#define USE_FC_LEN_T
#include <stdlib.h>
#include <time.h>
#include <R_ext/RS.h>
#include <R_ext/Lapack.h>
#ifndef FCONE
#define FCONE
#endif

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

void tridiag_floor(int *n, double *times, int *info) {
    int p = *n, lw = -1;
    double *a = malloc(sizeof(double) * (size_t)p * (size_t)p);
    unsigned long long st = 88172645463325252ULL;
    for (size_t j = 0; j < (size_t)p; ++j)
        for (size_t i = j; i < (size_t)p; ++i) {
            st ^= st << 13; st ^= st >> 7; st ^= st << 17;
            double v = (double)(st >> 11) / 9007199254740992.0 - 0.5;
            a[i + j * p] = v;
            a[j + i * p] = v;
        }
    char lo = 'L';
    double wq = 0.0;
    double *d = malloc(sizeof(double) * p), *e = malloc(sizeof(double) * p),
           *tau = malloc(sizeof(double) * p), *work;
    F77_CALL(dsytrd)(&lo, &p, a, &p, d, e, tau, &wq, &lw, info FCONE);
    lw = (int)wq;
    work = malloc(sizeof(double) * (lw > 1 ? lw : 1));
    double t0 = now();
    F77_CALL(dsytrd)(&lo, &p, a, &p, d, e, tau, work, &lw, info FCONE);
    double t1 = now();
    free(work);
    lw = -1;
    F77_CALL(dorgtr)(&lo, &p, a, &p, tau, &wq, &lw, info FCONE);
    lw = (int)wq;
    work = malloc(sizeof(double) * (lw > 1 ? lw : 1));
    double t2 = now();
    F77_CALL(dorgtr)(&lo, &p, a, &p, tau, work, &lw, info FCONE);
    double t3 = now();
    F77_CALL(dsterf)(&p, d, e, info);
    double t4 = now();
    times[0] = t1 - t0;
    times[1] = t3 - t2;
    times[2] = t4 - t3;
    free(work); free(d); free(e); free(tau); free(a);
}
