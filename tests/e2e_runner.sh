# The runner of the end-to-end cases (sourced by e2e_lib.sh): the
# arguments, the case's scratch folder and what it made outside it (the
# journal, undone however the case ends, and the sweep of cases that were
# killed), its own time limit, the waits of its steps, running the program
# and comparing exact bytes, and the call of the case itself.
#
#   bash SCRIPT CASE PROGRAM [EMULATOR...]
#
# Exit status 0: passed, 77: skipped, else failed.

# Not -e nor pipefail: a case runs the program to see it fail, and checks
# each status itself.
set -u

# The script and the folder of the sources, taken before the case leaves
# for its scratch folder.
script=$(cd "$(dirname "$0")" && pwd)/${0##*/}
# shellcheck disable=SC2034 # for the fixtures and the scripts
sources=${script%/*/*}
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

# A /proc of this pid namespace, where the shell finds itself: a container
# that kept its host's /proc (unshare --pid without --mount-proc) shows
# other processes under this one's numbers, and a chroot may have none.
proc_is_ours() {
  local line
  read -r line 2>/dev/null </proc/self/stat && [[ ${line%% *} == "$BASHPID" ]]
}
own_proc=false
proc_is_ours && own_proc=true

# need_proc: skips the case, saying why, where /proc can't tell of its
# processes: a run's end, its signals, its descriptors by number.
need_proc() {
  [[ -e /proc/self ]] || skip "no /proc to follow the runs by"
  $own_proc || skip "/proc is another pid namespace's: its numbers name other processes than this one's"
}

# The scratch folder keeps, in .case/, who runs the case (its pid and start
# time in pid, its pid namespace in pidns) and what it made outside the
# folder (mounts, loop devices), one command a line, as undo() runs them:
# a case killed before it could undo them is undone by the next case to
# start in that namespace (sweep_killed_cases).
tmp_root=${TMPDIR:-/tmp}
pid_namespace=$(readlink /proc/self/ns/pid 2>/dev/null)

# process_id PID: the pid and start time that name the process PID for as
# long as it runs; nothing once it has ended, or where /proc is not ours.
process_id() {
  local stat fields
  $own_proc || return 0
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  read -r -a fields <<<"${stat##*) }"
  ((${#fields[@]} > 19)) || return 0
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
# machine): ours, with a record, of this pid namespace, whose process is
# gone. Only the first case to claim one (mkdir is atomic) undoes it. A
# case of another pid namespace, or any where /proc is not ours, can't be
# told alive: its folder is left.
sweep_killed_cases() {
  local dir owner namespace
  $own_proc || return 0
  for dir in "$tmp_root"/e2e.*/; do
    dir=${dir%/}
    [[ -O $dir && -f $dir/.case/pid && ! -L $dir ]] || continue
    read -r owner <"$dir/.case/pid" || continue
    if [[ -f $dir/.case/pidns ]]; then
      read -r namespace <"$dir/.case/pidns"
      [[ $namespace == "$pid_namespace" ]] || continue
    fi
    [[ $(process_id "${owner%% *}") == "$owner" ]] && continue
    mkdir "$dir/.case/swept" 2>/dev/null || continue
    echo "note: undoing $dir, left by a case that was killed"
    (cd / && undo_journal "$dir/.case/undo") >/dev/null 2>&1
    chmod -R u+w "$dir" 2>/dev/null
    rm -rf "$dir"
  done
}

# make_scratch_folder: work, the case's folder, with its record (none
# where /proc can't name the case: no sweep could tell it alive).
make_scratch_folder() {
  work=$(mktemp -d "$tmp_root/e2e.XXXXXX") && mkdir "$work/.case" || exit 1
  $own_proc || return 0
  printf '%s\n' "$pid_namespace" >"$work/.case/pidns" &&
    { process_id $$; echo; } >"$work/.case/pid" || exit 1
}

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

# descendants PID [BUT]: every process under PID, however deep, one a
# line; none of BUT and those under it; none where /proc is not ours.
descendants() {
  local file line fields i parent=() below=("$1")
  $own_proc || return 0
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

# case_running: true while the case's shell runs (the watcher asks).
case_running() {
  if $own_proc; then
    [[ $(process_id $$) == "$case_process" ]]
  else
    kill -0 $$ 2>/dev/null
  fi
}

# The case's own time limit, short of CTest's: CTest ends a test by
# SIGKILL, which runs no trap, so a case must end first, by its own words,
# and undo what it made. Past it, this watcher ends the case, and whatever
# it waits for (its own processes only), so that the case sees the signal.
# It holds none of CTest's pipes, and goes within a second of the case,
# however the case ends.
start_watcher() {
  local case_seconds=${OPGRAB_WORDFLIP_CASE_SECONDS:-}
  [[ -n $case_seconds ]] || return 0
  mkfifo "$work/.case/clock" || exit 1
  case_process=$(process_id $$)
  (
    trap - HUP INT TERM EXIT
    # Reads that nothing answers: no process of its own to outlive this one.
    exec 3<>"$work/.case/clock"
    for ((left = case_seconds; left > 0; left--)); do
      read -r -t 1 -u 3
      case_running || exit 0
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
}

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
  # Every failure of the tools has a message: a silent one is Wine's, which
  # now and then fails to start a program. Tried once more, and said.
  if $windows && ((status != 0)) && [[ ! -s stdout.raw && ! -s stderr.raw ]]; then
    echo "note: status $status and no output at all: Wine may not have started $program; once more"
    "${as[@]}" "${emulator[@]}" "$program" "$@" >stdout.raw 2>stderr.raw </dev/null
    status=$?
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

# How long a case waits at one step (for a FIFO's reader, for a run to
# end, for a write into a pipe) before it fails: CTest sets it, scaled for
# the emulator (cmake/TestTimes.cmake). The waits for a run's end ask
# /proc: a case that uses them skips where /proc is not ours (need_proc).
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
  need_proc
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
  need_proc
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
  need_proc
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

# finish: the old end of a case script, kept so that scripts may still end
# with it. The case runs once the whole script has been read (run_case),
# wherever in it the case stands.
finish() { :; }

# run_case: reads the whole case script (with its arguments, for the
# library that it includes again), then runs the case in a scratch folder
# of its own.
run_case() {
  # shellcheck disable=SC2034 # for e2e_lib.sh, read again by the script
  e2e_script_read=true
  # shellcheck source=/dev/null # the case script, whichever it is
  . "$script" "$case_name" "$program" "${emulator[@]}"
  if ! declare -F "case_$case_name" >/dev/null; then
    echo "no such case: $case_name"
    exit 2
  fi
  sweep_killed_cases
  make_scratch_folder
  trap clean_up EXIT
  # Ended by a signal (its own time limit, above, which says so in
  # .case/late), the EXIT trap still undoes the case.
  trap 'cat "$work/.case/late" 2>/dev/null; exit 1' HUP INT TERM
  cd "$work" || exit 1
  start_watcher
  "case_$case_name"
  ((failures == 0)) || exit 1
  echo "ok: $case_name"
}
