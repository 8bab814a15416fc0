# Shared by the end-to-end scripts: runs one case against a built program
# and compares exact bytes.
#
#   bash SCRIPT CASE PROGRAM [EMULATOR...]
#
# Each case is a function case_NAME in SCRIPT. It runs in a scratch
# directory of its own. Exit status 0: passed, 77: skipped, else failed.

# Not -e nor pipefail: a case runs the program to see it fail, and checks
# each status itself.
set -u

# The folder of the scripts, and so of the sources, taken before the case
# leaves for its scratch folder.
sources=$(cd "$(dirname "$0")/.." && pwd)
case_name=$1
program=$2
shift 2
emulator=("$@")
# The tool's own name, whatever copy of it a case runs.
tool_name=$(basename "$program" .exe)

# A Windows build writes text files and the console with CR LF.
windows=false
[[ $program == *.exe ]] && windows=true
# A Linux build for another processor runs under qemu-user: one process that
# passes the program's signals, exit status and system calls through to the
# host.
emulated=false
[[ $windows == false && ${#emulator[@]} -gt 0 ]] && emulated=true

# The scratch folder keeps, in .case/, who runs the case (its pid and start
# time) and what it made outside the folder (mounts, loop devices), one
# command a line, as undo() runs them: a case killed before it could undo
# them is undone by the next case to start (sweep_killed_cases).
tmp_root=${TMPDIR:-/tmp}

# process_id PID: the pid and start time that name the process PID for as
# long as it runs; nothing once it has ended.
process_id() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  read -r -a fields <<<"${stat##*) }"
  printf '%s %s' "$1" "${fields[19]}"
}

# undo_journal FILE: runs the commands of FILE, last first. Each is one
# line made by printf %q, so that any path comes back whole.
undo_journal() {
  local lines i
  [[ -f $1 ]] || return 0
  mapfile -t lines <"$1"
  for ((i = ${#lines[@]} - 1; i >= 0; i--)); do eval "${lines[i]}"; done
}

# Folders of cases that ended without their EXIT trap (SIGKILL, a lost
# machine): ours, with a record, whose process is gone. Only the first case
# to claim one (mkdir is atomic) undoes it.
sweep_killed_cases() {
  local dir owner
  for dir in "$tmp_root"/e2e.*/; do
    dir=${dir%/}
    [[ -O $dir && -f $dir/.case/pid && ! -L $dir ]] || continue
    read -r owner <"$dir/.case/pid" || continue
    [[ $(process_id "${owner%% *}") == "$owner" ]] && continue
    mkdir "$dir/.case/swept" 2>/dev/null || continue
    echo "note: undoing $dir, left by a case that was killed"
    (cd / && undo_journal "$dir/.case/undo") >/dev/null 2>&1
    chmod -R u+w "$dir" 2>/dev/null
    rm -rf "$dir"
  done
}
sweep_killed_cases

work=$(mktemp -d "$tmp_root/e2e.XXXXXX")
mkdir "$work/.case" && { process_id $$; echo; } >"$work/.case/pid" || exit 1
undo() { undo_journal "$work/.case/undo"; }
# A process the case left running (a writer blocked on a FIFO, a run it
# gave up on) would hold CTest's pipes open: it is ended first.
end_jobs() {
  local job
  for job in $(jobs -p); do kill -s KILL "$job" 2>/dev/null; done
}
watcher_pid=
clean_up() {
  [[ -n $watcher_pid ]] && kill -s KILL "$watcher_pid" 2>/dev/null
  end_jobs
  undo
  cd / || return
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap clean_up EXIT
# Ended by a signal (its own time limit, below, which says so in
# .case/late), the EXIT trap still undoes the case.
trap 'cat "$work/.case/late" 2>/dev/null; exit 1' HUP INT TERM
cd "$work" || exit 1

# descendants PID [BUT]: every process under PID, however deep, one a
# line; none of BUT and those under it.
descendants() {
  local file line fields i parent=() below=("$1")
  for file in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$file" || continue
    read -r -a fields <<<"${line##*) }"
    parent[${line%% *}]=${fields[1]}
  done
  for ((i = 0; i < ${#below[@]}; i++)); do
    for file in "${!parent[@]}"; do
      [[ ${parent[file]} == "${below[i]}" && $file != "${2-}" ]] && below+=("$file") && echo "$file"
    done
  done
}

# The case's own time limit, short of CTest's: CTest ends a test by
# SIGKILL, which runs no trap, so a case must end first, by its own words,
# and undo what it made. Past it, this watcher ends the case, and whatever
# it waits for (its own processes only), so that the case sees the signal.
# It holds none of CTest's pipes, and goes within a second of the case,
# however the case ends.
case_seconds=${OPGRAB_WORDFLIP_CASE_SECONDS:-}
if [[ -n $case_seconds ]]; then
  mkfifo "$work/.case/clock" || exit 1
  case_process=$(process_id $$)
  (
    trap - HUP INT TERM EXIT
    # Reads that nothing answers: no process of its own to outlive this one.
    exec 3<>"$work/.case/clock"
    for ((left = case_seconds; left > 0; left--)); do
      read -r -t 1 -u 3
      [[ $(process_id $$) == "$case_process" ]] || exit 0
    done
    echo "FAIL: $case_name: not done within the case's ${case_seconds}s (ended)" >"$work/.case/late"
    kill -s TERM $$
    watcher=$BASHPID
    # shellcheck disable=SC2046 # one pid a word
    kill -s KILL $(descendants $$ "$watcher")
  ) </dev/null >/dev/null 2>&1 &
  # Out of the case's jobs: its own wait and %N don't see it.
  watcher_pid=$!
  disown "$watcher_pid"
fi

failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

skip() {
  echo "SKIP: $*"
  exit 77
}

# not_on_windows REASON: skips the case in the Windows build.
not_on_windows() {
  $windows && skip "$*"
  return 0
}

# not_emulated REASON: skips the case under qemu-user, for REASON.
not_emulated() {
  $emulated && skip "$*"
  return 0
}

# quietly COMMAND [ARG...]: COMMAND, without its complaints (an undo step
# that the case may have done itself).
quietly() { "$@" 2>/dev/null; }

# backing_key FILE: FILE as a loop device names what it reads: its inode
# and device.
backing_key() { stat -L -c '%i %Hd:%Ld' "$1"; }

# detach_loop DEVICE KEY: detaches the loop device DEVICE while it still
# reads the file of KEY (backing_key): one that a case made and someone
# else took since is left alone.
detach_loop() {
  local inode device
  read -r inode device < <(losetup -n -O BACK-INO,BACK-MAJ:MIN "$1" 2>/dev/null)
  [[ "$inode $device" == "$2" ]] && losetup -d "$1"
}

# at_exit COMMAND [ARG...]: runs COMMAND with its ARGs when the case ends,
# however it ends; kept quoted, so that a path with a space stays one.
at_exit() {
  local line
  printf -v line '%q ' "$@"
  printf '%s\n' "$line" >>"$work/.case/undo" || { echo "can't keep the undo step: $line"; exit 1; }
}

# run [-u UID] ARGS...: runs the program with ARGS (as user UID, when
# given); keeps stdout, stderr, status.
run() {
  local as=()
  if [[ ${1-} == -u ]]; then
    as=(setpriv --reuid="$2" --regid="$2" --clear-groups --)
    shift 2
  fi
  "${as[@]}" "${emulator[@]}" "$program" "$@" >stdout.raw 2>stderr.raw </dev/null
  status=$?
  # Every failure of the tools has a message: a silent one is Wine's.
  if $windows && ((status != 0)) && [[ ! -s stdout.raw && ! -s stderr.raw ]]; then
    echo "note: status $status and no output at all: Wine may not have started $program"
  fi
  fold_console stdout.raw >stdout
  fold_console stderr.raw >stderr
}

fold_console() {
  if $windows; then sed 's/\r$//' "$1"; else cat "$1"; fi
}

# words ERROR [WINDOWS]: the system's own words for ERROR, an errno name,
# as the program's platform gives them; WINDOWS where Windows says it
# otherwise than the table below.
words() {
  if ! $windows; then
    LC_ALL=C perl -MPOSIX -e 'print strerror(POSIX->can($ARGV[0])->())' "$1"
  elif (($# > 1)); then
    printf '%s' "$2"
  else
    case $1 in
      ENOENT) printf 'File not found' ;;
      EACCES | EISDIR) printf 'Access denied' ;;
      ENOSPC) printf 'Disk full' ;;
      *) printf 'no words for %s on Windows' "$1" ;;
    esac
  fi
}

# explains PATH WHY: the line that says why a run failed.
explains() { printf '%s: %s: %s\n' "$tool_name" "$1" "$2"; }

# ends_with_reason ARGS...: the run fails, and its last line, on standard
# error and where both streams meet, is its reason, naming the tool.
ends_with_reason() {
  local last
  run "$@"
  expect_status 1
  last=$(tail -n 1 stderr)
  [[ $last == "$tool_name: "* ]] || fail "$*: standard error ends with: $last"
  "${emulator[@]}" "$program" "$@" >both.raw 2>&1 </dev/null
  [[ $(fold_console both.raw | tail -n 1) == "$last" ]] ||
    fail "$*: the console ends with: $(fold_console both.raw | tail -n 1)"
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

# as_text FILE: FILE, given with LF line ends, as a text stream of the
# program's platform writes it.
as_text() {
  if $windows; then sed 's/$/\r/' "$1"; else cat "$1"; fi
}

# expect_text_file PATH TEXT: a file written through a text stream.
expect_text_file() {
  printf '%s' "$2" >expected.lf
  as_text expected.lf >expected.file
  [[ -f $1 ]] || { fail "$1 was not written"; return; }
  compare "$1" "$1" expected.file
}

# What each tool makes, worked out apart from it, for the scripts of both.
# The version is the build's: CMake gives it to every test.
tool_version=${OPGRAB_WORDFLIP_VERSION:?the test runs through ctest, which sets OPGRAB_WORDFLIP_VERSION}
opgrab_banner=$'\nDornavik .LIST File to .H File Translator Utility Version '"$tool_version"$' for Kelvra\nCopyright (c) Dornavik. All rights reserved.\n'

# opgrab_opening IN OUT: opgrab's console up to the opening of both files.
opgrab_opening() {
  printf '%s' "${opgrab_banner}Opening input file [$1]..."$'\n'"Opening output file [$2]..."
}

# wordflip_model FILE: the output as wordflip must make it: drop 32 bytes,
# then reverse each whole little-endian word.
wordflip_model() { perl -0777 -ne 'print pack("N*", unpack("V*", substr($_, 32)))' "$1"; }

# A folder for sparse files of several GiB: memory-backed where there is
# one, so that reading their holes costs no disk.
huge_dir() {
  if [[ -d /dev/shm && -w /dev/shm ]]; then
    mktemp -d /dev/shm/e2e-huge.XXXXXX
  else
    mkdir -p huge && echo "$PWD/huge"
  fi
}

# How long a case waits at one step (for a FIFO's reader, for a run to
# end, for a write into a pipe) before it fails: CTest sets it, scaled for
# the emulator (cmake/TestTimes.cmake).
step_seconds=${OPGRAB_WORDFLIP_STEP_SECONDS:-20}

# ended PID: true once the process PID has ended, waited for or not.
ended() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 0
  [[ $state == [ZX]* ]]
}

# within COMMAND...: runs COMMAND every 0.05 s until it succeeds, for up
# to step_seconds; false if it never did.
within() {
  local i
  for ((i = 0; i < step_seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  "$@"
}

# within_limit PID: waits up to step_seconds for PID to end; false if it
# is still running then.
within_limit() { within ended "$1"; }

# step_failed STEP PID [FILE...]: ends the case at STEP, saying whether the
# run PID had ended, with its status, and what it printed into FILE...
step_failed() {
  local step=$1 run=$2 file
  shift 2
  if ended "$run"; then
    wait "$run" 2>/dev/null
    fail "$step: the program had ended, status $?"
  else
    kill -s KILL "$run" 2>/dev/null
    wait "$run" 2>/dev/null
    fail "$step: not done after ${step_seconds}s; the program was still running (now killed)"
  fi
  for file in "$@"; do
    if [[ -s $file ]]; then
      echo "--- the program printed into $file:"
      head -c 4000 "$file"
    else
      echo "--- the program printed nothing into $file"
    fi
  done
  exit 1
}

# wait_for PID STEP [FILE...]: waits for the run PID to end, and sets
# status; past the limit the case ends at STEP (see step_failed).
wait_for() {
  within_limit "$1" || step_failed "$2" "$1" "${@:3}"
  wait "$1"
  status=$?
}

# open_fifo FD FIFO STEP PID [FILE...]: opens FIFO for writing as
# descriptor FD, once the run PID opens it to read. If PID ends first, or
# does not open it within the limit, a watcher marks that and opens it
# instead, and the case ends at STEP.
open_fifo() {
  local fd=$1 fifo=$2 step=$3 watcher mark=$work/.no-reader
  shift 3
  (within_limit "$1"; : >"$mark"; exec 9<"$fifo") </dev/null >/dev/null 2>&1 &
  watcher=$!
  eval "exec $fd>\"\$fifo\""
  # SIGKILL: a watcher just started may still run the case's own traps.
  { kill -s KILL "$watcher" && wait "$watcher"; } 2>/dev/null
  if [[ -e $mark ]]; then
    rm -f "$mark"
    eval "exec $fd>&-"
    step_failed "$step" "$@"
  fi
}

# write_within STEP PID [FILE...] -- COMMAND...: runs COMMAND, which
# writes into a pipe that the run PID reads, within the limit; if it
# can't, or the pipe closes before all is written, the case ends at STEP.
write_within() {
  local step=$1 run=$2 files=() writer
  shift 2
  while [[ $1 != -- ]]; do files+=("$1"); shift; done
  shift
  ("$@") </dev/null &
  writer=$!
  if ! within_limit "$writer"; then
    kill -s KILL "$writer"
    wait "$writer" 2>/dev/null
    step_failed "$step" "$run" "${files[@]}"
  fi
  wait "$writer" || step_failed "$step (the pipe closed)" "$run" "${files[@]}"
}

# lock_key FILE: FILE as the kernel's table of locks names it, whatever
# its device: ":INODE". The table's device is its file system's, which
# only the mount table tells (not always the file's own: overlays, btrfs),
# and a chroot or a container sees no mount table of its root. The case's
# own file, made in its scratch folder, is the only one of that inode
# that it locks.
lock_key() { printf ':%d' "$(stat -c %i "$1")"; }

# lock_seen KEY held|waiting: true if the table of locks shows a lock held
# on KEY, or a run waiting for one.
lock_seen() {
  if [[ $2 == waiting ]]; then
    grep -q -- "-> .*:[0-9a-f]*$1 " /proc/locks
  else
    grep -v -- '->' /proc/locks | grep -q ":[0-9a-f]*$1 "
  fi
}
lock_seen_or_ended() { lock_seen "$1" "$2" || ended "$3"; }

# wait_for_lock FILE held|waiting STEP PID [FILE...]: waits, within the
# limit, until the table shows that of FILE; else (or once the run PID has
# ended) the case ends at STEP (see step_failed).
wait_for_lock() {
  local key
  key=$(lock_key "$1")
  within lock_seen_or_ended "$key" "$2" "$4"
  lock_seen "$key" "$2" || step_failed "${@:3}"
}

# Starts the program in the background on the listing or input in.fifo
# (made here), followed by ARGS, as a foreground run would have it: a plain
# background job of a script ignores SIGINT. The case writes to the FIFO
# through descriptor 3. Sets pid.
start_on_fifo() {
  [[ -p in.fifo ]] || mkfifo in.fifo
  set -m
  "${emulator[@]}" "$program" in.fifo "$@" >stdout.raw 2>stderr.raw </dev/null &
  pid=$!
  set +m
  open_fifo 3 in.fifo "opening in.fifo to write" "$pid" stdout.raw stderr.raw
}

# Sends signal SIG to the run that start_on_fifo began and waits for it to
# end, 60 s at most; sets status.
interrupt() {
  kill -s "$1" "$pid" || { fail "could not send SIG$1"; kill -s KILL "$pid"; }
  wait_for "$pid" "waiting for the run to end on SIG$1" stdout.raw stderr.raw
  exec 3>&-
}

# The signals that clean up, as the manual lists them for users
# (man/safety.man.in, between its "signals:" markers), and the status such
# a run ends with: the shell's 128 + the signal's number. Wine turns SIGINT
# into Ctrl-C, the only one that Windows has, and passes on the low byte of
# its status, STATUS_CONTROL_C_EXIT (0xC000013A). Bash calls SIGPOLL SIGIO;
# of the real-time signals, the first and the last stand for all.
manual_signals() {
  local marker='^\.\\" signals:'
  sed -n "/$marker $1/,/$marker/p" "$sources/man/safety.man.in" |
    grep -v '^\.' | grep -o 'SIG[A-Z0-9]*' |
    sed 's/^SIG//; s/^POLL$/IO/' | tr '\n' ' '
}
ending_signals() {
  if $windows; then echo INT; else manual_signals ending; fi
}
crash_signals() {
  $windows || manual_signals crash
}
signal_status() {
  if $windows; then echo $((0xC000013A & 0xFF)); else echo $((128 + $(kill -l "$1"))); fi
}

# memory_scan OUTPUT EXPECTED ARGS...: runs the program under address-space
# limits from just below the lowest at which it starts (no status 126 or
# more) up to 2 MiB above. At every limit the old OUTPUT must be untouched
# (status 1), or the run must have succeeded with OUTPUT exactly EXPECTED.
# A run that fails says it is out of memory, in the system's words, of the
# input ARGS names first (or of nothing, before it names one); some limit
# must fail it there.
memory_scan() {
  local output=$1 expected=$2 low kb said_of_input=false
  local of_input of_nothing
  of_input=$(printf '%s: %s: %s' "$tool_name" "$3" "$(words ENOMEM)")
  of_nothing=$(printf '%s: %s' "$tool_name" "$(words ENOMEM)")
  shift 2
  if grep -qa __asan_init "$program"; then
    skip "address-space limits don't apply under AddressSanitizer"
  fi
  not_emulated "qemu-user can't show address-space limits (ulimit -v): its own 128 MiB code cache and the program share one address space"
  printf 'precious old output\n' >old
  for ((low = 1024; low < 65536; low += 256)); do
    (ulimit -v $low; "$program") >/dev/null 2>&1 </dev/null
    (($? < 126)) && break
  done
  for ((kb = low - 256; kb <= low + 2048; kb += 16)); do
    cp old "$output"
    (ulimit -v $kb; "$program" "$@") >stdout 2>stderr </dev/null
    status=$?
    # Below the lowest start the program may not start at all: the loader
    # gives up (127), or a statically linked program dies by SIGSEGV in its
    # C library's start-up, before main.
    ((kb < low && status == 128 + 11)) && status=127
    case $status in
      0) cmp -s "$output" "$expected" || fail "$kb KiB: succeeded with a wrong output" ;;
      1 | 127) cmp -s "$output" old || fail "$kb KiB: status $status, old output touched" ;;
      *) fail "$kb KiB: status $status" ;;
    esac
    if ((status == 1)); then
      said_out_of_memory "$kb KiB" "$of_input" "$of_nothing"
      [[ $(tail -n 1 stderr) == "$of_input" ]] && said_of_input=true
    fi
  done
  $said_of_input || fail "no limit failed the run after it opened its input"
}

# expect_only_files NAME...: the folder holds these (and the case's own
# console files), and nothing left beside them.
expect_only_files() {
  local left
  left=$(ls -A | grep -vxE '\.case|std(out|err)(\.raw)?|expected\..*|before\..*|in\.fifo' | sort | tr '\n' ' ')
  [[ $left == "${*:+$* }" ]] || fail "the folder holds: $left(expected: $* )"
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

# ---------------------------------------------------------------------------
# The table for the cases of the output_*_e2e.sh scripts, which run
# against either tool: each tool's arguments, data and messages.
#
#   tool_extra             the arguments after IN and OUT
#   run_tool [-u UID] IN OUT  runs the tool on IN, writing OUT
#   make_input FILE N      a valid input of about N units
#   make_expected IN FILE  the output the tool must make of IN
#   feed_input             more than a pipe holds of valid input, to fd 3
#   said WHAT IN OUT [WHY] checks the console for is_input, write_failed,
#                          open_failed, read_failed, and the line that says
#                          WHY (for is_input, "it is the input file" unless
#                          given)
#   console_status         the status of a complete run whose console was
#                          closed: 1 where the tool has something to say
#   said_into FILE IN OUT  appends to FILE what the tool says when OUT
#                          names its own standard output; false for a tool
#                          that writes its output there
#   said_out_of_memory WHERE OF_INPUT OF_NOTHING
#                          checks the console of a run out of memory: the
#                          reason is one of the two lines given
#   empty_input_kept       true for a tool that refuses an empty input,
#                          leaving the output; false: the output is empty

run_tool() { run "$@" "${tool_extra[@]}"; }

# The program as the cases start it by hand, and as nobody, where they set
# its descriptors or put it in the background themselves: made again when
# open_to_nobody copies the program.
name_the_tool() {
  tool=("${emulator[@]}" "$program")
  # shellcheck disable=SC2034 # for the output_*_e2e.sh cases
  tool_as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups -- "${tool[@]}")
}
name_the_tool

case $tool_name in
  opgrab)
    tool_extra=(ops)
    make_input() { for ((i = 1; i <= $2; i++)); do printf '.%d 0a1b2c3d4e\n' "$i"; done >"$1"; }
    make_expected() {
      {
        printf 'const int ops[] = {\n'
        grep '^\.[0-9]' "$1" | sed 's/.*/\t\t0x1b2c3d4e,\n\t\t0x0a,/'
        printf '\t\t};\n'
      } >expected.lf
      as_text expected.lf >"$2"
    }
    feed_input() { printf '.1 0a1b2c3d4e\n%.0s' {1..8000} >&3; }
    said() {
      local line path=$3
      case $1 in
        is_input) line="Output file [$3] is the input file" ;;
        write_failed) line="Output file [$3] write failed" ;;
        open_failed) line="Output file [$3] open failed" ;;
        read_failed) line="Input file [$2] read failed" path=$2 ;;
      esac
      expect_stdout "$(opgrab_opening "$2" "$3")"$'\n'"$line"$'\n'
      expect_stderr "$(explains "$path" "${4:-it is the input file}")"$'\n'
    }
    console_status=1
    # "Out of memory" ends the console; the reason is on standard error.
    said_out_of_memory() {
      [[ $(tail -n 1 stdout) == "Out of memory" ]] || fail "$1: no Out of memory: $(cat stdout)"
      [[ $(cat stderr) == "$2" || $(cat stderr) == "$3" ]] || fail "$1: $(cat stderr)"
    }
    empty_input_kept=true
    said_into() {
      printf '%s\n' "$(opgrab_opening "$2" "$3")" "Output file [$3] is the standard output" >expected.lf
      as_text expected.lf >expected.said
      cat expected.said >>"$1"
    }
    ;;
  wordflip)
    tool_extra=()
    make_input() { head -c $((32 + 16 * $2)) /dev/urandom >"$1"; }
    make_expected() { wordflip_model "$1" >"$2"; }
    feed_input() { head -c 100000 /dev/zero >&3; }
    said() {
      local why=${4:-it is the input file}
      case $1 in
        is_input) expect_stderr "Can't write '$3': it is the input file"$'\n'"$(explains "$3" "$why")"$'\n' ;;
        write_failed) expect_stderr "Can't write '$3'"$'\n'"$(explains "$3" "$why")"$'\n' ;;
        open_failed) expect_stderr "Can't open '$3'"$'\n'"$(explains "$3" "$why")"$'\n' ;;
        read_failed) expect_stderr "Can't read '$2'"$'\n'"$(explains "$2" "$why")"$'\n' ;;
      esac
    }
    # shellcheck disable=SC2034 # for the output_*_e2e.sh cases
    console_status=0
    said_out_of_memory() {
      local why
      why=$(tail -n +2 stderr)
      [[ $(head -n 1 stderr) == "Out of memory" ]] || fail "$1: no Out of memory: $(cat stderr)"
      [[ $why == "$2" || $why == "$3" ]] || fail "$1: $why"
    }
    # shellcheck disable=SC2034 # for the output_*_e2e.sh cases
    empty_input_kept=false
    said_into() { false; }
    ;;
  *)
    echo "no table for $program"
    exit 2
    ;;
esac

# feed: the table's input into the run that start_on_fifo began.
feed() { write_within "writing into in.fifo" "$pid" stdout.raw stderr.raw -- feed_input; }

# Leaves OUT holding old text, remembered in before.out; "none": no OUT.
earlier_output() {
  rm -f "$1"
  [[ $2 == none ]] && return
  printf 'the earlier output\n' >"$1"
  cp "$1" before.out
}

# OUT is as earlier_output left it.
expect_as_before() {
  if [[ $2 == none ]]; then
    expect_no_file "$1"
  else
    compare "$1 (kept)" "$1" before.out
  fi
}

# open_to_nobody [FILE...]: lets nobody into the case's folder, to read
# FILE and run a copy of the program (its build folder may be closed to
# others).
open_to_nobody() {
  if [[ $program != "$work/tool" ]]; then
    cp "$program" "$work/tool" && chmod 755 "$work/tool" "$work"
    program=$work/tool
    name_the_tool
  fi
  (($# == 0)) || chmod a+r "$@"
}

# own_mount_namespace: skips the case, saying why, where it can have no
# mount namespace of its own to unmount in (a chroot whose root is no
# mount point, a container without the privilege).
own_mount_namespace() {
  not_on_windows "Windows has no mounts"
  [[ $(id -u) == 0 ]] || skip "mounts need root"
  command -v unshare >/dev/null || skip "no unshare for a mount namespace of the case's own"
  local why
  why=$(unshare -m --propagation private true 2>&1) ||
    skip "no mount namespace of its own here: $why"
}

# without_sys: no_sys becomes a command that runs its arguments with /sys
# left out, or ends with status 99 where it can't be. Skips where the case
# can have no mount namespace of its own (a chroot whose root is no mount
# point, a container without the privilege).
without_sys() {
  own_mount_namespace
  # shellcheck disable=SC2016,SC2034 # the inner shell's arguments; the caller's local
  no_sys=(unshare -m --propagation private -- sh -c \
    'umount -l /sys 2>/dev/null && ! [ -e /sys/dev/block ] || exit 99; exec "$@"' sh)
}

# nobody_needed: skips the case, saying why, where it can't run the program
# as nobody.
nobody_needed() {
  not_on_windows "Wine can't run a program as another user (setpriv)"
  [[ $(id -u) == 0 ]] || skip "runs as nobody need root to start them"
  command -v setpriv >/dev/null || skip "no setpriv to run as nobody"
  setpriv --reuid=65534 --regid=65534 --clear-groups -- true 2>/dev/null ||
    skip "no privilege here to run as nobody"
  # Its private copies go to the temporary folder, as they would for any
  # user: one closed to others is no place for them.
  setpriv --reuid=65534 --regid=65534 --clear-groups -- test -w "$tmp_root" -a -x "$tmp_root" ||
    skip "nobody can't write the temporary folder, $tmp_root"
}

# runs_as_nobody: true where nobody_needed would not skip, for a case
# whose last part runs as nobody.
runs_as_nobody() { (nobody_needed) >/dev/null; }

# whole_sectors FILE: pads FILE to whole sectors with newlines, so that a
# loop device on it reads all of it and nothing else.
whole_sectors() {
  local size
  size=$(stat -c %s "$1")
  head -c $(((512 - size % 512) % 512)) /dev/zero | tr '\0' '\n' >>"$1"
}

# pin FILE: mounts FILE on itself until the case ends, so that no rename
# can replace it: it is written in place, copied over.
pin() {
  mount --bind "$1" "$1" 2>/dev/null || skip "no bind mount here"
  at_exit quietly umount "$PWD/$1"
}

# loop_on FILE: sets loop to a new loop device on FILE, undone when the case
# ends, or skips the case.
loop_on() {
  not_on_windows "Windows has no loop devices (losetup)"
  [[ $(id -u) == 0 ]] || skip "loop devices need root"
  command -v losetup >/dev/null || skip "no losetup to make a loop device"
  loop=$(losetup --find --show "$1" 2>/dev/null) || skip "no loop device to make here"
  at_exit detach_loop "$loop" "$(backing_key "$1")"
}
