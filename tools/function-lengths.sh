#!/bin/sh
# The longest C++ function bodies of the engine, the R glue and the Python
# binding, in lines (first to last line of the definition), longest first:
#   sh tools/function-lengths.sh [how many, default 25]
# Needs Universal Ctags (for the end line of each definition).
cd "$(dirname "$0")/.." || exit 1
ctags -R --languages=C++ --kinds-C++=f --fields=+ne -o - src python/src 2>/dev/null |
  awk -F'\t' '{
    l = ""; e = ""
    for (i = 4; i <= NF; i++) {
      if ($i ~ /^line:/) l = substr($i, 6)
      if ($i ~ /^end:/) e = substr($i, 5)
    }
    if (l != "" && e != "") printf "%5d %s:%s %s\n", e - l + 1, $2, l, $1
  }' | sort -rn | head -n "${1:-25}"
