# End-to-end cases for folders where the output can't be replaced by a
# rename: the complete output is copied over the old file, under a lock,
# and a failure before that leaves it as it was. Run as nobody. A
# read-only folder takes no new file, so the output is made in the
# temporary folder; a sticky folder lets the new file be made, only not
# renamed over another user's file. They test the platform library alone,
# so they run against one tool.
. "$(dirname "$0")/e2e_lib.sh"

in_place_case() {
  local folder=$1
  make_input in 20000
  make_expected in expected.bin
  open_to_nobody in

  # Success: the output is rewritten where it is, and nothing is left of a
  # longer old file.
  head -c 1000000 /dev/zero >"$folder/out"  # longer than either tool's output
  run_tool -u 65534 in "$folder/out"
  expect_status 0
  compare "$folder/out" "$folder/out" expected.bin
  compare "other (its other link)" other expected.bin

  # A failure before the copy leaves it as it was, under its other link
  # too: a file-size limit, no temporary folder. An empty input leaves it
  # so where the tool refuses one, else empties it.
  printf 'the earlier output\n' >before.out
  cp before.out "$folder/out"
  status=$( (ulimit -f 100; run_tool -u 65534 in "$folder/out"; echo $status) )
  expect_status 1
  said write_failed in "$folder/out" "$(words EFBIG)"
  compare "$folder/out (kept)" "$folder/out" before.out
  : >empty
  open_to_nobody empty
  run_tool -u 65534 empty "$folder/out"
  if $empty_input_kept; then
    expect_status 1
    compare "$folder/out (empty input)" "$folder/out" before.out
  else
    expect_status 0
    compare "$folder/out (empty input)" "$folder/out" empty
    compare "other (empty input)" other empty
  fi
  cp before.out "$folder/out"
  if [[ $folder == ro ]]; then
    TMPDIR=$PWD/none run_tool -u 65534 in "$folder/out"
    expect_status 1
    said open_failed in "$folder/out" "$PWD/none: $(words ENOENT)"
    compare "$folder/out (no temporary folder)" "$folder/out" before.out
    # An empty TMPDIR names no folder: the usual one is taken.
    TMPDIR='' run_tool -u 65534 in "$folder/out"
    expect_status 0
    compare "$folder/out (TMPDIR empty)" "$folder/out" expected.bin
  fi
  [[ $(ls -A "$folder") == out ]] || fail "left in $folder: $(ls -A "$folder")"
}

case_read_only_folder_is_written_in_place() {  # labels: root
  nobody_needed
  read_only_folder ro out
  ln ro/out other
  in_place_case ro
}

case_sticky_folder_of_another_user_is_written_in_place() {  # labels: root
  nobody_needed
  mkdir sticky
  chmod 1777 sticky
  printf 'old\n' >sticky/out
  chmod 666 sticky/out  # root's, writable by all, removable by root only
  ln sticky/out other
  in_place_case sticky
}

# A copy in place that fails before its first byte is written (the
# private copy can't be sought to or read) leaves the old output as it
# was, under its other link too; an interrupted seek, read or cut to length
# is tried again. strace fails the copy's own call: the first of its kind
# after the private copy is synced, counted in a run traced first.
case_copy_failing_before_its_first_byte_changes_nothing() {  # labels: root
  nobody_needed
  not_emulated "strace would make the emulator's own calls fail"
  command -v strace >/dev/null || skip "no strace to make the copy's calls fail"
  make_input in 20000
  make_expected in expected.bin
  open_to_nobody in
  mkdir ro
  printf 'the earlier output\n' >before.out
  cp before.out ro/out
  chown 65534:65534 ro/out
  ln ro/out other
  chmod 555 ro
  # LeakSanitizer can't run under ptrace; the other checks still do.
  local -x ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  strace -qq -o trace -e trace=fdatasync,lseek,read,ftruncate \
    "${tool_as_nobody[@]}" in ro/out "${tool_extra[@]}" >/dev/null 2>&1 </dev/null ||
    fail "the traced run failed"
  local row call error n
  for row in lseek:EIO read:EIO read:ENOSPC lseek:EINTR read:EINTR ftruncate:EINTR; do
    call=${row%:*} error=${row#*:}
    n=$(awk -v call="$call" 'index($0, call "(") == 1 { n++; if (synced) { print n; exit } }
                             /^fdatasync\(/ { synced = 1 }' trace)
    [[ -n $n ]] || { fail "no $call of the copy in the traced run"; continue; }
    cp before.out ro/out
    strace -qq -o /dev/null -e trace="$call" -e inject="$call:error=$error:when=$n" \
      "${tool_as_nobody[@]}" in ro/out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null
    status=$?
    fold_console stdout.raw >stdout
    fold_console stderr.raw >stderr
    if [[ $error == EINTR ]]; then
      expect_status 0
      compare "ro/out ($row)" ro/out expected.bin
      compare "other ($row)" other expected.bin
    else
      expect_status 1
      said write_failed in ro/out "$(words "$error")"
      compare "ro/out ($row)" ro/out before.out
      compare "other ($row)" other before.out
    fi
  done
}

# In place, a signal (the crash signals too) before the copy leaves the
# output as it was, and a second run waits for the first rather than
# mixing.
# A file mounted on its own, writable, in a folder on a read-only mount (a
# file bind-mounted into a read-only container): the folder takes no new
# file, so the output is copied over the file, however much longer it was.
case_writable_file_in_a_read_only_mount_is_written_in_place() {  # labels: root
  need_mount
  mkdir t
  mount -t tmpfs tmpfs t 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$PWD/t"
  printf 'the earlier output, longer than the new one: %08000d\n' 0 >file
  : >t/out
  mount --bind file t/out 2>/dev/null || skip "no bind mount here"
  at_exit umount "$PWD/t/out"
  mount -o remount,ro,bind t 2>/dev/null || skip "no read-only mount here"
  make_input in 10
  make_expected in expected.bin
  run_tool in t/out
  expect_status 0
  compare "t/out (in place)" t/out expected.bin
  compare "file (under the mount)" file expected.bin
  [[ $(ls -A t) == out ]] || fail "left in t: $(ls -A t)"
}

case_in_place_signals_and_runs_at_once() {  # labels: slow root
  nobody_needed
  open_to_nobody
  mkdir ro
  ln -s /dev/null ro/placeholder  # not the output: stays
  read_only_folder ro out
  ln ro/out other
  mkfifo in.fifo b.fifo
  chmod 666 in.fifo b.fifo
  ulimit -c 0
  local sig
  for sig in TERM $(crash_signals); do
    printf 'the earlier output\n' >ro/out
    set -m
    "${tool_as_nobody[@]}" in.fifo ro/out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null &
    pid=$!
    set +m
    open_fifo 3 in.fifo "SIG$sig: opening in.fifo to write" "$pid" stdout.raw stderr.raw
    feed
    interrupt "$sig"
    expect_status "$(signal_status "$sig")"
    printf 'the earlier output\n' >before.out
    compare "ro/out (SIG$sig)" ro/out before.out
  done

  local first
  first_run_holding_the_lock
  make_expected b.in expected.bin
  "${tool_as_nobody[@]}" b.fifo ro/out "${tool_extra[@]}" >/dev/null 2>&1 </dev/null 4>&- &
  local second=$!
  cat b.in >b.fifo &
  local writer=$!
  wait_for_lock ro/out waiting "the second run, waiting for the lock" "$second"
  write_within "writing the rest into in.fifo" "$first" first.console -- rest_of_a
  exec 4>&-
  wait_for "$first" "the first run, waiting for it to end" first.console
  ((status == 0)) || fail "the first run failed"
  wait_for "$second" "the second run, waiting for the lock and its end"
  ((status == 0)) || fail "the second run failed"
  compare "ro/out (the later run, whole)" ro/out expected.bin
  wait_for "$writer" "writing into b.fifo"
}

# first_run_holding_the_lock: a.in and b.in, readable by nobody, and a run
# as nobody that writes ro/out in place from in.fifo, fed the first 1000
# bytes of a.in: it holds the output's lock. Its pid is set in first; the
# rest of a.in is for descriptor 4, through rest_of_a.
first_run_holding_the_lock() {
  make_input a.in 3000
  make_input b.in 3000
  chmod a+r a.in b.in
  "${tool_as_nobody[@]}" in.fifo ro/out "${tool_extra[@]}" >first.console 2>&1 </dev/null &
  first=$!
  open_fifo 4 in.fifo "the first run, opening in.fifo to write" "$first" first.console
  write_within "the first run, writing into in.fifo" "$first" first.console -- head_of_a
  wait_for_lock ro/out held "the first run, taking the lock" "$first" first.console
}
head_of_a() { head -c 1000 a.in >&4; }
rest_of_a() { tail -c +1001 a.in >&4; }

# A run whose rename is refused copies over the old file once it holds the
# lock; another run may hold that for long, and a signal meanwhile still
# ends it at once, leaving the file as it was and no new file beside it.
case_run_waiting_for_the_lock_can_be_interrupted() {  # labels: root
  nobody_needed
  open_to_nobody
  read_only_folder ro out theirs  # removable by root only
  mkdir sticky
  ln ro/out sticky/out
  chmod 1777 sticky
  mkfifo in.fifo
  chmod 666 in.fifo
  local first
  first_run_holding_the_lock
  make_expected a.in expected.bin
  set -m
  "${tool_as_nobody[@]}" b.in sticky/out "${tool_extra[@]}" >/dev/null 2>&1 </dev/null 4>&- &
  pid=$!
  set +m
  wait_for_lock ro/out waiting "the second run, waiting for the lock" "$pid"
  kill -s TERM "$pid"
  # It ends while the first run still holds the lock.
  wait_for "$pid" "the second run, waiting for it to end on SIGTERM"
  expect_status "$(signal_status TERM)"
  write_within "writing the rest into in.fifo" "$first" first.console -- rest_of_a
  exec 4>&-
  [[ $(ls -A sticky) == out ]] || fail "left in sticky: $(ls -A sticky)"
  wait_for "$first" "the first run, waiting for it to end" first.console
  ((status == 0)) || fail "the first run failed"
  compare "sticky/out (the first run's)" sticky/out expected.bin
}

# --compare in a folder that takes no new file: an old output that the
# new one repeats is not written at all, its time unmoved; one that
# differs, or that the user can't read to compare, is copied over as
# without the option.
case_compare_in_place_writes_only_what_differs() {  # labels: root
  nobody_needed
  make_input in 20000
  make_expected in expected.bin
  open_to_nobody in
  { cat expected.bin; printf x; } >expected.longer
  cp expected.bin expected.same
  mkdir ro
  cp expected.bin ro/out
  read_only_folder ro out
  local row mode old kept before now
  for row in 644:same:kept 644:longer:written 200:same:written; do
    IFS=: read -r mode old kept <<<"$row"
    cat "expected.$old" >ro/out  # the same file, which nobody owns
    chmod "$mode" ro/out
    touch -d '2001-02-03 04:05:06' ro/out
    before=$(stat -c %i:%Y ro/out)
    run_tool -u 65534 -C in ro/out
    expect_status 0
    expect_stderr ""
    compare "ro/out ($row)" ro/out expected.bin
    now=$(stat -c %i:%Y ro/out)
    if [[ $kept == kept ]]; then
      [[ $now == "$before" ]] || fail "$row: ro/out written ($before, now $now)"
    else
      [[ $now != "$before" && ${now%:*} == "${before%:*}" ]] ||
        fail "$row: ro/out not copied over in place ($before, now $now)"
    fi
    [[ $(ls -A ro) == out ]] || fail "left in ro: $(ls -A ro)"
  done
}

finish
