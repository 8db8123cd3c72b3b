// fact_ -- integer factorial.
#include "util/internal.h"

extern "C" int fact_(int *n) {
    const int nn = *n;
    if (nn < 0) return 0;
    if (nn > 12) return -1;  // 13! does not fit in 32 bits
    int f = 1;
    for (int i = 2; i <= nn; ++i) f *= i;
    return f;
}
