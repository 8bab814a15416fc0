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

# A new output gets the mode any new file gets, 0666 less the umask,
# whatever the umask (the usual 022 would hide a 0664); a replaced one
# keeps its own.
case_new_output_mode_follows_the_umask() {
  not_on_windows "Windows files have no POSIX mode"
  make_input in 10
  local mask want
  for mask in 000 020 027; do
    rm -f out
    umask "$mask"
    run_tool in out
    expect_status 0
    want=$(printf '%o' $((0666 & ~8#$mask)))
    [[ $(stat -c %a out) == "$want" ]] ||
      fail "under umask $mask a new out has mode $(stat -c %a out), not $want"
    chmod 604 out
    run_tool in out
    expect_status 0
    [[ $(stat -c %a out) == 604 ]] ||
      fail "under umask $mask a replaced out has mode $(stat -c %a out), not 604"
  done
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
# their children, can't be opened by name: it is read all the same, by any
# spelling of its name.
case_input_from_a_socket_on_standard_input() {
  not_on_windows "Windows has no /dev/stdin"
  make_input in 1000
  make_expected in expected.bin
  local name
  for name in /dev/stdin /dev/fd/0 /proc/self/fd/0 /proc/thread-self/fd/0 \
    /dev/fd/../fd/0 /proc/self/../self/fd/0; do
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

# Another process's pipe, or its file deleted with its folder, named by
# its descriptor under /proc, is no path: the link's words ("pipe:[123]",
# "/gone/in (deleted)") lead nowhere, and the kernel's own way to the file
# is taken. The run holds no descriptor of it itself.
case_input_from_another_process_pipe_under_proc() {
  not_on_windows "Windows has no /proc"
  need_proc  # /proc/$$ is this shell only in a /proc of its own
  make_input in 1000
  make_expected in expected.bin
  mkdir gone && cp in gone/in
  local pipe deleted
  exec {pipe}< <(cat in) {deleted}<gone/in
  rm -r gone
  for fd in "$pipe" "$deleted"; do
    rm -f out
    "${tool[@]}" "/proc/$$/fd/$fd" out "${tool_extra[@]}" {pipe}<&- {deleted}<&- >stdout 2>stderr
    status=$?
    expect_status 0
    compare "out (descriptor $fd)" out expected.bin
  done
  exec {pipe}<&- {deleted}<&-
}

# Another process's deleted file, named by its descriptor under /proc, is
# the file the kernel opens there, not one of the name its link shows
# ("in (deleted)"), which anyone who may write the folder can make: nor
# can a link there that can't be followed (a loop, one through a file)
# fail the run.
case_input_from_another_process_deleted_file_under_proc() {
  not_on_windows "Windows has no /proc"
  need_proc  # /proc/$$ is this shell only in a /proc of its own
  make_input in 1000
  make_expected in expected.bin
  exec {held}<in
  rm in
  make_input other 10
  local impostor
  for impostor in file link loop link_through_a_file; do
    rm -f "in (deleted)" out
    case $impostor in
      file) cp other "in (deleted)" ;;
      link) ln -s other "in (deleted)" ;;
      loop) ln -s "in (deleted)" "in (deleted)" ;;
      link_through_a_file) ln -s other/in "in (deleted)" ;;
    esac
    "${tool[@]}" "/proc/$$/fd/$held" out "${tool_extra[@]}" {held}<&- >stdout 2>stderr
    status=$?
    expect_status 0
    compare "out (a $impostor of the link's name)" out expected.bin
  done
  exec {held}<&-
}

# Another process's pipe, named by its descriptor under /proc, is written
# as the kernel opens it, as any pipe is; its socket can't be opened by
# name at all. Its deleted file has no name a new file could take: refused
# in the system's words, untouched, and never written under the name its
# link shows ("out (deleted)").
case_output_to_another_process_pipe_or_deleted_file_under_proc() {
  not_on_windows "Windows has no /proc"
  need_proc  # /proc/$$ is this shell only in a /proc of its own
  make_input in 1000
  make_expected in expected.bin
  local pipe reader held
  exec {pipe}> >(exec cat >carried)
  reader=$!
  "${tool[@]}" in "/proc/$$/fd/$pipe" "${tool_extra[@]}" {pipe}>&- >stdout 2>stderr
  status=$?
  exec {pipe}>&-
  wait "$reader"
  expect_status 0
  compare "what the pipe carried" carried expected.bin

  # Its socket, which no process opens by name, is refused in the system's
  # words. Perl holds it, and names it to the run, which can't inherit it.
  perl -MSocket -e '
    socketpair(my $ours, my $theirs, AF_UNIX, SOCK_STREAM, 0) or die "socketpair: $!";
    my $name = "/proc/$$/fd/" . fileno($ours);
    open(my $said, ">", "socket.name") or die; print $said $name; close $said;
    my $pid = fork // die "fork: $!";
    if (!$pid) { exec map({ $_ eq "{}" ? $name : $_ } @ARGV) or die "exec: $!" }
    waitpid($pid, 0); exit($? >> 8)' "${tool[@]}" in {} "${tool_extra[@]}" >stdout 2>stderr
  status=$?
  expect_status 1
  said open_failed in "$(cat socket.name)" "$(words ENXIO)"
  rm socket.name

  printf 'the earlier output\n' >out
  cp out before.out
  exec {held}<>out
  rm out
  "${tool[@]}" in "/proc/$$/fd/$held" "${tool_extra[@]}" {held}<&- >stdout 2>stderr
  status=$?
  expect_status 1
  said open_failed in "/proc/$$/fd/$held" "$(words ENOENT)"
  compare "the deleted output" "/proc/$$/fd/$held" before.out
  expect_only_files carried in
  exec {held}<&-

  # The same for a user other than root, with a process of its own: /proc
  # refuses that user a new file beside it as not its to write, which must
  # not have the deleted file written in place. Its file in a folder that
  # it may no longer enter still has a name: the reason is what keeps the
  # run from it.
  runs_as_nobody || return 0
  open_to_nobody in
  mkdir closed
  printf 'the earlier output\n' | tee out >closed/out
  chown 65534:65534 out closed closed/out
  local holder in_closed
  exec {held}<>out {in_closed}<>closed/out
  rm out
  chmod 0 closed
  setpriv --reuid=65534 --regid=65534 --clear-groups -- sleep 600 &
  holder=$!
  exec {held}<&- {in_closed}<&-
  within nobody_runs "$holder" ||
    fail "the process holding nobody's files never became nobody's"
  run_tool -u 65534 in "/proc/$holder/fd/$held"
  expect_status 1
  said open_failed in "/proc/$holder/fd/$held" "$(words ENOENT)"
  compare "nobody's deleted output" "/proc/$holder/fd/$held" before.out
  run_tool -u 65534 in "/proc/$holder/fd/$in_closed"
  expect_status 1
  said open_failed in "/proc/$holder/fd/$in_closed" "$(words EACCES)"
  compare "nobody's output in a closed folder" "/proc/$holder/fd/$in_closed" before.out
  expect_only_files carried closed in tool
  kill "$holder" && wait "$holder" 2>/dev/null
}

# Another process's root under /proc, on the way to the input or the
# output, is the folder the kernel opens there, not the one its link's
# words show: in a mount namespace of its own, its root shows "/", and
# the names under it lead to files of this one's. Each such link counts
# as the kernel counts it: 40 in a path, then no more.
case_paths_through_another_process_root_under_proc() {  # labels: root
  not_on_windows "Windows has no /proc"
  need_proc  # /proc/PID is the holder only in a /proc of its own
  make_input in 1000
  make_expected in expected.bin
  local links=/ i
  for ((i = 0; i < 20; i++)); do links+=proc/self/root/; done  # 40 links
  run_tool in "$links$PWD/out"
  expect_status 0
  compare "out, through 40 links" out expected.bin
  run_tool in "${links}proc/self/../..$PWD/too-many"  # 41
  expect_status 1
  said open_failed in "${links}proc/self/../..$PWD/too-many" "too many levels of symbolic links"
  rm out

  own_mount_namespace
  mkdir ns
  printf 'the earlier output\n' >ns/out
  cp ns/out before.out
  make_input ns/in 10  # what the link's words lead to
  local holder theirs
  # shellcheck disable=SC2016 # the inner shell's arguments
  unshare -m --propagation private -- sh -c \
    'mount -t tmpfs tmpfs "$1" && cp in "$1/in" && : >"$1/ready" && exec sleep 600' \
    sh "$PWD/ns" 2>why </dev/null &
  holder=$!
  theirs=/proc/$holder/root$PWD/ns
  if ! within test -e "$theirs/ready"; then
    ended "$holder" && skip "can't mount in a namespace of its own here: $(cat why)"
    fail "the process with a mount namespace of its own never got ready"
  fi
  run_tool "$theirs/in" out
  expect_status 0
  compare "out, read through its root" out expected.bin
  run_tool in "$theirs/out"
  expect_status 0
  compare "its out" "$theirs/out" expected.bin
  compare "ns/out (this namespace's, kept)" ns/out before.out
  kill "$holder" && wait "$holder" 2>/dev/null
}

# An input named after one of the run's own descriptors is read through
# it, from where the caller left it, as a program reads its standard input.
case_input_named_after_a_descriptor_is_read_on_from_where_it_stands() {
  not_on_windows "Windows has no /dev/stdin"
  make_input in 20
  tail -c +33 in >rest
  make_expected rest expected.bin
  { dd bs=32 count=1 of=/dev/null status=none && "${tool[@]}" /dev/stdin out "${tool_extra[@]}"; } \
    <in >stdout 2>stderr
  status=$?
  expect_status 0
  compare out out expected.bin
}

# Runs a command with one end of a pipe, set not to wait as an event loop
# sets it, as its standard input ("in") or output ("out"); the pipe is
# filled from, or emptied into, FILE after a pause, so that the run meets
# it empty or full first.  Status: the command's.
#   through_a_pipe_that_does_not_wait in|out FILE COMMAND...
through_a_pipe_that_does_not_wait() {
  perl -MFcntl -e '
    my ($side, $file) = splice @ARGV, 0, 2;
    pipe(my $r, my $w) or die "pipe: $!";
    my ($theirs, $ours) = $side eq "in" ? ($r, $w) : ($w, $r);
    my $flags = fcntl($theirs, F_GETFL, 0) or die "fcntl: $!";
    fcntl($theirs, F_SETFL, $flags | O_NONBLOCK) or die "fcntl: $!";
    my $pid = fork // die "fork: $!";
    if (!$pid) {
      close $ours;
      if ($side eq "in") { open(STDIN, "<&", $theirs) or die "dup: $!" }
      else { open(STDOUT, ">&", $theirs) or die "dup: $!" }
      exec @ARGV or die "exec: $!";
    }
    close $theirs;
    $SIG{PIPE} = "IGNORE";  # a run that stops early reports its own status
    select(undef, undef, undef, 0.3);
    binmode $ours; local $/;
    if ($side eq "in") {
      open(my $in, "<", $file) or die "$file: $!"; binmode $in;
      print $ours scalar <$in>; close $ours;
    } else {
      open(my $out, ">", $file) or die "$file: $!"; binmode $out;
      print $out scalar <$ours>; close $out or die "$file: $!";
    }
    waitpid($pid, 0); exit($? >> 8)' "$@"
}

# Standard input that the caller set not to wait is shared with the run,
# which reads it through its own descriptor: a read that finds nothing
# there yet waits for the writer all the same.
case_input_from_a_pipe_that_does_not_wait() {
  not_on_windows "Windows has no /dev/stdin"
  make_input in 1000
  make_expected in expected.bin
  through_a_pipe_that_does_not_wait in in "${tool[@]}" /dev/stdin out "${tool_extra[@]}" \
    >stdout 2>stderr
  status=$?
  expect_status 0
  expect_stderr ""
  compare out out expected.bin
}

# Standard output that the caller set not to wait is written through the
# run's own copy of it: a pipe that is full for a moment is waited on, as
# a full pipe that waits would be, not a failure.
case_output_to_a_pipe_that_does_not_wait() {
  not_on_windows "Windows has no /dev/stdout"
  make_input in 100000
  make_expected in expected.bin
  through_a_pipe_that_does_not_wait out out "${tool[@]}" in /dev/stdout "${tool_extra[@]}" \
    2>stderr
  status=$?
  expect_status 0
  expect_stderr ""
  compare out out expected.bin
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
# refused as the input, not as a file that may not be written: by a user
# whom the system refuses that write too, not only by root.
case_read_only_input_named_as_the_output() {
  make_input in 10
  chmod a-w in
  cp in before.in
  local out who names=(in) users=(self)
  $windows && names+=(IN)  # one file, whatever the case of its name
  if runs_as_nobody; then
    open_to_nobody in
    users+=(nobody)
  fi
  for who in "${users[@]}"; do
    for out in "${names[@]}"; do
      if [[ $who == nobody ]]; then run_tool -u 65534 in "$out"; else run_tool in "$out"; fi
      expect_status 1
      said is_input in "$out"
      compare "in (run by $who)" in before.in
    done
  done
}

# /dev/null mixes nothing: it may be both the input and the output, and is
# written as it is, not refused as the input.
case_null_device_as_input_and_output() {
  not_on_windows "Windows has no /dev/null"
  run_tool /dev/null /dev/null
  expect_status 0
  expect_stderr ""
  [[ -c /dev/null ]] || fail "/dev/null is no longer the device"
}

# A file named like one of the run's descriptors, in an ordinary folder, is
# a file like any other: replaced by a new one, even while the run has that
# very descriptor open on it, never written through the descriptor.
case_output_named_as_a_descriptor_number() {
  not_on_windows "Windows names no descriptor by a path"
  make_input in 10
  make_expected in expected.bin
  local name=3 before
  head -c 4000 /dev/zero | tr '\0' x >"$name"  # longer than the output
  before=$(stat -c %i "$name")
  run_tool in "$name" 3<>"$name"
  expect_status 0
  compare "$name" "$name" expected.bin
  [[ $(stat -c %i "$name") != "$before" ]] || fail "$name was written through descriptor 3, not replaced"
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

# A write-protected output (mode 0444) in a folder open to all is refused,
# as opening it to write is refused, to a user who may not write it, its
# owner too: nothing is touched. A user who may (root) has it replaced, its
# mode kept. On Windows its read-only attribute refuses it to everyone.
case_write_protected_output() {
  local as=()
  make_input in 10
  make_expected in expected.bin
  mkdir w
  chmod 777 w
  printf 'the earlier output\n' >w/out
  cp w/out before.out
  chmod 444 w/out
  if [[ -w w/out ]] && ! $windows; then
    run_tool in w/out
    expect_status 0
    compare w/out w/out expected.bin
    [[ $(stat -c %a w/out) == 444 ]] || fail "w/out has mode $(stat -c %a w/out)"
    runs_as_nobody || return 0
    cp before.out w/out
    chown 65534:65534 w/out
    open_to_nobody in
    as=(-u 65534)
  fi
  run_tool "${as[@]}" in w/out
  expect_status 1
  said open_failed in w/out "$(words EACCES)"
  compare "w/out (kept)" w/out before.out
  [[ $(ls -A w) == out ]] || fail "left in w: $(ls -A w)"
}

finish
