#!/usr/bin/env bash
# The programs as the packages carry them load the C library and nothing
# else: the C++ runtime (libstdc++, libgcc) is linked into them, so that a
# run does not pay for loading and relocating it.
#
#   bash runtime_libraries.sh READELF PROGRAM...
set -euo pipefail
readelf=$1
shift
status=0
for program in "$@"; do
  needed=$("$readelf" -dW "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  grep -qx 'libc\.so\.[0-9]*' <<<"$needed" || { echo "FAIL: $program does not load the C library"; status=1; }
  # The C library and its loader, ld-linux-x86-64.so.2 or ld64.so.1 as the
  # processor names it.
  others=$(grep -vx 'libc\.so\.[0-9]*\|ld[-_.a-z0-9]*\.so\.[0-9]*' <<<"$needed" || true)
  if [[ -n $others ]]; then
    echo "FAIL: $program loads, beside the C library: ${others//$'\n'/ }"
    status=1
  fi
done
((status == 0)) && echo "ok: the programs load only the C library"
exit "$status"
