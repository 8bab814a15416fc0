# Shared by the end-to-end scripts: runs one case against a built program
# and compares exact bytes.
#
#   bash SCRIPT CASE PROGRAM [EMULATOR...]
#
# Each case is a function case_NAME in SCRIPT. It runs in a scratch
# directory of its own. Exit status 0: passed, 77: skipped, else failed.

set -u

case_name=$1
program=$2
shift 2
emulator=("$@")

# A Windows build writes text files and the console with CR LF.
windows=false
[[ $program == *.exe ]] && windows=true

work=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

skip() {
  echo "SKIP: $*"
  exit 77
}

posix_only() {
  $windows && skip "$* is POSIX only; the Windows build has no such thing"
  return 0
}

# Runs the program with the given arguments; keeps stdout, stderr, status.
run() {
  "${emulator[@]}" "$program" "$@" >stdout.raw 2>stderr.raw </dev/null
  status=$?
  fold_console stdout.raw >stdout
  fold_console stderr.raw >stderr
}

fold_console() {
  if $windows; then sed 's/\r$//' "$1"; else cat "$1"; fi
}

# compare NAME ACTUAL_FILE EXPECTED_FILE
compare() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs"
    echo "--- expected"; od -c "$3" | head -40
    echo "--- actual"; od -c "$2" | head -40
  fi
}

expect_status() {
  [[ $status == "$1" ]] || fail "exit status $status, expected $1"
}

expect_stdout() {
  printf '%s' "$1" >expected.out
  compare stdout stdout expected.out
}

expect_stderr() {
  printf '%s' "$1" >expected.err
  compare stderr stderr expected.err
}

# expect_text_file PATH TEXT: a file written through a text stream.
expect_text_file() {
  printf '%s' "$2" >expected.lf
  expect_text_file_like "$1" expected.lf
}

# expect_text_file_like PATH FILE: the same, the text given as a file with
# LF line ends (it may hold any bytes, NUL included).
expect_text_file_like() {
  if $windows; then sed 's/$/\r/' "$2" >expected.file; else cp "$2" expected.file; fi
  [[ -f $1 ]] || { fail "$1 was not written"; return; }
  compare "$1" "$1" expected.file
}

# A folder for sparse files of several GiB: memory-backed where there is
# one, so that reading their holes costs no disk.
huge_dir() {
  if [[ -d /dev/shm && -w /dev/shm ]]; then
    mktemp -d /dev/shm/e2e-huge.XXXXXX
  else
    mkdir -p huge && echo "$PWD/huge"
  fi
}

expect_no_file() {
  [[ ! -e $1 ]] || fail "$1 exists but should not"
}

finish() {
  if ! declare -F "case_$case_name" >/dev/null; then
    echo "no such case: $case_name"
    exit 2
  fi
  "case_$case_name"
  ((failures == 0)) || exit 1
  echo "ok: $case_name"
}
