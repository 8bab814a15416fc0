#!/usr/bin/env bash
# The installed tree's pkg-config file, as a Makefile uses it: the build
# folder installed into a scratch prefix, its programs found by
# `pkg-config --variable`, in place and after the tree has moved, with the
# example Makefile taking them from it.
#
#   bash pkg_config.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
example=$(cd "$(dirname "$0")/../examples/makefile" && pwd)
command -v pkg-config >/dev/null || { echo "SKIP: pkg-config not found"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pkg-config.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

# check TREE: the programs that the .pc under TREE names are TREE's, and run.
check() {
  local tree=$1 pc tool path
  pc=$(cd "$tree" && find . -path '*/pkgconfig/opgrab-wordflip.pc')
  pc=${pc#./}
  [[ -n $pc ]] || fail "no opgrab-wordflip.pc under $tree"
  # Only this tree's files: not a .pc that a package put in /usr.
  export PKG_CONFIG_LIBDIR=$tree/${pc%/opgrab-wordflip.pc} PKG_CONFIG_PATH=
  [[ $(pkg-config --modversion opgrab-wordflip) == "$version" ]] ||
    fail "$tree: version $(pkg-config --modversion opgrab-wordflip), not $version"
  for tool in opgrab wordflip; do
    path=$(pkg-config --variable=$tool opgrab-wordflip)
    [[ $(realpath "$path") == "$(realpath "$tree/bin/$tool")" ]] ||
      fail "$tree: pkg-config names $path for $tool"
    "$path" --version >/dev/null || fail "$tree: $path does not run"
  done
  # The example as the sources hold it: a reader who followed the README
  # has built it in place, and make would find those files up to date.
  rm -rf "$work/make" && cp -R "$example/." "$work/make" && make -s -C "$work/make" clean
  # As a Makefile of one's own would say it: OPGRAB := $(shell pkg-config ...)
  make -C "$work/make" 'OPGRAB=$(shell pkg-config --variable=opgrab opgrab-wordflip)' \
    'WORDFLIP=$(shell pkg-config --variable=wordflip opgrab-wordflip)' >"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; fail "$tree: make"; }
  grep -qF "$tree/" "$work/make.log" || { cat "$work/make.log"; fail "$tree: make ran other programs"; }
  (cd "$work/make" && ./loader) >"$work/got"
  printf '%s\n' 0a1b2c3d4e 1000000001 2f00c0ffee 3a000000ff 4b0000001f >"$work/want"
  diff -u "$work/want" "$work/got" || fail "$tree: the loader's values differ"
  printf '\x44\x33\x22\x11\x88\x77\x66\x55' | cmp - "$work/make/gen/boot.le" || fail "$tree: image"
}

check "$work/prefix"
# Unpacked or moved anywhere, deeper or not, the file still names its own tree.
mkdir -p "$work/moved/one/level/deeper"
mv "$work/prefix" "$work/moved/one/level/deeper/tree"
check "$work/moved/one/level/deeper/tree"
echo "ok: pkg-config names the installed programs, in place and moved"
