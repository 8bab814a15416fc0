# End-to-end cases for the routes to the output and the names beside it:
# a rename over the old file keeps its other links, mode and owner, and
# the new file's name is short and its own, whatever the output's. They
# test the platform library alone, so they run against one tool.
. "$(dirname "$0")/e2e_lib.sh"

# The same FIFO as input and output would make the tool its own writer,
# waiting for ever: it is refused, and nothing is touched, whether a writer
# is there or not.
case_output_is_the_input_fifo() {
  not_on_windows "Windows has no FIFOs (mkfifo)"
  mkfifo ff
  make_input in 10
  for writer in yes no; do
    [[ $writer == yes ]] && { cat in >ff & }
    timeout "$step_seconds" "${tool[@]}" ff ff "${tool_extra[@]}" >stdout 2>stderr </dev/null
    status=$?
    expect_status 1
    said is_input ff ff
    [[ -p ff ]] || fail "the FIFO is gone"
    kill -s KILL %1 2>/dev/null  # SIGKILL: no trap of the case runs in it
    wait
  done
}

# Replaced whole: another hard link keeps the old text; the mode, the
# owner and the group stay.
case_replaced_output_keeps_its_mode_owner_and_other_links() {
  not_on_windows "Windows files have no POSIX mode or owner"
  make_input in 10
  make_expected in expected.bin
  printf 'old\n' >out
  ln out other
  chmod 640 out
  if can_chown; then chown 65534:65534 out; fi
  local before
  before=$(stat -c '%a %u %g' out)
  run_tool in out
  expect_status 0
  compare out out expected.bin
  [[ $(stat -c '%a %u %g' out) == "$before" ]] || fail "out is now $(stat -c '%a %u %g' out), was $before"
  printf 'old\n' >expected.other
  compare other other expected.other
}

# Run by its owner, not root, a replaced output keeps its set-user-ID and
# set-group-ID bits: they are set after the last write, which clears them.
case_set_id_bits_kept_without_root() {  # labels: root
  nobody_needed
  make_input in 10
  make_expected in expected.bin
  open_to_nobody in
  mkdir mine && chown 65534:65534 mine
  printf 'old\n' >mine/out
  chown 65534:65534 mine/out
  chmod 6755 mine/out
  run_tool -u 65534 in mine/out
  expect_status 0
  compare mine/out mine/out expected.bin
  [[ $(stat -c %a mine/out) == 6755 ]] || fail "mine/out has mode $(stat -c %a mine/out), not 6755"
}

# A file of another owner, replaced by a user who can't give the new file
# that owner, does not pass on its set-ID bits to the user's file.
case_set_id_bits_dropped_with_the_owner() {  # labels: root
  nobody_needed
  make_input in 10
  make_expected in expected.bin
  open_to_nobody in
  mkdir theirs && chown 65534:65534 theirs
  printf 'old\n' >theirs/out
  chmod 6777 theirs/out
  run_tool -u 65534 in theirs/out
  expect_status 0
  compare theirs/out theirs/out expected.bin
  [[ $(stat -c '%a %u' theirs/out) == "777 65534" ]] ||
    fail "theirs/out is $(stat -c '%a %u' theirs/out), not 777 65534"

  # The owner can't be kept, but the group can, by a member of it: the
  # set-ID bits still go with the owner.
  printf 'old\n' >theirs/out
  chown 0:100 theirs/out
  chmod 6775 theirs/out
  setpriv --reuid=65534 --regid=65534 --groups=100 -- "${tool[@]}" in theirs/out \
    "${tool_extra[@]}" >/dev/null 2>stderr </dev/null
  status=$?
  expect_status 0
  [[ $(stat -c '%a %u %g' theirs/out) == "775 65534 100" ]] ||
    fail "theirs/out is $(stat -c '%a %u %g' theirs/out), not 775 65534 100"

  # The owner is kept, but not the group, by a user outside it: they go
  # with the group.
  printf 'old\n' >theirs/out
  chown 65534:100 theirs/out
  chmod 6775 theirs/out
  run_tool -u 65534 in theirs/out
  expect_status 0
  [[ $(stat -c '%a %u %g' theirs/out) == "775 65534 65534" ]] ||
    fail "theirs/out is $(stat -c '%a %u %g' theirs/out), not 775 65534 65534"
}

# Standard input that is a socket, as some build tools and runtimes hand
# their children, can't be opened by name: it is read all the same.
case_input_from_a_socket_on_standard_input() {
  not_on_windows "Windows has no /dev/stdin"
  make_input in 1000
  make_expected in expected.bin
  local name
  for name in /dev/stdin /dev/fd/0 /proc/self/fd/0; do
    rm -f out
    perl -MSocket -e '
      socketpair(my $r, my $w, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!";
      my $pid = fork // die "fork: $!";
      if (!$pid) { close $w; open(STDIN, "<&", $r) or die; exec @ARGV or die "exec: $!" }
      close $r;
      open(my $in, "<", "in") or die; binmode $in; local $/;
      print $w scalar <$in>; close $w;
      waitpid($pid, 0); exit($? >> 8)' \
      "${tool[@]}" "$name" out "${tool_extra[@]}" >stdout 2>stderr
    status=$?
    expect_status 0
    compare "out ($name)" out expected.bin
  done
}

# A folder so deep that its path is longer than PATH_MAX: the output is
# still replaced whole, never written in place.
case_output_deeper_than_path_max() {
  not_on_windows "Windows paths that long need the long-path setting"
  make_input in 20000
  local deep=$PWD name
  name=$(printf 'd%.0s' {1..200})
  for ((i = 0; i < 22; i++)); do { mkdir "$name" && cd "$name"; } || { fail "mkdir"; return; }; done
  printf 'the earlier output\n' >out
  cp out "$work/before.out"
  status=$( (ulimit -f 100; "${tool[@]}" "$work/in" out "${tool_extra[@]}" \
             >/dev/null 2>&1 </dev/null; echo $?) )
  expect_status 1
  compare "out (kept)" out "$work/before.out"
  [[ $(ls -A) == out ]] || fail "left beside out: $(ls -A)"
  cd "$deep" || return
}

# Names of 250 bytes are replaced by a rename like any other: another link
# keeps the old text; a signal and a full disk leave the output as it was.
case_long_output_names() {
  local name sig=TERM
  $windows && sig=INT
  name=$(printf 'n%.0s' {1..250})
  make_input in 10
  make_expected in expected.bin
  printf 'old\n' >"$name"
  ln "$name" other
  run_tool in "$name"
  expect_status 0
  compare "the long name" "$name" expected.bin
  printf 'old\n' >expected.other
  compare "its other link" other expected.other
  rm other

  ulimit -c 0
  earlier_output "$name" some
  start_on_fifo "$name" "${tool_extra[@]}"
  feed
  interrupt "$sig"
  expect_status "$(signal_status "$sig")"
  expect_as_before "$name" some
  expect_only_files in "$name"

  # One byte more than a folder takes: refused as the output is opened.
  if ! $windows; then
    run_tool in "${name}nnnnnn"
    expect_status 1
    said open_failed in "${name}nnnnnn" "$(words ENAMETOOLONG)"
    expect_only_files in "$name"
  fi

  ! $windows || return 0
  mkdir small
  mount -t tmpfs -o size=256k tmpfs small 2>/dev/null || return 0
  at_exit umount "$work/small"
  printf 'the earlier output\n' >"small/$name"
  cp "small/$name" before.out
  dd if=/dev/zero of=small/filler bs=4k count=56 status=none
  make_input in 20000
  run_tool in "small/$name"
  expect_status 1
  compare "small/$name (kept)" "small/$name" before.out
  [[ $(ls -A small | sort | tr '\n' ' ') == "filler $name " ]] || fail "left in small: $(ls -A small)"
}

# Leftover names of earlier tools and runs are passed over, never used nor
# removed: the output is still replaced by a rename.
case_leftover_temporary_names() {  # labels: slow
  make_input in 10
  make_expected in expected.bin
  printf 'old\n' >out
  $windows || ln out other
  printf 'a leftover\n' >out.partial
  for ((i = 2; i <= 100; i++)); do cp out.partial "out.partial-$i"; done
  for ((i = 0; i < 100; i++)); do cp out.partial ".partial-$i"; done
  local names
  names=$(ls -A | grep -vxE 'std(out|err)(\.raw)?|expected\..*' | sort)
  run_tool in out
  expect_status 0
  compare out out expected.bin
  if ! $windows; then
    printf 'old\n' >expected.other
    compare other other expected.other
  fi
  [[ $(ls -A | grep -vxE 'std(out|err)(\.raw)?|expected\..*' | sort) == "$names" ]] ||
    fail "the names changed: $(ls -A | tr '\n' ' ')"
}

# Runs at once on one output all succeed, and it is one of their outputs,
# whole: the last to be put in place.
case_runs_at_once_replace_one_output() {
  local r pids=()
  for ((r = 1; r <= 6; r++)); do
    make_input "in$r" $((2000 + r))
    make_expected "in$r" "expected$r"
  done
  printf 'the earlier output\n' >out
  for ((r = 1; r <= 6; r++)); do
    "${tool[@]}" "in$r" out "${tool_extra[@]}" >/dev/null 2>"stderr$r" </dev/null &
    pids+=($!)
  done
  for ((r = 1; r <= 6; r++)); do
    wait_for "${pids[r - 1]}" "waiting for run $r" "stderr$r"
    [[ $status == 0 ]] || fail "run $r: exit status $status: $(cat "stderr$r")"
  done
  local whole=false
  for ((r = 1; r <= 6; r++)); do cmp -s out "expected$r" && whole=true; done
  $whole || fail "out is none of the runs' outputs"
  expect_only_files expected{1..6} in{1..6} out stderr{1..6}
}

# A read-only input named as the output, by any spelling of its name, is
# refused as the input, not as a file that may not be written.
case_read_only_input_named_as_the_output() {
  make_input in 10
  chmod a-w in
  cp in before.in
  local out names=(in)
  $windows && names+=(IN)  # one file, whatever the case of its name
  for out in "${names[@]}"; do
    run_tool in "$out"
    expect_status 1
    said is_input in "$out"
    compare in in before.in
  done
}

# Without /proc, as in a bare chroot, an unnamed new file could never be
# given its name: the new file is made by name instead, and nothing is
# left beside the output.
case_without_proc_the_new_file_is_made_by_name() {  # labels: root
  own_mount_namespace
  $emulated && skip "the emulator itself needs /proc"
  grep -qa __asan_init "$program" && skip "AddressSanitizer itself needs /proc"
  make_input in 10
  make_expected in expected.bin
  printf 'the earlier output\n' >out
  local i
  for i in replaced new; do
    # shellcheck disable=SC2016 # the inner shell's arguments
    unshare -m --propagation private -- sh -c \
      'umount -l /proc 2>/dev/null && ! [ -e /proc/self ] || exit 99; exec "$@"' sh \
      "${tool[@]}" in out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null
    status=$?
    [[ $status == 99 ]] && skip "/proc can't be left out here"
    expect_status 0
    compare "out ($i)" out expected.bin
    expect_only_files in out
    rm -f out
  done
}

# A folder path of PATH_MAX bytes is refused as the system would refuse
# it, nothing made; one byte shorter, it is walked and written.
case_folder_path_of_path_max_bytes() {
  not_on_windows "Windows paths that long need the long-path setting"
  make_input in 10
  make_expected in expected.bin
  mkdir d dd
  local dots
  dots=$(printf '/.%.0s' {1..2047})  # 4094 bytes
  run_tool in "d$dots/out"
  expect_status 0
  compare "d/out (a folder path of 4095 bytes)" d/out expected.bin
  run_tool in "dd$dots/out"
  expect_status 1
  said open_failed in "dd$dots/out" "$(words ENAMETOOLONG)"
  [[ -z $(ls -A dd) ]] || fail "made in dd: $(ls -A dd)"
}

finish
