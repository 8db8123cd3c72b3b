#!/bin/sh
# Copy the package sources into a build directory ($1), keeping object files
# already compiled there so that rebuilds are incremental.
set -eu
dest=$1
mkdir -p "$dest"
find "$dest" -type f ! -name '*.o' -delete
tar --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' -cf - . | tar -xf - -C "$dest"
