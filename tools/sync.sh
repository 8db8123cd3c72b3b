#!/bin/sh
# Copy the package sources into a build directory ($1), keeping object files
# already compiled there so that rebuilds are incremental.  R's build rules
# know nothing of headers, so when any header has changed since the last
# copy every object file is dropped and the library is rebuilt whole.
set -eu
dest=$1
mkdir -p "$dest"
sum=$(find src include -name '*.h' -type f | LC_ALL=C sort | xargs cat | cksum)
stamp=$dest.headers
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
  find "$dest" -name '*.o' -type f -delete
fi
find "$dest" -type f ! -name '*.o' -delete
tar --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' -cf - . | tar -xf - -C "$dest"
printf '%s\n' "$sum" > "$stamp"
