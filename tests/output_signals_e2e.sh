# End-to-end cases for signals: every signal that ends a run, and those
# of a crash, leave the output as it was and nothing beside it. They test
# the platform library alone, so they run against one tool.
. "$(dirname "$0")/e2e_lib.sh"

# interrupted_as_before SIG EARLIER: ends the run started on the FIFO by
# SIG, which must leave out as earlier_output EARLIER made it, and nothing
# beside it.
interrupted_as_before() {
  interrupt "$1"
  expect_status "$(signal_status "$1")"
  expect_as_before out "$2"
  expect_only_files $([[ $2 == some ]] && echo out)
}

# Every signal that ends a process, and those of a crash, while the run is
# writing: the output is as it was, nothing is left beside it, and the run
# ends by that signal. On Windows: Ctrl-C.
case_signals_leave_the_output_as_it_was() {  # labels: slow
  local sig earlier
  ulimit -c 0  # SIGQUIT and a crash would leave a core file
  for sig in $(ending_signals) $(crash_signals); do
    for earlier in none some; do
      earlier_output out "$earlier"
      start_on_fifo out "${tool_extra[@]}"
      feed
      interrupted_as_before "$sig" "$earlier"
    done
  done
}

# signal_bits NUMBER...: the kernel's mask of the signals NUMBER..., as
# /proc/PID/status shows one.
signal_bits() {
  local mask=0 n
  for n in "$@"; do ((mask |= 1 << (n - 1))); done
  printf '%016x' "$mask"
}

# The signals a run catches once its output is open are those the manual
# lists, every real-time one among them, less any it was started with
# ignored: a signal left out of the guard would end the run without its
# clean-up. (A fast check of what the slow case above sees signal by
# signal.)
case_the_manual_lists_the_signals_that_are_caught() {
  not_on_windows "Windows has no signals to list"
  not_emulated "qemu-user catches every signal itself"
  local numbers=() sig caught ignored
  for sig in $(ending_signals) $(crash_signals); do numbers+=("$(kill -l "$sig")"); done
  for ((sig = $(kill -l RTMIN); sig <= $(kill -l RTMAX); sig++)); do numbers+=("$sig"); done
  start_on_fifo out "${tool_extra[@]}"
  feed
  caught=$(sed -n 's/^SigCgt:\t//p' "/proc/$pid/status")
  ignored=$(sed -n 's/^SigIgn:\t//p' "/proc/$pid/status")
  [[ $caught == "$(printf '%016x' $((16#$(signal_bits "${numbers[@]}") & ~16#$ignored)))" ]] ||
    fail "caught: $caught, listed: $(signal_bits "${numbers[@]}"), ignored: $ignored"
  interrupt TERM
}

# SIGKILL can't be caught: the output is still the old file, or none, and
# on Linux the new file had no name to leave behind. (Under Wine it ends
# the process as TerminateProcess does, which may leave NAME.partial.)
case_kill_leaves_the_output_as_it_was() {
  local earlier
  for earlier in none some; do
    earlier_output out "$earlier"
    start_on_fifo out "${tool_extra[@]}"
    feed
    interrupt KILL
    expect_status 137
    expect_as_before out "$earlier"
    if ! $windows; then
      expect_only_files $([[ $earlier == some ]] && echo out)
    fi
  done
}

# A signal ignored when the run starts (nohup) stays ignored.
case_ignored_hangup_stays_ignored() {
  not_on_windows "Windows has no SIGHUP to ignore (nohup)"
  [[ -p in.fifo ]] || mkfifo in.fifo
  (trap '' HUP; exec "${tool[@]}" in.fifo out "${tool_extra[@]}" \
     >stdout.raw 2>stderr.raw </dev/null) &
  pid=$!
  open_fifo 3 in.fifo "opening in.fifo to write" "$pid" stdout.raw stderr.raw
  feed
  kill -s HUP "$pid"
  feed
  exec 3>&-
  wait_for "$pid" "waiting for the run to end" stdout.raw stderr.raw
  [[ $status == 0 ]] || fail "exit status $status, expected 0"
  [[ -s out ]] || fail "out was not written"
}

# named_new_file_seen: true once a new file is named beside out; sets temp.
named_new_file_seen() {
  temp=$(ls -A | grep '^\.partial-' | head -1)
  [[ -n $temp ]]
}

# Without unnamed files the new file has a name while it is written: it is
# readable by its owner alone, gets its final mode when complete, and a
# signal removes it. (This fails if the signal handler does not clean up.)
case_named_new_file_is_private_and_never_left() {  # labels: slow
  not_on_windows "Windows has no LD_PRELOAD"
  [[ -n ${OPGRAB_WORDFLIP_NO_UNNAMED_FILES:-} ]] || skip "no library to hide unnamed files (a dynamically linked Linux build for this host only)"
  grep -qa __asan_init "$program" && skip "a preloaded library can't come before AddressSanitizer"
  local shim=$OPGRAB_WORDFLIP_NO_UNNAMED_FILES sig earlier temp n=0 kinds=(none some)
  umask 022
  ulimit -c 0
  # Every signal the manual lists, over no earlier output or one, by turns.
  for sig in $(ending_signals) $(crash_signals); do
    earlier=${kinds[n++ % 2]}
    earlier_output out "$earlier"
    LD_PRELOAD=$shim start_on_fifo out "${tool_extra[@]}"
    feed
    if ! within named_new_file_seen; then
      fail "no named new file beside out"
    else
      [[ $(stat -c %a "$temp") == 600 ]] || fail "$temp has mode $(stat -c %a "$temp")"
    fi
    interrupted_as_before "$sig" "$earlier"
  done
  make_input in 10
  make_expected in expected.bin
  rm -f out
  LD_PRELOAD=$shim run_tool in out
  expect_status 0
  compare out out expected.bin
  [[ $(stat -c %a out) == 644 ]] || fail "a new out has mode $(stat -c %a out), not 644"
  chmod 640 out
  LD_PRELOAD=$shim run_tool in out
  [[ $(stat -c %a out) == 640 ]] || fail "a replaced out has mode $(stat -c %a out), not 640"

  # Written in place, the private copy has a name in the temporary folder
  # only for a moment: nothing is left there.
  runs_as_nobody || return 0
  open_to_nobody in
  cp "$shim" shim.so && chmod 755 shim.so  # the build folder may be closed to nobody
  mkdir tmp
  chmod 1777 tmp
  read_only_folder ro out
  TMPDIR=$PWD/tmp LD_PRELOAD=$PWD/shim.so run_tool -u 65534 in ro/out
  expect_status 0
  compare "ro/out (in place)" ro/out expected.bin
  [[ -z $(ls -A tmp) ]] || fail "left in the temporary folder: $(ls -A tmp)"
}

finish
