// arg_guard.h -- the checks by which an exported routine refuses counts and
// leading dimensions that cannot describe its arrays, before it reads or
// writes any of them.
//
// A count is usable when it is >= 0 (NA_integer_ from R is INT_MIN, so it
// fails too).  A leading dimension is usable for a matrix of `rows` rows and
// `cols` columns when it is at least the number of rows (and 1); for a
// matrix without columns, which is never addressed, when it is >= 0.
#ifndef VANDREL_ARG_GUARD_H
#define VANDREL_ARG_GUARD_H

#include <initializer_list>

namespace vd {

// The 1-based position of the first negative count among (position, value)
// pairs, 0 when every one is usable.
struct Arg {
    int pos;
    long long value;
};

inline int first_negative(std::initializer_list<Arg> counts) {
    for (const Arg &a : counts)
        if (a.value < 0) return a.pos;
    return 0;
}

// The position of the first leading dimension below its rows, 0 when every
// one holds its matrix: entries are (position of ld, ld, rows, cols).
struct Lead {
    int pos;
    long long ld, rows, cols;
};

inline int first_short_lead(std::initializer_list<Lead> leads) {
    for (const Lead &l : leads)
        if (l.ld < 0 || (l.cols > 0 && (l.ld < l.rows || l.ld < 1))) return l.pos;
    return 0;
}

}  // namespace vd

#endif  // VANDREL_ARG_GUARD_H
