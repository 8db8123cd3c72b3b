// STUB: not yet implemented
#include "util/internal.h"

gcvcom_block gcvcom_ = {0.0, 0.0, 0.0, 0, 0};

extern "C" double dvl_(double *, double *, double *, int *, double *) { return 0.0; }
