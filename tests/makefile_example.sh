#!/usr/bin/env bash
# The example Makefile, as a reader would use it: examples/makefile built
# with the built tools, and what the loader prints, and the image, checked.
#
#   bash makefile_example.sh OPGRAB WORDFLIP
set -euo pipefail
opgrab=$1
wordflip=$2
example=$(cd "$(dirname "$0")/../examples/makefile" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/makefile.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$example/." "$work"
cd "$work"
# The example as the sources hold it: a reader who followed the README has
# built it in place, and make would find those files up to date.
make -s clean

make OPGRAB="$opgrab" WORDFLIP="$wordflip" >make.log 2>&1 || { cat make.log; exit 1; }
for run in "$opgrab -q listings/boot.list gen/boot.h boot" "$wordflip -q images/boot.bin gen/boot.le"; do
  grep -qxF "$run" make.log || { cat make.log; echo "make did not run: $run"; exit 1; }
done
./loader >got
printf '%s\n' 0a1b2c3d4e 1000000001 2f00c0ffee 3a000000ff 4b0000001f >want
diff -u want got
printf '\x44\x33\x22\x11\x88\x77\x66\x55' | cmp - gen/boot.le

# The rules run the tools with -q: a build that succeeds shows only the
# commands.
! grep -E 'Dornavik|Opening|opcodes found' make.log || { echo "the console in a successful build"; exit 1; }

# Made again only when a listing changes; a listing without opcodes fails
# the build, every time, with the earlier header kept or none made, even
# without .DELETE_ON_ERROR, and the log shows the whole console and why.
make OPGRAB="$opgrab" WORDFLIP="$wordflip" -q || { echo "not up to date after a build"; exit 1; }
sed -i '/^\.DELETE_ON_ERROR:/d' Makefile
cp gen/boot.h boot.h.before
echo '; nothing here' >listings/boot.list
for kept in yes no; do
  ! make OPGRAB="$opgrab" WORDFLIP="$wordflip" >make.log 2>&1 || { echo "built without opcodes"; exit 1; }
  ! make OPGRAB="$opgrab" WORDFLIP="$wordflip" >make.log 2>&1 || { echo "second build without opcodes"; exit 1; }
  grep -qx 'Opening output file \[gen/boot.h\]...' make.log || { cat make.log; exit 1; }
  grep -qx 'ERROR! 0 opcodes found in input file.' make.log || { cat make.log; exit 1; }
  if [[ $kept == yes ]]; then
    cmp gen/boot.h boot.h.before || { echo "the earlier header changed"; exit 1; }
    rm gen/boot.h
  else
    [[ ! -e gen/boot.h ]] || { echo "a header was made without opcodes"; exit 1; }
  fi
done

# A malformed field shows by file and line.
printf '.1 0a1b2c3d4e\n.2 0a1b2c3d\n' >listings/boot.list
! make OPGRAB="$opgrab" WORDFLIP="$wordflip" >make.log 2>&1 || { echo "built with a malformed field"; exit 1; }
grep -qx 'listings/boot.list:2: incomplete opcode field' make.log || { cat make.log; exit 1; }

# A listing whose name no compiler takes for an array fails the build,
# saying why, and makes no header.
printf '.1 0a1b2c3d4e\n' >listings/boot.list
cp listings/boot.list listings/boot-rom.list
! make OPGRAB="$opgrab" WORDFLIP="$wordflip" >make.log 2>&1 || { echo "built with the array boot-rom"; exit 1; }
grep -qxF "opgrab: array name \"boot-rom\": '-' can't be in a C or C++ name" make.log || { cat make.log; exit 1; }
[[ ! -e gen/boot-rom.h ]] || { echo "a header was made for boot-rom"; exit 1; }
echo "ok: the example Makefile"
